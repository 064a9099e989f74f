// A SQLite file's schema against the statements that made it before the tables were described
// once for both stores: new files get the same tables, and files made by them are left exactly
// as they are, so their saved index snapshots stay valid.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "../../../fixtures/tempdir.h"
#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"
#include "stats/statsstore.h"

namespace velmora::server {
namespace {

using catalogue::Database;
using catalogue::Statement;

// ---- The former statements, kept here word for word as the fixture.

constexpr const char* kFormerCatalogueSchema = R"sql(
SAVEPOINT create_schema;
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS categories(
  cid INTEGER PRIMARY KEY,
  parent_cid INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL,
  is_parent INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'normal',
  sort_order INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS categories_by_parent ON categories(parent_cid, sort_order, cid);
CREATE TABLE IF NOT EXISTS items(
  num_iid INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  nick TEXT NOT NULL,
  price_cents INTEGER NOT NULL,
  picture TEXT NOT NULL DEFAULT '',
  detail_url TEXT NOT NULL DEFAULT '',
  cid INTEGER NOT NULL,
  province TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  seller_credit_score INTEGER,
  guarantee INTEGER NOT NULL DEFAULT 0,
  volume INTEGER NOT NULL DEFAULT 0,
  commission_rate INTEGER NOT NULL DEFAULT 0,
  commission_num INTEGER NOT NULL DEFAULT 0,
  commission_volume_cents INTEGER NOT NULL DEFAULT 0,
  shop_title TEXT NOT NULL DEFAULT '',
  source_click_url TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS items_by_cid ON items(cid);
-- An older catalogue's full-text title table: no query ever read it, and the service searches
-- its own in-memory index.
DROP TABLE IF EXISTS items_fts;
INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', '1');
-- The catalogue's identity and revision: together they tell this state of its items and
-- categories from any other, also from those of a catalogue generated again in its place.
INSERT OR IGNORE INTO meta(key, value) VALUES('catalogue_id', lower(hex(randomblob(16))));
INSERT OR IGNORE INTO meta(key, value) VALUES('revision', 0);
-- Every write to the items and categories counts the revision up, whoever makes it, so the
-- service can tell whether its saved index still holds them while the same file takes its
-- statistics. The generator, writing a new file, switches them off: its new tables count.
CREATE TRIGGER IF NOT EXISTS items_revision_insert AFTER INSERT ON items
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS items_revision_update AFTER UPDATE ON items
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS items_revision_delete AFTER DELETE ON items
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS categories_revision_insert AFTER INSERT ON categories
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS categories_revision_update AFTER UPDATE ON categories
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
CREATE TRIGGER IF NOT EXISTS categories_revision_delete AFTER DELETE ON categories
  BEGIN UPDATE meta SET value = value + 1 WHERE key = 'revision'; END;
)sql";

constexpr const char* kFormerServiceTables =
    "CREATE TABLE IF NOT EXISTS releases("
    " id INTEGER PRIMARY KEY,"
    " version TEXT NOT NULL,"
    " package_name TEXT NOT NULL,"
    " file_name TEXT NOT NULL,"
    " published_at INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS clicks("
    " id INTEGER PRIMARY KEY,"
    " pid TEXT NOT NULL,"
    " num_iid INTEGER,"
    " shop TEXT,"
    " at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS clicks_by_pid ON clicks(pid);"
    "CREATE TABLE IF NOT EXISTS page_loads("
    " id INTEGER PRIMARY KEY,"
    " pid TEXT NOT NULL DEFAULT '',"
    " at INTEGER NOT NULL);"
    // Kept with every event, so the statistics are read, never counted.
    "CREATE TABLE IF NOT EXISTS publisher_counts("
    " pid TEXT PRIMARY KEY,"
    " loads INTEGER NOT NULL DEFAULT 0,"
    " item_clicks INTEGER NOT NULL DEFAULT 0,"
    " shop_clicks INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
    // How far into the current file of pending events the database has taken them.
    "CREATE TABLE IF NOT EXISTS pending_stored("
    " token TEXT PRIMARY KEY,"
    " bytes INTEGER NOT NULL) WITHOUT ROWID;";

// Every row of `sql`, its columns joined by '|', one line a row.
std::string Rows(sqlite3* db, const std::string& sql) {
    Statement st;
    std::string error;
    if (!st.Prepare(db, sql.c_str(), &error)) return "cannot read: " + error;
    std::string rows;
    while (st.Step() == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(st.Get()); ++column) {
            if (column > 0) rows += '|';
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), column));
            rows += text != nullptr ? text : "NULL";
        }
        rows += '\n';
    }
    return rows;
}

// What a table is, whatever the words that made it: each column (type, NOT NULL, default,
// primary key), each index with its columns, whether it has a rowid; and every trigger's text.
std::string Structure(sqlite3* db) {
    return Rows(db,
                "SELECT m.name, m.sql LIKE '%WITHOUT ROWID', c.cid, c.name, c.type, c.\"notnull\", c.dflt_value, c.pk"
                " FROM sqlite_schema m, pragma_table_xinfo(m.name) c WHERE m.type = 'table'"
                " ORDER BY m.name, c.cid") +
           Rows(db,
                "SELECT m.name, l.name, l.\"unique\", l.origin, l.partial, i.seqno, i.name"
                " FROM sqlite_schema m, pragma_index_list(m.name) l, pragma_index_info(l.name) i"
                " WHERE m.type = 'table' ORDER BY m.name, l.name, i.seqno") +
           Rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE type = 'trigger' ORDER BY name");
}

// The file as the schema sees it, page numbers and texts, and SQLite's own count of schema changes.
std::string Schema(sqlite3* db) {
    return Rows(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_schema ORDER BY name") +
           Rows(db, "PRAGMA schema_version");
}

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

void MakeWithFormerStatements(sqlite3* db) {
    Exec(db, std::string(kFormerCatalogueSchema) + "RELEASE create_schema;");
    Exec(db, kFormerServiceTables);
}

void MakeWithCurrentSchema(sqlite3* db) {
    std::string error;
    ASSERT_TRUE(catalogue::CreateSchema(db, &error)) << error;
    ASSERT_TRUE(CreateServiceTables(db, &error)) << error;
}

TEST(SqliteSchema, ANewFileGetsTheTablesTheFormerStatementsMade) {
    Database former;
    Database current;
    std::string error;
    ASSERT_TRUE(former.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    ASSERT_TRUE(current.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
    MakeWithFormerStatements(former.Get());
    MakeWithCurrentSchema(current.Get());

    EXPECT_EQ(Structure(current.Get()), Structure(former.Get()));
    // The saved index is tied to the items' and categories' definitions, text and pages alike.
    const auto formerRevision = catalogue::ReadCatalogueRevision(former.Get());
    const auto currentRevision = catalogue::ReadCatalogueRevision(current.Get());
    ASSERT_TRUE(formerRevision && currentRevision);
    EXPECT_EQ(currentRevision->definitions, formerRevision->definitions);
    const std::string meta = "SELECT key, key IN ('catalogue_id') OR value FROM meta ORDER BY key";
    EXPECT_EQ(Rows(current.Get(), meta), "catalogue_id|1\nrevision|1\nschema_version|1\n");
    EXPECT_EQ(Rows(former.Get(), meta), "catalogue_id|1\nrevision|0\nschema_version|1\n")
        << "the former statements alone, without the count of new tables CreateSchema adds";
}

TEST(SqliteSchema, AFileTheFormerStatementsMadeIsLeftAsItIs) {
    // As `generate` or `import` left it, and as a service that took statistics in it left it.
    for (const bool withServiceTables : {false, true}) {
        SCOPED_TRACE(withServiceTables ? "with the service's tables" : "catalogue alone");
        velmora::testing::TempDir dir;
        const std::string path = dir.Path("catalogue.db").string();
        Database db;
        std::string error;
        ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
        Exec(db.Get(), std::string(kFormerCatalogueSchema) + "RELEASE create_schema;");
        if (withServiceTables) Exec(db.Get(), kFormerServiceTables);
        Exec(db.Get(),
             "INSERT INTO categories(cid, name) VALUES(16, '女装');"
             "INSERT INTO items(num_iid, title, nick, price_cents, cid) VALUES(1, '连衣裙', 'a', 100, 16);");
        const auto revision = catalogue::ReadCatalogueRevision(db.Get());
        ASSERT_TRUE(revision);
        const std::string schema = Schema(db.Get());
        const std::string meta = Rows(db.Get(), "SELECT key, value FROM meta ORDER BY key");
        const sqlite3_int64 changes = sqlite3_total_changes64(db.Get());

        ASSERT_TRUE(catalogue::CreateSchema(db.Get(), &error)) << error;
        EXPECT_EQ(sqlite3_total_changes64(db.Get()), changes) << "no row written";
        EXPECT_EQ(Schema(db.Get()), schema);
        if (withServiceTables) {
            ASSERT_TRUE(CreateServiceTables(db.Get(), &error)) << error;
            EXPECT_EQ(Schema(db.Get()), schema);
        }
        EXPECT_EQ(Rows(db.Get(), "SELECT key, value FROM meta ORDER BY key"), meta);
        const auto after = catalogue::ReadCatalogueRevision(db.Get());
        ASSERT_TRUE(after);
        EXPECT_EQ(after->id, revision->id);
        EXPECT_EQ(after->count, revision->count);
        EXPECT_EQ(after->definitions, revision->definitions);
    }
}

TEST(SqliteSchema, TheServiceRefusesAFileWhoseSchemaIsNewer) {
    // A newer program may have changed the tables; statistics or a release written into them
    // by this one could be wrong, so neither a service (StatsStore) nor `publish`
    // (CreateServiceTables) writes there.
    velmora::testing::TempDir dir;
    const std::string path = dir.Path("catalogue.db").string();
    {
        Database db;
        std::string error;
        ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error)) << error;
        ASSERT_TRUE(catalogue::CreateSchema(db.Get(), &error)) << error;
        Exec(db.Get(), "UPDATE meta SET value = '2' WHERE key = 'schema_version'");
    }
    std::string error;
    StatsStore stats;
    EXPECT_FALSE(stats.Open(path, &error));
    EXPECT_NE(error.find("the catalogue's schema version 2 is newer than this program knows (1)"), std::string::npos)
        << error;

    Database db;
    ASSERT_TRUE(db.Open(path, SQLITE_OPEN_READWRITE, &error)) << error;
    error.clear();
    EXPECT_FALSE(CreateServiceTables(db.Get(), &error));
    EXPECT_NE(error.find("schema version 2 is newer"), std::string::npos) << error;
    EXPECT_EQ(Rows(db.Get(), "SELECT name FROM sqlite_schema WHERE name IN ('clicks', 'releases')"), "")
        << "nothing made";
}

}  // namespace
}  // namespace velmora::server
