#include "productlist.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/productimport.h"

namespace velmora::fuzz {

namespace {

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Database OpenInMemory() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    return Database(db, &sqlite3_close);
}

// An empty catalogue, made once: creating the schema costs more than most imports, so each
// input gets a copy of this one.
sqlite3* EmptyCatalogue() {
    static const Database empty = [] {
        Database db = OpenInMemory();
        std::string error;
        if (!db || !server::catalogue::CreateSchema(db.get(), &error)) return Database(nullptr, &sqlite3_close);
        return db;
    }();
    return empty.get();
}

}  // namespace

void ImportIntoFreshCatalogue(const std::string& path) {
    sqlite3* const empty = EmptyCatalogue();
    Database db = OpenInMemory();
    if (!empty || !db) return;
    sqlite3_backup* copy = sqlite3_backup_init(db.get(), "main", empty, "main");
    if (copy == nullptr) return;
    sqlite3_backup_step(copy, -1);
    if (sqlite3_backup_finish(copy) != SQLITE_OK) return;
    std::string error;
    std::ostringstream warnings;
    server::catalogue::ImportSummary summary;
    (void)server::catalogue::ImportProductList(db.get(), path, warnings, &summary, &error);
}

void ParseEveryCell(const std::vector<server::catalogue::TableRow>& rows) {
    // A bound on the work per input; the parsers see short cells, not long tables. The import
    // hands them no cell longer than its longest field (2,048 bytes), and a cell may be
    // 64 KB: longer ones made one input of a few hundred such cells run for minutes under
    // the sanitizers.
    constexpr std::size_t kRows = 16;
    constexpr std::size_t kCells = 32;
    constexpr std::size_t kCellBytes = 2048;
    for (std::size_t r = 0; r < std::min(rows.size(), kRows); ++r) {
        const auto& cells = rows[r].cells;
        for (std::size_t c = 0; c < std::min(cells.size(), kCells); ++c) {
            if (cells[c].size() > kCellBytes) continue;
            (void)server::catalogue::ParseYuanCents(cells[c]);
            (void)server::catalogue::ParsePercentHundredths(cells[c]);
            (void)server::catalogue::ParseCount(cells[c]);
            (void)server::catalogue::NormaliseHeader(cells[c]);
        }
    }
}

}  // namespace velmora::fuzz
