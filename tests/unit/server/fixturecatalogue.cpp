/*
 * Builds the SQLite catalogues that the server unit tests read: a fixed handful of items and
 * categories plus generated filler, written through the service's own schema and item writer
 * inside one transaction. It also loads such a file back into a CatalogueIndex. Every write step
 * goes through Check, so a failure throws with the step's name and SQLite's message. WriteLock
 * opens a second connection to an existing file and holds a write transaction on it until Release
 * commits it.
 */
#include "fixturecatalogue.h"

#include <stdexcept>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/itemtable.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server::testing {

namespace {

// Failures throw: a fixture that cannot be written leaves nothing to test.
void Check(bool ok, const std::string& what, const std::string& error) {
    if (!ok) throw std::runtime_error("fixture: " + what + ": " + error);
}

}  // namespace

// Fields follow FixtureItem's order, with prices and commission volumes in cents. 1003 has no
// credit. 9000000000001 needs more than 32 bits. 2002's title holds markup characters. 5001 has
// cid 999, which FixtureCategories never defines.
const std::vector<FixtureItem>& FixtureItems() {
    // numIid, title, nick, price, cid, province, city, credit, guarantee, volume, rate, cnum, cvol
    static const std::vector<FixtureItem> kItems = {
        {1001, "苹果手机 iPhone 15 全新", "数码小店", 558000, 1101, "广东", "深圳", 20, true, 310, 150, 50, 90000},
        {1002, "华为手机 Mate 60", "华为专卖", 699900, 1101, "广东", "广州", 12, false, 120, 200, 80, 120000},
        {1003, "老人手机 大字大声", "银发之家", 19900, 110101, "浙江", "杭州", std::nullopt, true, 45, 500, 5, 500},
        {1004, "数码相机 单反套机", "光影器材", 350000, 1102, "上海", "上海", 8, true, 12, 300, 30, 70000},
        {2001, "女装连衣裙 夏季新款", "衣橱", 12900, 1601, "浙江", "杭州", 3, false, 900, 1000, 200, 3000},
        {2002, "韩版女装T恤 <b>特价</b> & 包邮", "衣橱", 4900, 1602, "江苏", "苏州", 6, true, 800, 1234, 150, 3000},
        {2003, "女装 手机壳 套装", "小饰品", 1500, 1602, "北京", "北京", 16, false, 2000, 800, 150, 800},
        {3001, "实木餐桌 家居 keyword 特供", "木匠", 129900, 30, "四川", "成都", 10, true, 7, 600, 2, 6000},
        {9000000000001, "IPHONE 保护膜 防摔", "膜王", 990, 1101, "香港", "香港", 1, false, 5000, 900, 400, 1000},
        {5001, "神秘商品", "未知", 100, 999, "", "", 5, false, 1, 0, 0, 0},
    };
    return kItems;
}

std::vector<FixtureItem> FillerItems() {
    std::vector<FixtureItem> items;
    for (int i = 0; i < 45; ++i) {
        // Filler i gets num_iid 7000+i, price 1000+10i cents and cid 30. Its credit cycles 1 to
        // 20, guarantee is set on even i, and commission volume is a constant 10. So i=44 gives
        // 7044 at 1440 cents, the dearest filler.
        items.push_back({7000 + i, "测试商品 " + std::to_string(i), "批发店", 1000 + i * 10, 30, "湖南", "长沙",
                         1 + (i % 20), (i % 2) == 0, i, 100, i % 7, 10});
    }
    return items;
}

void WriteFixtureDatabase(const std::filesystem::path& path) {
    // Hand-picked items come first, then the 45 fillers: 10 + 45 = 55 rows in all.
    std::vector<FixtureItem> all = FixtureItems();
    for (const FixtureItem& f : FillerItems()) all.push_back(f);
    WriteCatalogueDatabase(path, all);
}

const std::vector<FixtureCategory>& FixtureCategories() {
    static const std::vector<FixtureCategory> kCategories = {
        {11, 0, "数码", true, 1},     {1101, 11, "手机", true, 2}, {110101, 1101, "老人机", false, 1},
        {1102, 11, "相机", false, 1}, {16, 0, "女装", true, 2},    {1601, 16, "连衣裙", false, 1},
        {1602, 16, "T恤", false, 2},  {30, 0, "家居", false, 3},   {2813, 0, "其他", false, 4},
    };
    return kCategories;
}

void WriteCatalogueDatabase(const std::filesystem::path& path, const std::vector<FixtureItem>& all,
                            const std::vector<FixtureCategory>& categories) {
    using catalogue::Statement;
    catalogue::Database db;
    std::string error;
    // SQLITE_OPEN_CREATE lets the file be new. The schema comes from the catalogue code, so the
    // fixture has the tables the service reads.
    Check(db.Open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error), "open", error);
    Check(catalogue::CreateSchema(db.Get(), &error), "schema", error);
    // All rows go in one transaction. If a Check throws before Commit, nothing written here is
    // committed.
    catalogue::Transaction transaction;
    Check(transaction.Begin(db.Get()), "begin", sqlite3_errmsg(db.Get()));
    Statement category;
    Check(
        category.Prepare(
            db.Get(), "INSERT INTO categories(cid, parent_cid, name, is_parent, sort_order) VALUES(?,?,?,?,?)", &error),
        "prepare", error);
    for (const FixtureCategory& c : categories) {
        // Reset readies the prepared statement to run again for the next category row.
        category.Reset();
        category.BindInt(1, c.cid);
        category.BindInt(2, c.parentCid);
        category.BindText(3, c.name);
        category.BindInt(4, c.isParent ? 1 : 0);
        category.BindInt(5, c.sortOrder);
        Check(category.Step() == SQLITE_DONE, "category", sqlite3_errmsg(db.Get()));
    }
    catalogue::ItemInsert item;
    // The random index test removes repeated num_iids before writing through this insert, which is
    // prepared with Existing::Fail.
    Check(item.Prepare(db.Get(), catalogue::ItemInsert::Existing::Fail, &error), "prepare", error);
    for (const FixtureItem& f : all) {
        // The shop title is the seller nick with 的店 appended; for example, 衣橱 gives 衣橱的店.
        const std::string shopTitle = f.nick + "的店";
        catalogue::ItemRow row;
        row.numIid = f.numIid;
        row.title = f.title;
        row.nick = f.nick;
        row.priceCents = f.priceCents;
        row.cid = f.cid;
        row.province = f.province;
        row.city = f.city;
        row.sellerCreditScore = f.credit;
        row.guarantee = f.guarantee;
        row.volume = f.volume;
        row.commissionRate = f.commissionRate;
        row.commissionNum = f.commissionNum;
        row.commissionVolumeCents = f.commissionVolumeCents;
        row.shopTitle = shopTitle;
        Check(item.Write(row), "item", sqlite3_errmsg(db.Get()));
    }
    Check(transaction.Commit(), "commit", sqlite3_errmsg(db.Get()));
}

// The connection is read-only and closes when this function returns, so the returned index is used
// without it.
std::unique_ptr<CatalogueIndex> LoadFixtureIndex(const std::filesystem::path& dbPath) {
    catalogue::Database db;
    std::string error;
    Check(db.Open(dbPath.string(), SQLITE_OPEN_READONLY, &error), "open", error);
    auto index = CatalogueIndex::Load(db.Get(), &error);
    if (!index) throw std::runtime_error("cannot load fixture: " + error);
    return index;
}

WriteLock::WriteLock(const std::filesystem::path& db) {
    // m_held becomes true only when the open produced a handle and Begin succeeded. Neither
    // failure throws.
    m_db.Open(db.string(), SQLITE_OPEN_READWRITE, nullptr);
    m_held = m_db.Get() != nullptr && m_transaction.Begin(m_db.Get());
}

void WriteLock::Release() {
    // std::exchange clears m_held before committing, so only the first Release after a successful
    // Begin commits; later calls do nothing.
    if (std::exchange(m_held, false)) m_transaction.Commit();
}

}  // namespace velmora::server::testing
