#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue {

// One row of the items table, every column named. What a source does not know keeps the
// value the table gives a row that leaves the column out: empty texts, zero counts and an
// unknown seller credit. The texts are only read while the row is written.
struct ItemRow {
    std::int64_t numIid = 0;
    std::string_view title;
    std::string_view nick;
    std::int64_t priceCents = 0;
    std::string_view picture;
    std::string_view detailUrl;
    std::int64_t cid = 0;
    std::string_view province;
    std::string_view city;
    std::optional<std::int64_t> sellerCreditScore;
    bool guarantee = false;
    std::int64_t volume = 0;
    std::int64_t commissionRate = 0;
    std::int64_t commissionNum = 0;
    std::int64_t commissionVolumeCents = 0;
    std::string_view shopTitle;
    std::string_view sourceClickUrl;
};

// The one statement that writes items: the demo generator, the import and the test
// catalogues all write through it, so the table's columns are listed in one place.
class ItemInsert final {
public:
    // What a row whose num_iid the table already holds does: fail, or replace the item (an
    // import that lists an item again brings it up to date).
    enum class Existing { Fail, Replace };

    bool Prepare(sqlite3* db, Existing existing, std::string* error);
    // On failure the connection's error message says why.
    bool Write(const ItemRow& row);

private:
    Statement m_statement;
};

}  // namespace velmora::server::catalogue
