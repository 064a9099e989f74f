#include "productlist.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/productimport.h"

namespace velmora::fuzz {

void ImportIntoFreshCatalogue(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(db, &sqlite3_close);
    std::string error;
    if (!server::catalogue::CreateSchema(db, &error)) return;
    std::ostringstream warnings;
    server::catalogue::ImportSummary summary;
    (void)server::catalogue::ImportProductList(db, path, warnings, &summary, &error);
}

void ParseEveryCell(const std::vector<server::catalogue::TableRow>& rows) {
    // A bound on the work per input; the parsers see short cells, not long tables.
    constexpr std::size_t kRows = 16;
    constexpr std::size_t kCells = 32;
    for (std::size_t r = 0; r < std::min(rows.size(), kRows); ++r) {
        const auto& cells = rows[r].cells;
        for (std::size_t c = 0; c < std::min(cells.size(), kCells); ++c) {
            (void)server::catalogue::ParseYuanCents(cells[c]);
            (void)server::catalogue::ParsePercentHundredths(cells[c]);
            (void)server::catalogue::ParseCount(cells[c]);
            (void)server::catalogue::NormaliseHeader(cells[c]);
        }
    }
}

}  // namespace velmora::fuzz
