/*
 * Tests the Database, Statement and Transaction wrappers over SQLite. Opening must report the
 * failing path, reopening must replace the old connection, and a failed open must leave Get null.
 * Statements must bind and read integers, text and NULL, and a Transaction begun but not committed
 * must be rolled back when it leaves scope.
 */
#include "catalogue/sqlitehandle.h"

#include <gtest/gtest.h>

#include "testdb.h"

namespace velmora::server::catalogue {
namespace {

using test::QueryInt;
using test::TempDir;

TEST(SqliteHandle, OpenReportsThePathAndReopeningReplacesTheConnection) {
    TempDir dir;
    Database db;
    std::string error;
    // Opening a missing file read-only fails because SQLITE_OPEN_CREATE is absent, and the error
    // must name the path.
    EXPECT_FALSE(db.Open(dir.Path("missing.db").string(), SQLITE_OPEN_READONLY, &error));
    EXPECT_NE(error.find("missing.db"), std::string::npos) << error;
    EXPECT_EQ(db.Get(), nullptr);

    ASSERT_TRUE(db.Open(dir.Path("a.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(db.Exec("CREATE TABLE t(x)", &error)) << error;
    // After reopening on b.db, the filename and the empty sqlite_master show the connection no
    // longer refers to a.db, whose table t would otherwise be counted.
    ASSERT_TRUE(db.Open(dir.Path("b.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    EXPECT_EQ(std::string(sqlite3_db_filename(db.Get(), "main")), dir.Path("b.db").string());
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM sqlite_master"), 0);
    // A failed open leaves no connection behind either.
    EXPECT_FALSE(db.Open(dir.Path("missing.db").string(), SQLITE_OPEN_READONLY, &error));
    EXPECT_EQ(db.Get(), nullptr);
}

TEST(SqliteHandle, StatementsBindAndReadEveryKindAndTransactionsRollBackUnlessCommitted) {
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(db.Exec("CREATE TABLE t(i INTEGER, s TEXT, n)", &error)) << error;
    {
        Transaction transaction;
        ASSERT_TRUE(transaction.Begin(db.Get()));
        Statement insert;
        ASSERT_TRUE(insert.Prepare(db.Get(), "INSERT INTO t VALUES(?, ?, ?)", &error)) << error;
        std::string text = "价格";
        // The value lies beyond 32 bits, so it checks that BindInt and ColumnInt keep all 64.
        insert.BindInt(1, -9000000000001);
        insert.BindText(2, text);
        insert.BindNull(3);
        // Changing the string after binding and before Step checks that the stored text is the
        // value as it was when bound.
        text = "changed after binding";
        EXPECT_EQ(insert.Step(), SQLITE_DONE);
        ASSERT_TRUE(transaction.Commit());
    }
    {
        // The transaction leaves scope without Commit, so its row (1, 'x', 2) must be gone. The
        // select below then finds only the committed row.
        Transaction abandoned;
        ASSERT_TRUE(abandoned.Begin(db.Get()));
        ASSERT_TRUE(db.Exec("INSERT INTO t VALUES(1, 'x', 2)", &error)) << error;
    }
    Statement select;
    ASSERT_TRUE(select.Prepare(db.Get(), "SELECT i, s, n FROM t", &error)) << error;
    ASSERT_EQ(select.Step(), SQLITE_ROW);
    EXPECT_EQ(select.ColumnInt(0), -9000000000001);
    EXPECT_EQ(select.ColumnText(1), "价格");
    EXPECT_EQ(select.ColumnView(1), "价格");
    EXPECT_TRUE(select.ColumnIsNull(2));
    EXPECT_FALSE(select.ColumnIsNull(1));
    EXPECT_EQ(select.Step(), SQLITE_DONE);

    Statement bad;
    // A failed prepare must name the missing table in its error.
    EXPECT_FALSE(bad.Prepare(db.Get(), "SELECT x FROM nowhere", &error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

}  // namespace
}  // namespace velmora::server::catalogue
