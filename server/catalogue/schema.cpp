#include <sqlite3.h>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue {

namespace {

constexpr std::int64_t kSchemaVersion = 1;

// The service reads these tables as they are; adding a column means a new schema_version.
constexpr const char* kSchema = R"sql(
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

// The two tables the revision stands for, with their indexes and triggers, as one text: a
// table dropped and made again by hand shows here even where no row write was counted.
constexpr const char* kDefinitionsQuery =
    "SELECT group_concat(type || ' ' || name || ' ' || rootpage || ' ' || ifnull(sql, ''), char(10)) "
    "FROM (SELECT * FROM sqlite_schema WHERE tbl_name IN ('items', 'categories') ORDER BY name)";

bool AllRevisionTriggersExist(sqlite3* db) {
    Statement count;
    if (!count.Prepare(db,
                       "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND name IN "
                       "('items_revision_insert', 'items_revision_update', 'items_revision_delete', "
                       "'categories_revision_insert', 'categories_revision_update', 'categories_revision_delete')",
                       nullptr) ||
        sqlite3_step(count.Get()) != SQLITE_ROW) {
        return false;
    }
    return sqlite3_column_int64(count.Get(), 0) == 6;
}

bool CountRevision(sqlite3* db) {
    return sqlite3_exec(db, "UPDATE meta SET value = value + 1 WHERE key = 'revision'", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

bool CatalogueTablesExist(sqlite3* db) {
    Statement count;
    return count.Prepare(db,
                         "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('items', 'categories')",
                         nullptr) &&
           sqlite3_step(count.Get()) == SQLITE_ROW && sqlite3_column_int64(count.Get(), 0) == 2;
}

}  // namespace

bool CreateSchema(sqlite3* db, std::string* error) {
    if (db == nullptr) {
        if (error != nullptr) {
            *error = "no database";
        }
        return false;
    }
    // A newer program may have changed the tables in ways this one would write wrongly.
    {
        Statement st;
        if (st.Prepare(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema_version'", nullptr) &&
            st.Step() == SQLITE_ROW && st.ColumnInt(0) > kSchemaVersion) {
            if (error != nullptr) {
                *error = "the catalogue's schema version " + std::to_string(st.ColumnInt(0)) +
                         " is newer than this program knows (" + std::to_string(kSchemaVersion) +
                         "); use a newer velmora-service";
            }
            return false;
        }
    }
    // Tables made anew (a catalogue's first schema, or tables dropped by hand) are a change of
    // the catalogue although no row was written yet.
    const bool tablesAreNew = !CatalogueTablesExist(db);
    char* message = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK || (tablesAreNew && !CountRevision(db)) ||
        sqlite3_exec(db, "RELEASE create_schema", nullptr, nullptr, &message) != SQLITE_OK) {
        if (error != nullptr) {
            *error = std::string("cannot create the catalogue schema: ") +
                     (message != nullptr ? message : sqlite3_errmsg(db));
        }
        sqlite3_free(message);
        // Leave no half-made schema behind; inside a caller's transaction this undoes only ours.
        if (sqlite3_get_autocommit(db) == 0) {
            sqlite3_exec(db, "ROLLBACK TO create_schema; RELEASE create_schema;", nullptr, nullptr, nullptr);
        }
        return false;
    }
    return true;
}

std::optional<std::int64_t> ReadCatalogueVersion(sqlite3* db) {
    Statement st;
    if (!st.Prepare(db, "SELECT value FROM meta WHERE key = 'catalogue_version'", nullptr)) return std::nullopt;
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return std::nullopt;
    return st.ColumnInt(0);
}

bool BumpCatalogueVersion(sqlite3* db, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db,
                     "INSERT INTO meta(key, value) VALUES('catalogue_version', 1) ON CONFLICT(key)"
                     " DO UPDATE SET value = CAST(value AS INTEGER) + 1",
                     nullptr, nullptr, &message) != SQLITE_OK) {
        if (error != nullptr) {
            *error = std::string("cannot raise the catalogue version: ") +
                     (message != nullptr ? message : sqlite3_errmsg(db));
        }
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::optional<CatalogueRevision> ReadCatalogueRevision(sqlite3* db) {
    if (!AllRevisionTriggersExist(db)) return std::nullopt;
    Statement meta;
    Statement definitions;
    if (!meta.Prepare(db,
                      "SELECT (SELECT value FROM meta WHERE key = 'catalogue_id'), "
                      "(SELECT value FROM meta WHERE key = 'revision')",
                      nullptr) ||
        sqlite3_step(meta.Get()) != SQLITE_ROW || sqlite3_column_type(meta.Get(), 0) == SQLITE_NULL ||
        sqlite3_column_type(meta.Get(), 1) == SQLITE_NULL || !definitions.Prepare(db, kDefinitionsQuery, nullptr) ||
        sqlite3_step(definitions.Get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    CatalogueRevision read;
    read.id = ColumnText(meta.Get(), 0);
    read.count = sqlite3_column_int64(meta.Get(), 1);
    read.definitions = ColumnText(definitions.Get(), 0);
    return read;
}

}  // namespace velmora::server::catalogue
