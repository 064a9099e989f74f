/*
 * Checks CreateSchema on in-memory SQLite databases. It must create the catalogue's tables and
 * indexes once and can run again without touching data. It must refuse a stored schema version
 * newer than it knows and drop the old full-text table. On failure inside a caller's open
 * transaction, it must leave that transaction usable. A further test drives KnownSchemaVersion and
 * VersionSql with small hand-made version lists to pin down how each dialect records versions.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue/schemadescription.h"
#include "testdb.h"

namespace velmora::server::catalogue {
namespace {

using test::QueryInt;
using test::QueryText;

TEST(CatalogueSchema, CreatesEverythingOnceAndKeepsData) {
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(CreateSchema(db.Get(), &error)) << error;
    EXPECT_EQ(QueryText(db.Get(), "SELECT value FROM meta WHERE key = 'schema_version'"), "1");
    // Each of the five names must appear exactly once in sqlite_master, covering the three tables
    // and both indexes.
    for (const char* name : {"meta", "categories", "items", "categories_by_parent", "items_by_cid"}) {
        EXPECT_EQ(QueryInt(db.Get(), std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + name + "'"), 1)
            << name;
    }
    ASSERT_TRUE(
        db.Exec("INSERT INTO categories(cid, name) VALUES(16, '女装/女士精品');"
                "INSERT INTO items(num_iid, title, nick, price_cents, cid) VALUES(1, '连衣裙', 'a', 100, 16);",
                &error))
        << error;

    // Comparing the list of object names before and after a second CreateSchema shows that the
    // second run creates and drops nothing.
    const std::string objectsBefore = QueryText(db.Get(), "SELECT group_concat(name) FROM sqlite_master");
    ASSERT_TRUE(CreateSchema(db.Get(), &error)) << error;
    EXPECT_EQ(QueryText(db.Get(), "SELECT group_concat(name) FROM sqlite_master"), objectsBefore);
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM items"), 1);
    // Three meta rows after two runs means the second run added no duplicate keys.
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM meta"), 3) << "the schema version, catalogue id and revision";
    // Defaults the service relies on for rows that leave columns out.
    EXPECT_EQ(QueryText(db.Get(), "SELECT picture || '|' || province || '|' || status FROM items, categories"),
              "||normal");
    EXPECT_EQ(QueryInt(db.Get(), "SELECT seller_credit_score IS NULL FROM items"), 1);
}

TEST(CatalogueSchema, RefusesASchemaNewerThanItKnows) {
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(CreateSchema(db.Get(), &error)) << error;
    // Raising the stored version to 2 stands for a file written by a newer program. CreateSchema
    // must then fail and name both versions in its error.
    ASSERT_TRUE(db.Exec("UPDATE meta SET value = '2' WHERE key = 'schema_version'", &error)) << error;
    EXPECT_FALSE(CreateSchema(db.Get(), &error));
    EXPECT_NE(error.find("schema version 2 is newer than this program knows (1)"), std::string::npos) << error;
}

TEST(CatalogueSchema, FailureInsideACallersTransactionLeavesItUsable) {
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    // An items table of another shape makes the items index fail half-way through.
    ASSERT_TRUE(db.Exec("CREATE TABLE items(x); BEGIN; CREATE TABLE keep(a);", &error)) << error;
    // After the failure, categories is absent, so CreateSchema's own work was undone. The caller's
    // table keep survives and the caller's COMMIT still succeeds.
    EXPECT_FALSE(CreateSchema(db.Get(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'categories'"), 0);
    ASSERT_TRUE(db.Exec("COMMIT", &error)) << error;
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'keep'"), 1);
}

TEST(CatalogueSchema, AStoreKnowsTheNewestVersionThatChangesIt) {
    // A version with steps of one store alone must not make the other store record it: an
    // older program would then refuse a file whose tables it knows.
    const SchemaStep both[] = {{TableGroup::Catalogue, std::nullopt, nullptr, nullptr, "SELECT 1;"}};
    const SchemaStep postgres[] = {{TableGroup::Service, Dialect::Postgres, nullptr, nullptr, "SELECT 2;"}};
    const SchemaStep sqlite[] = {{TableGroup::Service, Dialect::Sqlite, nullptr, nullptr, "SELECT 3;"}};
    const SchemaVersion onlyFirst[] = {{1, both}};
    const SchemaVersion postgresSecond[] = {{1, both}, {2, postgres}};
    const SchemaVersion sqliteThird[] = {{1, both}, {2, postgres}, {3, sqlite}};
    const struct {
        std::span<const SchemaVersion> versions;
        int sqlite;
        int postgres;
    } cases[] = {{onlyFirst, 1, 1}, {postgresSecond, 1, 2}, {sqliteThird, 3, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(KnownSchemaVersion(Dialect::Sqlite, c.versions), c.sqlite);
        EXPECT_EQ(KnownSchemaVersion(Dialect::Postgres, c.versions), c.postgres);
    }
    // Version 2 yields its SQL only for Postgres, the dialect its step names. It yields nothing
    // when asked for the Catalogue group, since the step belongs to Service.
    EXPECT_EQ(VersionSql(sqliteThird[1], Dialect::Sqlite), "");
    EXPECT_EQ(VersionSql(sqliteThird[1], Dialect::Postgres), "SELECT 2;");
    EXPECT_EQ(VersionSql(sqliteThird[1], Dialect::Postgres, TableGroup::Catalogue), "");
    // Called without a list, it must give 1, the same value CreateSchema stores under
    // schema_version in meta.
    EXPECT_EQ(KnownSchemaVersion(Dialect::Sqlite), 1) << "the version every SQLite catalogue file records";
}

}  // namespace

// An fts5 table is created under the old name before CreateSchema runs. The LIKE pattern checks
// that the table and every shadow table SQLite made for it are gone.
TEST(CatalogueSchema, DropsTheOldFullTextTable) {
    // Catalogues made before the service searched its own index carry a full-text title
    // table that nothing reads and that imports no longer keep up to date.
    Database db;
    std::string error;
    ASSERT_TRUE(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(db.Exec("CREATE VIRTUAL TABLE items_fts USING fts5(title)", &error)) << error;
    ASSERT_TRUE(CreateSchema(db.Get(), &error)) << error;
    EXPECT_EQ(QueryInt(db.Get(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'items_fts%'"), 0);
}
}  // namespace velmora::server::catalogue
