#include "stats/statsstore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/sqlitehandle.h"
#include "fixturecatalogue.h"

namespace velmora::server {
namespace {

using namespace std::chrono_literals;
using testing::WriteLock;

// The counts as the statistics page shows them: totals, then "pid loads/items/shops" rows.
std::string Counts(StatsStore& stats) {
    const StatsSummary summary = stats.Summary();
    std::string text =
        std::to_string(summary.totalLoads) + " loads, " + std::to_string(summary.totalClicks) + " clicks";
    for (const PublisherCounts& row : summary.publishers) {
        text += "; " + row.pid + " " + std::to_string(row.loads) + "/" + std::to_string(row.itemClicks) + "/" +
                std::to_string(row.shopClicks);
    }
    return text;
}

void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

// A database in WAL mode keeps its -wal file while any connection to it is open and
// removes it when the last one closes, so a lingering file shows a handle never closed.
TEST(StatsStore, OpeningAgainClosesTheFormerDatabase) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
    };
    const std::vector<Case> cases = {
        {"the same file", "a.db", "a.db"},
        {"another file", "a.db", "b.db"},
        {"a file that cannot be opened", "a.db", "missing/b.db"},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        {
            StatsStore stats;
            std::string error;
            ASSERT_TRUE(stats.Open((dir.Path() / c.first).string(), &error)) << c.what << ": " << error;
            stats.Open((dir.Path() / c.second).string(), &error);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a.db-wal")) << c.what;
    }
}

}  // namespace
}  // namespace velmora::server

namespace velmora::server {
namespace {

TEST(StatsStore, CountsAreKeptWithTheEventsNotCountedAtEachRead) {
    testing::TempDir dir;
    const auto path = dir.Path() / "stats.db";
    {
        // A database whose events were recorded before the counts were kept.
        catalogue::Database db;
        ASSERT_TRUE(db.Open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
        Exec(db.Get(),
             "CREATE TABLE clicks(id INTEGER PRIMARY KEY, pid TEXT NOT NULL, num_iid INTEGER, shop TEXT,"
             " at INTEGER NOT NULL);"
             "CREATE TABLE page_loads(id INTEGER PRIMARY KEY, pid TEXT NOT NULL DEFAULT '', at INTEGER NOT NULL);"
             "INSERT INTO page_loads(pid, at) VALUES('mm_1_2_3', 1), ('mm_1_2_3', 2), ('', 3);"
             "INSERT INTO clicks(pid, num_iid, shop, at) VALUES('mm_1_2_3', 1001, NULL, 4),"
             " ('mm_4_5_6', NULL, 'shop', 5), ('mm_4_5_6', 1002, NULL, 6);");
    }
    StatsStore stats;
    std::string error;
    ASSERT_TRUE(stats.Open(path.string(), &error)) << error;
    EXPECT_EQ(Counts(stats), "3 loads, 3 clicks; mm_1_2_3 2/1/0; mm_4_5_6 0/1/1");

    EXPECT_TRUE(stats.RecordLoad("mm_4_5_6", 7));
    EXPECT_TRUE(stats.RecordLoad("", 8));
    EXPECT_TRUE(stats.RecordClick("mm_7_8_9", std::nullopt, "衣橱", 9, ""));
    EXPECT_TRUE(stats.RecordClick("mm_1_2_3", 1003, "", 10, ""));
    const std::string expected = "5 loads, 5 clicks; mm_1_2_3 2/2/0; mm_4_5_6 1/1/1; mm_7_8_9 0/0/1";
    EXPECT_EQ(Counts(stats), expected);

    // The page reads the kept counts: events pruned from the tables leave them as they were.
    catalogue::Database other;
    ASSERT_TRUE(other.Open(path.string(), SQLITE_OPEN_READWRITE, nullptr));
    Exec(other.Get(), "DELETE FROM page_loads; DELETE FROM clicks;");
    EXPECT_EQ(Counts(stats), expected);
}

TEST(StatsStore, EventsDuringAnotherWritersTransactionAreStoredOnceItEnds) {
    testing::TempDir dir;
    const auto path = dir.Path() / "stats.db";
    StatsStore stats;
    std::string error;
    ASSERT_TRUE(stats.Open(path.string(), &error)) << error;
    ASSERT_TRUE(stats.RecordLoad("mm_1_2_3", 1));

    WriteLock importing(path);
    ASSERT_TRUE(importing.Held());
    // Each is acknowledged at once, though the database cannot take it now.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(stats.RecordClick("mm_1_2_3", 1000 + i, "", 10 + i, "")) << i;
    }
    EXPECT_TRUE(stats.RecordClick("mm_4_5_6", std::nullopt, "a\tshop\nname", 20, ""));
    EXPECT_TRUE(stats.RecordLoad("", 21));
    // Readers are not held up: they see what was stored before.
    EXPECT_EQ(Counts(stats), "1 loads, 0 clicks; mm_1_2_3 1/0/0");
    EXPECT_FALSE(stats.StorePending());

    importing.Release();
    EXPECT_TRUE(stats.StorePending(5s));
    EXPECT_EQ(Counts(stats), "2 loads, 5 clicks; mm_1_2_3 1/4/0; mm_4_5_6 0/0/1");
    catalogue::Database check;
    ASSERT_TRUE(check.Open(path.string(), SQLITE_OPEN_READONLY, nullptr));
    catalogue::Statement shop;
    ASSERT_TRUE(shop.Prepare(check.Get(), "SELECT shop FROM clicks WHERE shop IS NOT NULL", nullptr));
    ASSERT_EQ(shop.Step(), SQLITE_ROW);
    EXPECT_EQ(shop.ColumnText(0), "a\tshop\nname");
}

TEST(StatsStore, PendingEventsOutliveAStopAndAreStoredOnce) {
    testing::TempDir dir;
    const auto path = dir.Path() / "stats.db";
    const auto pendingFile = dir.Path() / "stats.db.pending-events";
    const auto copy = dir.Path() / "copy";
    std::string error;
    {
        auto stats = std::make_unique<StatsStore>();
        ASSERT_TRUE(stats->Open(path.string(), &error)) << error;
        WriteLock importing(path);
        ASSERT_TRUE(importing.Held());
        EXPECT_TRUE(stats->RecordClick("mm_1_2_3", 1001, "", 1, ""));
        EXPECT_TRUE(stats->RecordClick("mm_1_2_3", std::nullopt, "shop", 2, ""));
        // The service stops while the import still writes.
        stats.reset();
        ASSERT_TRUE(std::filesystem::exists(pendingFile));
        std::filesystem::copy_file(pendingFile, copy);
    }
    {
        // The service starts again while the import still writes: that needs no write lock.
        WriteLock importing(path);
        ASSERT_TRUE(importing.Held());
        StatsStore stats;
        ASSERT_TRUE(stats.Open(path.string(), &error)) << error;
        EXPECT_FALSE(stats.StorePending());
        importing.Release();
        EXPECT_TRUE(stats.StorePending(5s));
        EXPECT_EQ(Counts(stats), "0 loads, 2 clicks; mm_1_2_3 0/1/1");
        EXPECT_FALSE(std::filesystem::exists(pendingFile));
    }
    // As if the process had died between storing the events and removing their file, with
    // an append cut short at its end: nothing is stored twice.
    std::filesystem::copy_file(copy, pendingFile);
    { std::ofstream(pendingFile, std::ios::app) << "I\t3\tmm_1"; }
    StatsStore stats;
    ASSERT_TRUE(stats.Open(path.string(), &error)) << error;
    EXPECT_TRUE(stats.RecordClick("mm_1_2_3", 1002, "", 4, ""));
    EXPECT_TRUE(stats.StorePending(5s));
    EXPECT_EQ(Counts(stats), "0 loads, 3 clicks; mm_1_2_3 0/2/1");
}

}  // namespace
}  // namespace velmora::server
