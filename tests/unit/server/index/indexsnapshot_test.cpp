/*
 * Checks that loading a CatalogueIndex from a SQLite catalogue writes a snapshot file beside it,
 * and that a later load reads that snapshot instead of building while the items and categories
 * tables are unchanged. A load counts as a build when the load-step hook reported an "items" step.
 * Describe turns an index into text so that two loads can be compared. The cases cover harmless
 * and staling writes, a generated then imported catalogue, damaged files, and hand-made contents
 * passed straight to WriteSnapshot and ReadSnapshot.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/productimport.h"
#include "catalogue/sqlitehandle.h"
#include "fixturecatalogue.h"
#include "index/catalogueindex.h"
#include "stats/statsstore.h"

namespace velmora::server {
namespace {

// The steps the last loads went through. The rankings and postings are built on threads of
// their own, which report their steps too.
std::mutex g_stepsMutex;
// Filled by the hook from whichever thread reports a step, so every append takes g_stepsMutex.
std::vector<std::string> g_steps;

// Gives each test its own temporary directory holding a freshly written fixture database; the hook
// is installed in SetUp and cleared in TearDown so it records only during the test.
class IndexSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFixtureDatabase(m_db);
        CatalogueIndex::SetLoadStepHook([](std::string_view step) {
            std::lock_guard lock(g_stepsMutex);
            g_steps.emplace_back(step);
        });
    }
    void TearDown() override { CatalogueIndex::SetLoadStepHook(nullptr); }

    std::unique_ptr<CatalogueIndex> Load(bool* rebuilt) {
        g_steps.clear();
        auto index = testing::LoadFixtureIndex(m_db);
        *rebuilt = std::find(g_steps.begin(), g_steps.end(), "items") != g_steps.end();
        return index;
    }

    std::filesystem::path Snapshot() const { return m_dir.Path() / "c.db.index"; }

    testing::TempDir m_dir;
    // Declared after m_dir, so m_dir is constructed first and its path is ready here.
    std::filesystem::path m_db = m_dir.Path() / "c.db";
};

// Every item with its fields, and a set of searches, as one text to compare two loads by.
std::string Describe(const CatalogueIndex& index) {
    std::string text;
    // Items are listed in index order, so two loads holding the same items in a different order
    // compare unequal.
    for (std::uint32_t i = 0; i < index.ItemCount(); ++i) {
        const ItemView v = index.Item(i);
        text += std::to_string(v.numIid) + "|" + std::string(v.title) + "|" + std::string(v.nick) + "|" +
                std::string(v.shopTitle) + "|" + std::string(v.province) + "|" + std::string(v.city) + "|" +
                std::to_string(v.cid) + "|" + std::to_string(v.priceCents) + "|" + std::to_string(v.credit) + "|" +
                std::to_string(v.commissionVolumeCents) + "\n";
    }
    // queries[0] is left default; the others search by word, by a category sorted by price, by
    // area with a credit floor, and by a category from offset 40, touching the postings, rankings
    // and category ranges.
    std::vector<ItemQuery> queries(6);
    queries[1].words = {"手机"};
    queries[2].words = {"老人手"};
    queries[3].cid = 11;
    queries[3].sort = SortKey::PriceAsc;
    queries[4].areas = {"浙江"};
    queries[4].minCredit = 5;
    queries[5].cid = 30;
    queries[5].offset = 40;
    for (const ItemQuery& q : queries) {
        const ItemQueryResult result = index.Search(q);
        text += "total " + std::to_string(result.total) + ":";
        for (const std::uint32_t i : result.items) text += " " + std::to_string(index.Item(i).numIid);
        text += "\n";
    }
    // The children of category 11, by name, bring the category table into the comparison too.
    for (const CategoryRecord* c : index.Children(11)) text += c->name + " ";
    return text;
}

TEST_F(IndexSnapshotTest, ASecondLoadReadsTheSnapshotAndGivesTheSameIndex) {
    bool rebuilt = false;
    const std::string built = Describe(*Load(&rebuilt));
    // The first load of a new database builds, and it leaves a snapshot behind.
    EXPECT_TRUE(rebuilt);
    ASSERT_TRUE(std::filesystem::exists(Snapshot()));
    const std::string loaded = Describe(*Load(&rebuilt));
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(loaded, built);
}

TEST_F(IndexSnapshotTest, AChangedCatalogueIsRebuilt) {
    bool rebuilt = false;
    Load(&rebuilt);
    {
        catalogue::Database db;
        std::string error;
        ASSERT_TRUE(db.Open(m_db.string(), SQLITE_OPEN_READWRITE, &error)) << error;
        ASSERT_TRUE(db.Exec("UPDATE items SET title = '全新标题' WHERE num_iid = 1001", &error)) << error;
    }
    const auto index = Load(&rebuilt);
    EXPECT_TRUE(rebuilt);
    ItemQuery q;
    q.words = {"全新标题"};
    // One match for the new title shows the rebuilt index holds the changed row, not the
    // snapshot's copy.
    EXPECT_EQ(index->Search(q).total, 1u);
}

// Runs SQL on the catalogue as another program would, with a connection of its own.
void Write(const std::filesystem::path& db, const char* sql) {
    catalogue::Database writer;
    std::string error;
    ASSERT_TRUE(writer.Open(db.string(), SQLITE_OPEN_READWRITE, &error)) << error;
    ASSERT_TRUE(writer.Exec(sql, &error)) << error;
}

// What the service writes to the catalogue's file as it serves: its own tables, the first
// time, then an event of each kind.
void ServeOnce(const std::filesystem::path& db) {
    StatsStore stats;
    std::string error;
    ASSERT_TRUE(stats.Open(db.string(), &error)) << error;
    ASSERT_TRUE(stats.RecordLoad("mm_1_2_3", 1700000000));
    ASSERT_TRUE(stats.RecordClick("mm_1_2_3", 1001, "", 1700000001, ""));
}

// The snapshot stands for the items and categories: writes to anything else in the file
// (the service's statistics above all) leave it in use; any write to those two tables,
// whoever makes it, has the next load build the index again.
TEST_F(IndexSnapshotTest, OnlyWritesToTheItemsAndCategoriesMakeItStale) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        bool stale;
    };
    const std::vector<Case> cases = {
        {"the service's statistics", ServeOnce, false},
        {"a table of another program",
         [](const auto& db) { Write(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1)"); }, false},
        {"an item's title",
         [](const auto& db) { Write(db, "UPDATE items SET title = '全新标题' WHERE num_iid = 1001"); }, true},
        {"a new item",
         [](const auto& db) {
             Write(db, "INSERT INTO items(num_iid, title, nick, price_cents, cid) VALUES(77, '全新标题', 'n', 1, 30)");
         },
         true},
        {"an item removed", [](const auto& db) { Write(db, "DELETE FROM items WHERE num_iid = 1001"); }, true},
        {"a category renamed", [](const auto& db) { Write(db, "UPDATE categories SET name = '全新' WHERE cid = 30"); },
         true},
        {"the items dropped and made again",
         [](const auto& db) {
             // Dropping the items table and making the schema again must count as a change, even
             // though no row of the new table was written.
             Write(db, "DROP TABLE items");
             catalogue::Database writer;
             std::string error;
             ASSERT_TRUE(writer.Open(db.string(), SQLITE_OPEN_READWRITE, &error)) << error;
             ASSERT_TRUE(catalogue::CreateSchema(writer.Get(), &error)) << error;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new fixture database and no snapshot, so the first load must
        // build and write a fresh snapshot before the write under test.
        std::filesystem::remove(m_db);
        std::filesystem::remove(Snapshot());
        testing::WriteFixtureDatabase(m_db);
        bool rebuilt = false;
        Load(&rebuilt);
        ASSERT_TRUE(rebuilt);
        c.write(m_db);
        const auto index = Load(&rebuilt);
        // Only writes to items or categories may force a build; other tables in the same file must
        // leave the snapshot in use.
        EXPECT_EQ(rebuilt, c.stale);
        if (c.stale) {
            // The same as a build straight from the changed tables, with no snapshot at all.
            std::filesystem::remove(Snapshot());
            EXPECT_EQ(Describe(*index), Describe(*Load(&rebuilt)));
        }
    }
}

// A catalogue as the service makes it: generated, served once, then a product list imported
// into it. The first serve must not cost the next start a build; the import must.
TEST_F(IndexSnapshotTest, AGeneratedCatalogueIsReadFromItsSnapshotAfterItsFirstServe) {
    catalogue::GenerateOptions options;
    options.items = 300;
    options.dbPath = m_db.string();
    std::string error;
    ASSERT_TRUE(catalogue::GenerateCatalogue(options, nullptr, &error)) << error;
    bool rebuilt = false;
    Load(&rebuilt);
    ASSERT_TRUE(rebuilt);
    ServeOnce(m_db);
    EXPECT_EQ(Load(&rebuilt)->ItemCount(), 300u);
    EXPECT_FALSE(rebuilt) << "the service's own tables made the snapshot stale";

    const std::filesystem::path list = m_dir.Path() / "list.csv";
    {
        std::ofstream out(list, std::ios::binary);
        out << "商品id,商品名称,商品价格,佣金\n7,全新充电宝,80.00,4.48\n";
    }
    {
        catalogue::Database db;
        ASSERT_TRUE(db.Open(m_db.string(), SQLITE_OPEN_READWRITE, &error)) << error;
        std::ostringstream warnings;
        catalogue::ImportSummary summary;
        // The import writes into the items table, so the next load has to build again.
        ASSERT_TRUE(catalogue::ImportProductList(db.Get(), list.string(), warnings, &summary, &error)) << error;
    }
    const auto index = Load(&rebuilt);
    EXPECT_TRUE(rebuilt);
    ItemQuery q;
    q.words = {"全新充电宝"};
    EXPECT_EQ(index->Search(q).total, 1u);
}

// A snapshot cut short or damaged anywhere is ignored and replaced, never believed.
TEST_F(IndexSnapshotTest, ATruncatedOrDamagedSnapshotIsRebuilt) {
    bool rebuilt = false;
    const std::string expected = Describe(*Load(&rebuilt));
    std::string good;
    {
        std::ifstream in(Snapshot(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The snapshot must be longer than 200 bytes so that the 160-byte prefix and the flip at
    // offset 200 both fall inside it.
    ASSERT_GT(good.size(), 200u);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"header only", good.substr(0, 160)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
    };
    // One case per offset: byte 9, byte 200, a third of the way in and three bytes from the end;
    // XOR with 0x5A always changes the byte.
    for (const std::size_t at : {std::size_t{9}, std::size_t{200}, good.size() / 3, good.size() - 3}) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        cases.push_back({"byte flipped", flipped});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(Snapshot(), std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        const auto index = Load(&rebuilt);
        // Every damaged file must be rejected and rebuilt, and the rebuild must match the index
        // from the first build.
        EXPECT_TRUE(rebuilt);
        EXPECT_EQ(Describe(*index), expected);
    }
}

}  // namespace
}  // namespace velmora::server

#include "index/indexsnapshot.h"

namespace velmora::server::index {
namespace {

// Two items, built by hand so that single fields can be made impossible.
IndexData TwoItems() {
    // num_iid 5 and 9 become items 0 and 1, whose titles are "a" and "b" by titleStart {0, 1, 2}.
    IndexData d;
    d.numIid = {5, 9};
    d.titleBytes = "ab";
    d.titleStart = {0, 1, 2};
    d.arena = "nick";
    // Text fields are (offset, length) pairs into arena: {0, 4} is all of "nick" and {1, 3} stays
    // inside, while {2, 3} would end at 5, past its four bytes.
    d.nick = d.picture = d.detailUrl = d.shopTitle = {{0, 4}, {1, 3}};
    d.Place("浙江");
    // Place numbers 0 and 1 are accepted here; 2 is refused below as past the places.
    d.province = d.city = {1, 0};
    d.cid = d.price = d.volume = d.commissionRate = d.commissionNum = d.commissionVolume = {1, 2};
    // 20 is the top credit level the reader accepts; 21 is refused below.
    d.credit = {20, 0};
    d.guarantee = {1, 0};
    // byNumIid lists items in num_iid order, 5 then 9; {1, 0} is refused below.
    d.byNumIid = {0, 1};
    // Each ranking names both items once; a repeated or missing item is refused below.
    for (auto& ranked : d.ranked) ranked = {1, 0};
    const std::uint32_t a = d.grams.FindOrInsert(UnigramKey(U'a'));
    const std::uint32_t b = d.grams.FindOrInsert(UnigramKey(U'b'));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    // Gram 0 ("a") posts item 0 and gram 1 ("b") posts item 1, each list running from
    // postingStart[g] to postingStart[g + 1].
    d.postingStart = {0, 1, 2};
    d.postings = {0, 1};
    // The range kept under key 1 covers items [0, 2), both items; {1, 3} would pass the two items.
    d.subtreeItems[1] = {0, 2};
    return d;
}

// Each case is written with a valid checksum: only the checks of the contents can refuse it.
TEST(IndexSnapshotContents, NumbersThatCouldNotComeFromABuildAreRefused) {
    struct Case {
        const char* name;
        void (*spoil)(IndexData&);
    };
    const std::vector<Case> cases = {
        {"nothing spoilt", [](IndexData&) {}},
        {"text offset past the arena",
         [](IndexData& d) {
             d.nick[1] = {2, 3};
         }},
        {"title offsets past the titles",
         [](IndexData& d) {
             d.titleStart = {0, 1, 7};
         }},
        {"title offsets going back",
         [](IndexData& d) {
             d.titleStart = {0, 2, 1};
         }},
        {"place number past the places", [](IndexData& d) { d.city[0] = 2; }},
        {"credit level past the top", [](IndexData& d) { d.credit[0] = 21; }},
        {"a column short of an item", [](IndexData& d) { d.price.pop_back(); }},
        {"ranking naming one item twice",
         [](IndexData& d) {
             d.ranked[2] = {1, 1};
         }},
        {"ranking naming a missing item",
         [](IndexData& d) {
             d.ranked[0] = {0, 2};
         }},
        {"num_iid order out of order",
         [](IndexData& d) {
             d.byNumIid = {1, 0};
         }},
        {"posting past the last item", [](IndexData& d) { d.postings[1] = 2; }},
        {"posting list unsorted",
         [](IndexData& d) {
             // Gram 0 gets an empty list and gram 1 gets items 1 then 0, out of ascending order.
             d.postingStart = {0, 0, 2}, d.postings = {1, 0};
         }},
        {"posting offsets past the postings",
         [](IndexData& d) {
             d.postingStart = {0, 1, 3};
         }},
        {"category range past the items",
         [](IndexData& d) {
             d.subtreeItems[1] = {1, 3};
         }},
    };
    testing::TempDir dir;
    // The same stamp is used to write and to read, so only the spoilt contents can make a read
    // fail.
    const CatalogueStamp stamp{1, 2, 0, 0, {}, "id\n1\ntables"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexData written = TwoItems();
        c.spoil(written);
        // Writing succeeds for every case; only reading checks the contents.
        ASSERT_TRUE(WriteSnapshot(dir.Path("s.index"), stamp, written));
        IndexData read;
        EXPECT_EQ(ReadSnapshot(dir.Path("s.index"), stamp, read), std::string_view(c.name) == "nothing spoilt");
    }
    IndexData read;
    CatalogueStamp other = stamp;
    // A stamp that differs in one header byte, or in its revision text, must make ReadSnapshot
    // refuse the file as belonging to another state of the catalogue.
    other.header[18] = 2;
    EXPECT_FALSE(ReadSnapshot(dir.Path("s.index"), other, read)) << "another state of the catalogue";
    other = stamp;
    other.revision = "id\n2\ntables";
    EXPECT_FALSE(ReadSnapshot(dir.Path("s.index"), other, read)) << "another revision of the catalogue";
}

}  // namespace
}  // namespace velmora::server::index
