/*
 * Exercises GenerateCatalogue and its command line against real SQLite files. CatalogueHash
 * fingerprints the items and categories tables, so tests can compare whole catalogues: the same
 * seed must give equal files, another seed a different file, and a failed run must leave a file
 * unchanged. The GeneratedCatalogue fixture builds one 20,000-item catalogue per suite and records
 * the progress callbacks, and its tests query that file for the shape of a marketplace. The
 * remaining tests cover the side file, regenerating into a database that holds other tables, and
 * the exit statuses of RunGenerateCommand.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../fixtures/scopedenv.h"
#include "catalogue/catalogue.h"
#include "testdb.h"

namespace velmora::server::catalogue {
namespace {

using test::QueryHash;
using test::QueryInt;
using test::TempDir;

// Both queries order by key, so a hash depends only on which rows exist and not on the order
// SQLite returns them in.
constexpr const char* kItemsInOrder = "SELECT * FROM items ORDER BY num_iid";
constexpr const char* kCategoriesInOrder = "SELECT * FROM categories ORDER BY cid";

// The categories hash is multiplied by 31 before the XOR, so two equal table hashes do not cancel
// to zero. If the file cannot be opened read-only, a failure is recorded and 0 is returned.
std::uint64_t CatalogueHash(const std::string& path) {
    Database db;
    std::string error;
    if (!db.Open(path, SQLITE_OPEN_READONLY, &error)) {
        ADD_FAILURE() << error;
        return 0;
    }
    return QueryHash(db.Get(), kItemsInOrder) ^ (QueryHash(db.Get(), kCategoriesInOrder) * 31);
}

// Passes an empty progress callback. A failure is recorded without stopping the test, and the
// result is returned so callers can ASSERT on it.
bool Generate(const std::string& path, std::int64_t items, std::uint64_t seed) {
    std::string error;
    GenerateOptions options;
    options.items = items;
    options.seed = seed;
    options.dbPath = path;
    const bool ok = GenerateCatalogue(options, {}, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Seeds 42, 42 and 43 with the same item count, so only the seed can make the contents differ.
TEST(CatalogueGenerator, SameSeedSameCatalogueOtherSeedOtherCatalogue) {
    TempDir dir;
    ASSERT_TRUE(Generate(dir.Path("a.db"), 3000, 42));
    ASSERT_TRUE(Generate(dir.Path("b.db"), 3000, 42));
    ASSERT_TRUE(Generate(dir.Path("c.db"), 3000, 43));
    EXPECT_EQ(CatalogueHash(dir.Path("a.db")), CatalogueHash(dir.Path("b.db")));
    EXPECT_NE(CatalogueHash(dir.Path("a.db")), CatalogueHash(dir.Path("c.db")));

    // Nothing is left beside the file.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a.db.tmp")));
}

// The 20,000-item catalogue is generated once per suite, not once per test. The file, the open
// database, the outcome and the progress reports sit in static members shared by every test of the
// fixture.
class GeneratedCatalogue : public ::testing::Test {
protected:
    // The outcome and message go into s_generated and s_error instead of an assertion here. SetUp
    // checks them, so each test stops with the generator's error. The progress lambda captures
    // nothing and appends to the static vector directly.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const std::string path = s_dir->Path("catalogue.db");
        GenerateOptions options;
        options.items = 20000;
        options.seed = 7;
        options.dbPath = path;
        std::string error;
        s_generated = GenerateCatalogue(
            options, [](std::int64_t done, std::int64_t total) { s_progress.emplace_back(done, total); }, &error);
        s_error = error;
        s_db = new Database;
        // The result of Open is not checked here. SetUp stops each test whenever generation
        // failed, before Db() can be used.
        s_db->Open(path, SQLITE_OPEN_READONLY, &error);
    }
    // The database is deleted first, then the temporary folder that holds its file.
    static void TearDownTestSuite() {
        delete s_db;
        delete s_dir;
    }
    // Runs before every test of the fixture and stops it with the generator's error if the shared
    // catalogue was never made.
    void SetUp() override { ASSERT_TRUE(s_generated) << s_error; }

    static sqlite3* Db() { return s_db->Get(); }

    static inline TempDir* s_dir = nullptr;
    static inline Database* s_db = nullptr;
    static inline bool s_generated = false;
    static inline std::string s_error;
    static inline std::vector<std::pair<std::int64_t, std::int64_t>> s_progress;
};

// Top-level categories have parent_cid 0. There must be at least 70 of them, and each listed id
// must carry exactly the listed name.
TEST_F(GeneratedCatalogue, HasTheMarketplacesCategoryTree) {
    EXPECT_EQ(QueryInt(Db(), "SELECT COUNT(*) FROM items"), 20000);
    EXPECT_GE(QueryInt(Db(), "SELECT COUNT(*) FROM categories WHERE parent_cid = 0"), 70);
    // Real ids with their names, the adult category among them (the client leaves it out of its chooser).
    const std::vector<std::pair<int, std::string>> known = {{16, "女装/女士精品"},
                                                            {30, "男装"},
                                                            {1512, "手机"},
                                                            {2813, "成人用品/情趣用品"},
                                                            {50010788, "彩妆/香水/美妆工具"},
                                                            {50008090, "3C数码配件"},
                                                            {50023724, "其他"}};
    for (const auto& [cid, name] : known) {
        EXPECT_EQ(
            test::QueryText(Db(), "SELECT name FROM categories WHERE parent_cid = 0 AND cid = " + std::to_string(cid)),
            name);
    }
    // Each child category's parent must exist and be marked is_parent.
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM categories c WHERE parent_cid != 0 AND NOT EXISTS "
                       "(SELECT 1 FROM categories p WHERE p.cid = c.parent_cid AND p.is_parent = 1)"),
              0);
    // Each category marked is_parent must have at least one child. With the check above, the tree
    // is consistent in both directions.
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM categories p WHERE is_parent = 1 AND NOT EXISTS "
                       "(SELECT 1 FROM categories c WHERE c.parent_cid = p.cid)"),
              0);
    EXPECT_EQ(QueryInt(Db(), "SELECT COUNT(*) FROM categories WHERE status != 'normal'"), 0);
    // No two top-level categories may share a name.
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM (SELECT name FROM categories WHERE parent_cid = 0 "
                       "GROUP BY name HAVING COUNT(*) > 1)"),
              0);
}

// Items may only sit in categories that exist and that are leaves.
TEST_F(GeneratedCatalogue, ItemsAreWellFormed) {
    EXPECT_EQ(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE cid NOT IN (SELECT cid FROM categories)"), 0);
    EXPECT_EQ(
        QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE cid IN (SELECT cid FROM categories WHERE is_parent = 1)"), 0);
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM items WHERE seller_credit_score NOT BETWEEN 1 AND 20 "
                       "OR seller_credit_score IS NULL"),
              0);
    EXPECT_EQ(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE price_cents <= 0"), 0);
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM items WHERE title = '' OR nick = '' OR shop_title = '' "
                       "OR province = '' OR city = ''"),
              0);
    // commission_rate is in hundredths of a percent, so 10000 is one hundred percent.
    // commission_num counts the commissioned sales, so it cannot exceed volume.
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM items WHERE commission_num > volume OR commission_rate <= 0 "
                       "OR commission_rate > 10000"),
              0);
    // One seller, one place, one credit, one guarantee.
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM (SELECT nick FROM items GROUP BY nick HAVING "
                       "COUNT(DISTINCT province || city || seller_credit_score || guarantee) > 1)"),
              0);
    // Titles stay within the marketplace's 30 characters and a little slack.
    EXPECT_LE(QueryInt(Db(), "SELECT MAX(length(title)) FROM items"), 40);
    // The stored commission must equal the rounded product of sales, price and rate. For example,
    // 3 sales at 1990 cents and rate 560 give round(3 × 1990 × 560 / 10000) = round(334.32) = 334.
    EXPECT_EQ(QueryInt(Db(),
                       "SELECT COUNT(*) FROM items WHERE commission_volume_cents != "
                       "CAST(round(commission_num * price_cents * commission_rate / 10000.0) AS INTEGER)"),
              0);
}

// Each distinct province must be one of the picker's names. Beijing, Shanghai, Tianjin and
// Chongqing must also be their own city.
TEST_F(GeneratedCatalogue, LocationsComeFromTheAreaTable) {
    // The location picker's single places, and the places of its groups.
    const std::set<std::string> places = {
        "北京", "香港", "上海", "杭州",   "广州",   "深圳",   "南京", "武汉", "天津", "成都",   "哈尔滨",  "重庆",
        "宁波", "无锡", "济南", "苏州",   "温州",   "青岛",   "沈阳", "福州", "西安", "长沙",   "合肥",    "南宁",
        "南昌", "郑州", "厦门", "大连",   "常州",   "石家庄", "东莞", "安徽", "福建", "甘肃",   "广东",    "广西",
        "贵州", "海南", "河北", "黑龙江", "河南",   "湖北",   "湖南", "江苏", "江西", "吉林",   "辽宁",    "内蒙古",
        "宁夏", "青海", "山东", "山西",   "陕西",   "四川",   "新疆", "西藏", "云南", "浙江",   "中山",    "珠海",
        "佛山", "惠州", "澳门", "台湾",   "美国",   "英国",   "法国", "瑞士", "澳洲", "新西兰", "加拿大",  "奥地利",
        "韩国", "日本", "德国", "意大利", "西班牙", "俄罗斯", "泰国", "印度", "荷兰", "新加坡", "其它国家"};
    Statement select;
    std::string error;
    ASSERT_TRUE(select.Prepare(Db(), "SELECT DISTINCT province, city FROM items", &error)) << error;
    int pairs = 0;
    while (select.Step() == SQLITE_ROW) {
        ++pairs;
        const std::string province = select.ColumnText(0);
        const std::string city = select.ColumnText(1);
        EXPECT_TRUE(places.count(province) == 1) << province << ' ' << city;
        const bool municipality = province == "北京" || province == "上海" || province == "天津" || province == "重庆";
        if (municipality) {
            EXPECT_EQ(city, province);
        }
    }
    // More than 20 distinct province and city pairs are required, so items cannot all share a few
    // places.
    EXPECT_GT(pairs, 20);
    // Sellers crowd into Zhejiang, Guangdong and Shanghai.
    EXPECT_GT(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE province IN ('浙江', '广东', '上海')"),
              QueryInt(Db(), "SELECT COUNT(*) FROM items") / 3);
}

// With 20,000 items, LIMIT 200 takes the top one percent by volume and LIMIT 10000 takes the
// bottom half.
TEST_F(GeneratedCatalogue, FiguresAreSkewedLikeAMarketplace) {
    const std::int64_t items = QueryInt(Db(), "SELECT COUNT(*) FROM items");
    // Most items sell little; the top one percent sells more than the bottom half.
    EXPECT_GT(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE volume <= 5"), items / 2);
    EXPECT_GT(QueryInt(Db(), "SELECT SUM(volume) FROM (SELECT volume FROM items ORDER BY volume DESC LIMIT 200)"),
              QueryInt(Db(), "SELECT SUM(volume) FROM (SELECT volume FROM items ORDER BY volume LIMIT 10000)"));
    // Rates from 100 to 3000 hundredths, that is 1% to 30%, must cover more than nine items in
    // ten.
    EXPECT_GT(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE commission_rate BETWEEN 100 AND 3000"), items * 9 / 10);
    EXPECT_GT(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE guarantee = 1"), items * 3 / 4);
    EXPECT_GT(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE seller_credit_score BETWEEN 3 AND 12"), items / 2);
    EXPECT_GT(QueryInt(Db(), "SELECT COUNT(*) FROM items WHERE seller_credit_score >= 16"), 0);
    // Phones cost more than snacks.
    EXPECT_GT(QueryInt(Db(), "SELECT AVG(price_cents) FROM items WHERE cid = 1512"),
              5 * QueryInt(Db(),
                           "SELECT AVG(price_cents) FROM items i JOIN categories c ON i.cid = c.cid "
                           "WHERE c.parent_cid = 50002766"));
    // At least 300 sellers, so the per-seller consistency required in ItemsAreWellFormed spans
    // many nicks.
    EXPECT_GE(QueryInt(Db(), "SELECT COUNT(DISTINCT nick) FROM items"), 300);
}

// Counts come from LIKE and instr scans of the title column, so they test the generated titles
// themselves.
TEST_F(GeneratedCatalogue, TitleIndexFindsCommonWords) {
    for (const char* word : {"手机", "连衣裙", "女装", "零食"}) {
        EXPECT_GT(QueryInt(Db(), std::string("SELECT COUNT(*) FROM items WHERE title LIKE '%") + word + "%'"), 50)
            << word;
    }
    // Longer words that searches of three characters and more find.
    for (const char* word : {"5G手机", "连衣裙", "蓝牙耳机"}) {
        EXPECT_GT(QueryInt(Db(), std::string("SELECT COUNT(*) FROM items WHERE instr(title, '") + word + "') > 0"), 0)
            << word;
    }
}

// The last report must be 20,000 of 20,000, and each done count must be larger than the one before
// it, so no report repeats or goes back.
TEST_F(GeneratedCatalogue, ReportsProgressUpToTheEnd) {
    ASSERT_FALSE(s_progress.empty());
    EXPECT_EQ(s_progress.back().first, 20000);
    EXPECT_EQ(s_progress.back().second, 20000);
    for (std::size_t i = 1; i < s_progress.size(); ++i) {
        EXPECT_LT(s_progress[i - 1].first, s_progress[i].first);
    }
}

// A directory named catalogue.db.tmp, with an entry inside, stands where the side file would go.
// The 800-item run must fail with a message, and the 500-item file must keep its hash.
TEST(CatalogueGenerator, FailedRunKeepsTheOldCatalogue) {
    TempDir dir;
    const std::string path = dir.Path("catalogue.db");
    ASSERT_TRUE(Generate(path, 500, 1));
    const std::uint64_t before = CatalogueHash(path);
    // The side file cannot be made, so the run fails before it could replace anything.
    std::filesystem::create_directories(dir.Path("catalogue.db.tmp") / "in-the-way");
    GenerateOptions options;
    options.items = 800;
    options.seed = 2;
    options.dbPath = path;
    std::string error;
    EXPECT_FALSE(GenerateCatalogue(options, {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(CatalogueHash(path), before);

    // A request for zero items is refused as well, and the file is still unchanged.
    options.items = 0;
    EXPECT_FALSE(GenerateCatalogue(options, {}, &error));
    EXPECT_EQ(CatalogueHash(path), before);
}

// A running service keeps the database open and records its statistics there: a new
// catalogue goes into that same file, beside what else it holds, with the version raised.
TEST(CatalogueGenerator, GeneratingOverACatalogueReplacesOnlyItsTablesAndRaisesItsVersion) {
    TempDir dir;
    const std::string path = dir.Path("catalogue.db");
    const std::string fresh = dir.Path("fresh.db");
    ASSERT_TRUE(Generate(path, 500, 1));
    ASSERT_TRUE(Generate(fresh, 800, 2));
    {
        Database db;
        std::string error;
        ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE, &error)) << error;
        // A freshly generated file reads as version 1.
        EXPECT_EQ(ReadCatalogueVersion(db.Get()), 1);
        // The clicks table stands for the rows a running service keeps beside the catalogue
        // tables.
        ASSERT_TRUE(db.Exec("CREATE TABLE clicks(pid TEXT); INSERT INTO clicks VALUES('mm_1_2_3');", &error)) << error;
    }
    // Regenerating with seed 2 and 800 items must leave the catalogue tables hashing like
    // fresh.db. It must also keep clicks with its one row, raise the version to 2 and leave no
    // side file.
    ASSERT_TRUE(Generate(path, 800, 2));
    EXPECT_EQ(CatalogueHash(path), CatalogueHash(fresh));
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READONLY, &error)) << error;
    EXPECT_EQ(ReadCatalogueVersion(db.Get()), 2);
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM clicks"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("catalogue.db.tmp")));
}

// Status 0 is success. 2 is a usage error: a number that does not parse, no --db while no data
// folder is named, or an unknown option. 1 is a run that parsed but failed, as with -4 items.
// Every non-zero status must come with a message on err. The leading "generate" word is optional,
// as the second case shows.
TEST(CatalogueGenerator, CommandLine) {
    TempDir dir;
    // Without --db the command needs a data folder; with none named it must refuse.
    const velmora::testing::NoDataFolders noDataFolders;
    const std::string path = dir.Path("cmd.db");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"generate", "--items", "300", "--seed", "5", "--db", path}, 0},
        {{"--items=300", "--seed=5", "--db=" + path}, 0},
        {{"generate", "--items", "many", "--db", path}, 2},
        {{"generate", "--items", "300"}, 2},
        {{"generate", "--db", path, "--colour", "red"}, 2},
        {{"generate", "--items", "-4", "--db", path}, 1},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunGenerateCommand(c.args, out, err), c.status) << err.str();
        if (c.status != 0) {
            EXPECT_FALSE(err.str().empty());
        }
    }
    // The runs that failed with --db naming the same path must have left the 300-item catalogue
    // from the successful runs in place.
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READONLY, &error)) << error;
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM items"), 300);
}

}  // namespace
}  // namespace velmora::server::catalogue
