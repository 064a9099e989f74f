#include "catalogue/itemtable.h"

namespace velmora::server::catalogue {

namespace {

constexpr const char* kColumns =
    "items(num_iid, title, nick, price_cents, picture, detail_url, cid, province, city, seller_credit_score, "
    "guarantee, volume, commission_rate, commission_num, commission_volume_cents, shop_title, source_click_url) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A text column of the row. A view that was never given a text has no data pointer, which
// SQLite would bind as NULL, and NULL is refused by the table's NOT NULL text columns.
std::string_view Text(std::string_view value) { return value.data() != nullptr ? value : std::string_view(""); }

}  // namespace

bool ItemInsert::Prepare(sqlite3* db, Existing existing, std::string* error) {
    const std::string sql =
        std::string(existing == Existing::Replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + kColumns;
    return m_statement.Prepare(db, sql.c_str(), error);
}

bool ItemInsert::Write(const ItemRow& row) {
    m_statement.Reset();
    m_statement.BindInt(1, row.numIid);
    m_statement.BindText(2, Text(row.title));
    m_statement.BindText(3, Text(row.nick));
    m_statement.BindInt(4, row.priceCents);
    m_statement.BindText(5, Text(row.picture));
    m_statement.BindText(6, Text(row.detailUrl));
    m_statement.BindInt(7, row.cid);
    m_statement.BindText(8, Text(row.province));
    m_statement.BindText(9, Text(row.city));
    if (row.sellerCreditScore) {
        m_statement.BindInt(10, *row.sellerCreditScore);
    } else {
        m_statement.BindNull(10);
    }
    m_statement.BindInt(11, row.guarantee ? 1 : 0);
    m_statement.BindInt(12, row.volume);
    m_statement.BindInt(13, row.commissionRate);
    m_statement.BindInt(14, row.commissionNum);
    m_statement.BindInt(15, row.commissionVolumeCents);
    m_statement.BindText(16, Text(row.shopTitle));
    m_statement.BindText(17, Text(row.sourceClickUrl));
    return m_statement.Step() == SQLITE_DONE;
}

}  // namespace velmora::server::catalogue
