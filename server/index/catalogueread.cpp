#include "index/catalogueread.h"

#include "catalogue/sqlitehandle.h"

namespace velmora::server::index {

using catalogue::Statement;

bool ReadCategories(sqlite3* db, std::vector<CategoryRecord>& out, std::string* error) {
    Statement st;
    if (!st.Prepare(db, "SELECT cid, parent_cid, name, is_parent, status, sort_order FROM categories ORDER BY cid",
                    nullptr)) {
        if (error) *error = catalogue::DescribeError(db, "cannot read categories");
        return false;
    }
    int rc = 0;
    while ((rc = st.Step()) == SQLITE_ROW) {
        CategoryRecord c;
        c.cid = st.ColumnInt(0);
        c.parentCid = st.ColumnInt(1);
        c.name = st.ColumnText(2);
        c.isParent = st.ColumnInt(3) != 0;
        c.status = st.ColumnText(4);
        c.sortOrder = st.ColumnInt(5);
        out.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = catalogue::DescribeError(db, "cannot read categories");
        return false;
    }
    return true;
}

bool ReadItems(sqlite3* db, IndexData& d, TitlesAsRead& titles, std::string* error) {
    Statement st;
    if (!st.Prepare(db,
                    "SELECT num_iid, title, nick, price_cents, picture, detail_url, cid, province, city, "
                    "seller_credit_score, guarantee, volume, commission_rate, commission_num, "
                    "commission_volume_cents, shop_title FROM items",
                    nullptr)) {
        if (error) *error = catalogue::DescribeError(db, "cannot read items");
        return false;
    }
    int rc = 0;
    while ((rc = st.Step()) == SQLITE_ROW) {
        d.numIid.push_back(st.ColumnInt(0));
        const std::string_view title = st.ColumnView(1);
        titles.refs.push_back(
            {static_cast<std::uint32_t>(titles.bytes.size()), static_cast<std::uint32_t>(title.size())});
        titles.bytes.append(title);
        d.nick.push_back(d.Add(st.ColumnView(2)));
        d.price.push_back(st.ColumnInt(3));
        d.picture.push_back(d.Add(st.ColumnView(4)));
        d.detailUrl.push_back(d.Add(st.ColumnView(5)));
        d.cid.push_back(st.ColumnInt(6));
        d.province.push_back(d.Place(st.ColumnView(7)));
        d.city.push_back(d.Place(st.ColumnView(8)));
        const std::int64_t credit = st.ColumnIsNull(9) ? 0 : st.ColumnInt(9);
        d.credit.push_back(credit >= 1 && credit <= 20 ? static_cast<std::uint8_t>(credit) : 0);
        d.guarantee.push_back(st.ColumnInt(10) != 0 ? 1 : 0);
        d.volume.push_back(st.ColumnInt(11));
        d.commissionRate.push_back(st.ColumnInt(12));
        d.commissionNum.push_back(st.ColumnInt(13));
        d.commissionVolume.push_back(st.ColumnInt(14));
        d.shopTitle.push_back(d.Add(st.ColumnView(15)));
        // Offsets and item numbers are 32 bits wide.
        if (d.arena.size() > 0xF0000000u || titles.bytes.size() > 0xF0000000u || d.numIid.size() >= 0xFFFFFFF0u) {
            if (error) *error = "catalogue too large for the in-memory index";
            return false;
        }
    }
    if (rc != SQLITE_DONE) {
        if (error) *error = catalogue::DescribeError(db, "cannot read items");
        return false;
    }
    return true;
}

}  // namespace velmora::server::index
