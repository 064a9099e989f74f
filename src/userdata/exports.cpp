/*
 * Exports saved items as CSV, XLSX or JSON, each showing the title through view::PlainTitle. CSV
 * and XLSX share the headers and the column order of Column; JSON writes every record field under
 * its own name. CSV and JSON are built as strings and written through
 * platform::WriteFileReplacing, while the XLSX is written by libxlsxwriter into a StagedFile
 * beside the target and moved into place once closed and flushed.
 */
#include "userdata/exports.h"

#include <xlsxwriter.h>

#include <array>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/fileio.h"
#include "platform/stagedfile.h"
#include "userdata/commission.h"
#include "userdata/decimaltext.h"
#include "view/htmlsafety.h"

namespace velmora::userdata {

namespace {

using detail::ParseScaledDecimal;

// Exported files are documents the user hands on; the data folder itself stays private.
constexpr unsigned kExportPermissions = 0644;

// This order indexes kHeaders, kWidths, RowTexts and the cells of WriteRow, and kColumnCount sizes
// their arrays, so a new column goes into all of them at the same place.
enum Column { kTitle, kPrice, kVolume, kCommission, kRate, kShop, kLocation, kLink, kPicture, kAddedAt, kColumnCount };

constexpr std::array<const char*, kColumnCount> kHeaders = {
    "标题", "价格", "30天销量", "佣金", "佣金比例", "店铺", "所在地", "推广链接", "图片", "加入时间",
};

std::tm LocalTime(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// The row as texts, for the CSV.
std::array<std::string, kColumnCount> RowTexts(const SavedItem& saved) {
    // The commission columns use the action bar's texts without the label, such as "3.20" and
    // "8.00%".
    const service::Tbk_Items_Info& item = saved.item;
    return {view::PlainTitle(item.title),
            item.price,
            item.volume,
            CommissionAmountText(item),
            CommissionRateText(item),
            item.nick,
            item.item_location,
            item.click_url,
            item.pic_url,
            LocalTimeText(saved.addedAt)};
}

// A cell that a spreadsheet would read as a formula gets an apostrophe in front, which the
// spreadsheet shows as text.
bool LooksLikeFormula(std::string_view value) {
    if (value.empty()) return false;
    const char first = value.front();
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

void AppendCsvField(std::string& out, std::string_view value) {
    // The apostrophe goes in before the quoting test, so it lands inside any quotes; "-5" is
    // written as '-5.
    const std::string guarded = LooksLikeFormula(value) ? "'" + std::string(value) : std::string(value);
    if (guarded.find_first_of(",\"\r\n") == std::string::npos) {
        out += guarded;
        return;
    }
    out += '"';
    for (const char c : guarded) {
        // Quotes are doubled inside a quoted field: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Takes kHeaders' C strings as well as RowTexts' strings, since each converts to the string_view
// AppendCsvField takes; every row ends with CRLF.
void AppendCsvRow(std::string& out, const auto& fields) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out += ',';
        AppendCsvField(out, field);
        first = false;
    }
    out += "\r\n";
}

Status WriteReplacing(const std::filesystem::path& file, std::string_view bytes) {
    std::string error;
    if (!platform::WriteFileReplacing(file, bytes, kExportPermissions, &error)) return Error{ErrorKind::Io, error};
    return {};
}

// The libxlsxwriter workbook, closed (or freed unwritten) with its owner.
class Workbook final {
public:
    explicit Workbook(const std::filesystem::path& file) : m_book(workbook_new(file.c_str())) {}
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    // A workbook that was not closed is freed unwritten.
    ~Workbook() { lxw_workbook_free(m_book); }

    lxw_workbook* get() const { return m_book; }
    // Clearing the pointer keeps the destructor from freeing a workbook that workbook_close has
    // already taken.
    lxw_error Close() {
        const lxw_error rc = workbook_close(m_book);
        m_book = nullptr;
        return rc;
    }

private:
    lxw_workbook* m_book = nullptr;
};

struct SheetFormats {
    lxw_format* header = nullptr;
    lxw_format* money = nullptr;
    lxw_format* percent = nullptr;
    lxw_format* time = nullptr;
};

SheetFormats MakeFormats(lxw_workbook* book) {
    SheetFormats formats;
    formats.header = workbook_add_format(book);
    format_set_bold(formats.header);
    formats.money = workbook_add_format(book);
    format_set_num_format(formats.money, "0.00");
    formats.percent = workbook_add_format(book);
    format_set_num_format(formats.percent, "0.00%");
    formats.time = workbook_add_format(book);
    format_set_num_format(formats.time, "yyyy-mm-dd hh:mm:ss");
    return formats;
}

// Text cells go through write_string, which never makes a formula of them.
lxw_error WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text) {
    // An empty text leaves the cell blank instead of writing an empty string.
    if (text.empty()) return LXW_NO_ERROR;
    return worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
}

// `scaled` is the value times 10^decimals; a text that is no plain decimal stays a text.
lxw_error WriteDecimal(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text, int decimals,
                       double scale, lxw_format* format) {
    const auto scaled = ParseScaledDecimal(text, decimals);
    // A price "3.2" with 2 decimals becomes 320 and is written as the number 3.2; a text that does
    // not parse stays visible as text.
    if (!scaled) return WriteText(sheet, row, col, text);
    return worksheet_write_number(sheet, row, col, static_cast<double>(*scaled) / scale, format);
}

lxw_error WriteRow(lxw_worksheet* sheet, lxw_row_t row, const SavedItem& saved, const SheetFormats& formats) {
    const service::Tbk_Items_Info& item = saved.item;
    const std::tm local = LocalTime(saved.addedAt);
    // struct tm counts years from 1900 and months from 0, while lxw_datetime takes the calendar
    // year and month.
    lxw_datetime when{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     static_cast<double>(local.tm_sec)};
    // Every cell of the row is written, left to right, before any result is looked at; for the
    // rate, "800.00" parses to 80000, and 80000 / 1000000 is 0.08, shown as 8.00%.
    const std::array<lxw_error, kColumnCount> results = {
        WriteText(sheet, row, kTitle, view::PlainTitle(item.title)),
        WriteDecimal(sheet, row, kPrice, item.price, 2, 100.0, formats.money),
        WriteDecimal(sheet, row, kVolume, item.volume, 0, 1.0, nullptr),
        WriteDecimal(sheet, row, kCommission, item.commission, 2, 100.0, formats.money),
        // Hundredths of a percent: 800.00 is 8%, the fraction 0.08.
        WriteDecimal(sheet, row, kRate, item.commission_rate, 2, 1000000.0, formats.percent),
        WriteText(sheet, row, kShop, item.nick),
        WriteText(sheet, row, kLocation, item.item_location),
        WriteText(sheet, row, kLink, item.click_url),
        WriteText(sheet, row, kPicture, item.pic_url),
        worksheet_write_datetime(sheet, row, kAddedAt, &when, formats.time),
    };
    // The first failure in column order is the one reported.
    for (const lxw_error rc : results) {
        if (rc != LXW_NO_ERROR) return rc;
    }
    return LXW_NO_ERROR;
}

Status FillWorkbook(lxw_workbook* book, std::span<const SavedItem> items) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "选品库");
    if (sheet == nullptr) return Error{ErrorKind::Io, "cannot add a worksheet"};
    const SheetFormats formats = MakeFormats(book);
    constexpr std::array<double, kColumnCount> kWidths = {60, 10, 10, 10, 10, 20, 14, 40, 40, 20};
    for (lxw_col_t col = 0; col < kColumnCount; ++col) {
        worksheet_set_column(sheet, col, col, kWidths[col], nullptr);
        worksheet_write_string(sheet, 0, col, kHeaders[col], formats.header);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    // Items start at row 1 below the frozen header row, so i + 1 is both the row and the item's
    // 1-based number in messages.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const lxw_error rc = WriteRow(sheet, static_cast<lxw_row_t>(i + 1), items[i], formats);
        // libxlsxwriter refuses strings over 32767 characters, the spreadsheet cell limit, so this
        // error gets its own message naming the item.
        if (rc == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
            return Error{ErrorKind::Invalid, "item " + std::to_string(i + 1) + " has a text over 32767 characters"};
        }
        if (rc != LXW_NO_ERROR)
            return Error{ErrorKind::Invalid,
                         std::string("cannot write item ") + std::to_string(i + 1) + ": " + lxw_strerror(rc)};
    }
    return {};
}

}  // namespace

std::string LocalTimeText(std::int64_t secondsSinceEpoch) {
    const std::tm local = LocalTime(secondsSinceEpoch);
    char text[32];
    // strftime returns 0 when the text does not fit; the 19 characters of this format with a
    // four-digit year fit in 32.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

std::string ToCsv(std::span<const SavedItem> items) {
    // The text opens with the UTF-8 byte order mark, which tells a reader the encoding of the
    // Chinese headers.
    std::string out = "\xEF\xBB\xBF";
    AppendCsvRow(out, kHeaders);
    for (const SavedItem& saved : items) AppendCsvRow(out, RowTexts(saved));
    return out;
}

Status WriteCsv(std::span<const SavedItem> items, const std::filesystem::path& file) {
    return WriteReplacing(file, ToCsv(items));
}

Status WriteXlsx(std::span<const SavedItem> items, const std::filesystem::path& file) {
    std::string error;
    // The staged file is made in the target's own folder, "." for a bare name, so the final rename
    // stays within that folder.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    auto staged = platform::StagedFile::Create(folder, file.filename().string(), &error);
    if (!staged) return Error{ErrorKind::Io, error};
    // The library writes the file by its name; the staged file's name is ours alone, and
    // Finish then flushes what the library wrote before the rename puts it in place.
    Workbook book(staged->Path());
    // book is declared after staged, so on every early return the workbook is freed before the
    // staged file is destroyed.
    if (book.get() == nullptr) return Error{ErrorKind::Io, "cannot start a workbook in " + folder.string()};
    if (Status filled = FillWorkbook(book.get(), items); !filled) return filled;
    // Close must come before Finish: only then are all the library's bytes in the staged file for
    // Finish to flush.
    if (const lxw_error rc = book.Close(); rc != LXW_NO_ERROR) {
        return Error{ErrorKind::Io, "cannot write " + file.string() + ": " + lxw_strerror(rc)};
    }
    if (!staged->Finish(kExportPermissions)) return Error{ErrorKind::Io, "cannot write " + file.string()};
    if (!staged->CommitAs(file, &error)) return Error{ErrorKind::Io, error};
    return {};
}

std::string ToJson(std::span<const SavedItem> items) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const SavedItem& saved : items) {
        nlohmann::ordered_json entry;
        entry["key"] = saved.key;
        entry["added_at"] = saved.addedAt;
        entry["query"] = saved.query;
        // ordered_json keeps insertion order, so each entry lists key, added_at and query, then
        // the fields in kFields order.
        for (std::size_t i = 0; i < service::Tbk_Items_Info::kFieldCount; ++i) {
            const char* name = service::Tbk_Items_Info::kFields.names[i];
            // The title is recognized by address, so only that field goes through PlainTitle;
            // every other field is copied as stored.
            entry[name] = &saved.item[i] == &saved.item.title ? view::PlainTitle(saved.item.title) : saved.item[i];
        }
        array.push_back(std::move(entry));
    }
    // Indent of 2, non-ASCII kept as UTF-8 instead of escaped, invalid UTF-8 replaced instead of
    // throwing, and a final newline.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Status WriteJson(std::span<const SavedItem> items, const std::filesystem::path& file) {
    return WriteReplacing(file, ToJson(items));
}

}  // namespace velmora::userdata
