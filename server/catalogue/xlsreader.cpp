#include <freexl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/compoundfile.h"
#include "catalogue/table.h"
#include "platform/fileio.h"

namespace velmora::server::catalogue {

namespace {

// Larger than any sheet Excel 97-2003 can hold (65,536 rows of 256 columns, as exported).
constexpr std::size_t kMaxWorkbookBytes = std::size_t{512} << 20;

class XlsHandle final {
public:
    XlsHandle() = default;
    ~XlsHandle() {
        if (m_handle != nullptr) {
            freexl_close(m_handle);
        }
    }
    XlsHandle(const XlsHandle&) = delete;
    XlsHandle& operator=(const XlsHandle&) = delete;

    int Open(const std::string& path) { return freexl_open(path.c_str(), &m_handle); }
    const void* Get() const { return m_handle; }

private:
    const void* m_handle = nullptr;
};

// Excel keeps every number as a double: ids and counts come back as 520012345678.0, prices
// as 19.9. Whole numbers are written without a fraction so that ids stay exact.
std::string NumberText(double value) {
    char buffer[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
    }
    return buffer;
}

}  // namespace

bool ReadXls(const std::string& path, std::vector<TableRow>* rows, std::string* error) {
    rows->clear();
    std::string readError;
    const auto bytes = platform::ReadFileCapped(path, kMaxWorkbookBytes, &readError);
    if (!bytes) {
        *error = "cannot read " + path + ": " + readError;
        return false;
    }
    if (const auto problem = CompoundFileProblem(*bytes)) {
        *error = path + " is not a well-formed Excel 97-2003 (.xls) workbook: " + *problem;
        return false;
    }
    XlsHandle xls;
    if (xls.Open(path) != FREEXL_OK) {
        *error = "cannot read " + path + " as an Excel 97-2003 (.xls) workbook";
        return false;
    }
    unsigned int sheets = 0;
    if (freexl_get_info(xls.Get(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(xls.Get(), 0) != FREEXL_OK) {
        *error = path + " has no worksheet";
        return false;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_worksheet_dimensions(xls.Get(), &rowCount, &columnCount) != FREEXL_OK) {
        *error = "cannot read the worksheet of " + path;
        return false;
    }
    // A sheet may declare up to 65,536 rows of 256 columns whatever it holds, so one row's
    // cells are reused and only rows with content are copied out: a small file declaring the
    // largest sheet would otherwise cost sixteen million strings.
    TableRow row;
    row.cells.resize(columnCount);
    for (unsigned int r = 0; r < rowCount; ++r) {
        row.line = static_cast<std::int64_t>(r) + 1;
        bool blank = true;
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(xls.Get(), r, c, &cell) != FREEXL_OK) {
                *error = "row " + std::to_string(r + 1) + ": cannot read a cell of " + path;
                return false;
            }
            std::string& text = row.cells[c];
            text.clear();
            switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = std::to_string(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = NumberText(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (cell.value.text_value != nullptr) {
                        text = cell.value.text_value;
                    }
                    break;
                default:
                    break;
            }
            blank = blank && text.empty();
        }
        if (!blank) {
            rows->push_back(row);
        }
    }
    return true;
}

}  // namespace velmora::server::catalogue
