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
RELEASE create_schema;
)sql";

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
    char* message = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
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

}  // namespace velmora::server::catalogue
