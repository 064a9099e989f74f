/*
 * Creates and checks the SQLite catalogue's schema, and reads the counters kept in its meta table.
 * CreateSchema first refuses a file whose recorded schema_version is above what this program
 * knows. It then runs the shared description's catalogue statements inside the create_schema
 * savepoint, counts the revision once more when items or categories were absent, and releases the
 * savepoint. ReadCatalogueVersion and BumpCatalogueVersion keep a separate catalogue_version
 * counter. ReadCatalogueRevision joins catalogue_id, the trigger-counted revision and the tables'
 * definitions into one value, but only while all six revision triggers exist.
 */
#include <sqlite3.h>

#include "catalogue/catalogue.h"
#include "catalogue/schemadescription.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue {

namespace {

// Every statement makes only what is missing, so running it on a catalogue that has it all
// changes nothing.
std::string CatalogueSchemaSql() {
    const int known = KnownSchemaVersion(Dialect::Sqlite);
    // The savepoint opens a transaction when none is open and nests inside a caller's otherwise;
    // CreateSchema either releases it or rolls back to it.
    std::string sql = "SAVEPOINT create_schema;\n";
    // meta comes first because the revision rows, the triggers and the final INSERT all write to
    // it.
    sql += CreateTableSql(kMetaTable, Dialect::Sqlite, Creation::IfMissing);
    sql += SqliteSchemaSql(TableGroup::Catalogue);
    // The version is written only when the stored one is lower: a stored 1 with known 2 becomes 2,
    // and a stored 2 stays.
    sql += "INSERT INTO meta(key, value) VALUES('schema_version', '" + std::to_string(known) +
           "') ON CONFLICT(key) DO UPDATE SET value = excluded.value"
           " WHERE CAST(value AS INTEGER) < CAST(excluded.value AS INTEGER);\n";
    return sql;
}

// The two tables the revision stands for, with their indexes and triggers, as one text: a
// table dropped and made again by hand shows here even where no row write was counted.
constexpr const char* kDefinitionsQuery =
    "SELECT group_concat(type || ' ' || name || ' ' || rootpage || ' ' || ifnull(sql, ''), char(10)) "
    "FROM (SELECT * FROM sqlite_schema WHERE tbl_name IN ('items', 'categories') ORDER BY name)";

// The count reaches 6 only when every name is present; a failed prepare or step counts as missing.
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

// With no revision row the update changes nothing and still succeeds.
bool CountRevision(sqlite3* db) {
    return sqlite3_exec(db, "UPDATE meta SET value = value + 1 WHERE key = 'revision'", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

// Copies by byte length, so embedded NULs are kept; NULL becomes an empty string.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

// A failed prepare or step reads as missing, which makes CreateSchema count a revision.
bool CatalogueTablesExist(sqlite3* db) {
    Statement count;
    return count.Prepare(db,
                         "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('items', 'categories')",
                         nullptr) &&
           sqlite3_step(count.Get()) == SQLITE_ROW && sqlite3_column_int64(count.Get(), 0) == 2;
}

}  // namespace

// A missing meta table or row, or a failed prepare, passes as known; only a stored version above
// known, for example 3 against 2, fails with the refusal text.
bool SchemaVersionIsKnown(sqlite3* db, std::string* error) {
    const int known = KnownSchemaVersion(Dialect::Sqlite);
    Statement st;
    if (st.Prepare(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'schema_version'", nullptr) &&
        st.Step() == SQLITE_ROW && st.ColumnInt(0) > known) {
        if (error != nullptr) *error = NewerSchemaError("the catalogue's", st.ColumnInt(0), known);
        return false;
    }
    return true;
}

bool CreateSchema(sqlite3* db, std::string* error) {
    if (db == nullptr) {
        if (error != nullptr) {
            *error = "no database";
        }
        return false;
    }
    if (!SchemaVersionIsKnown(db, error)) return false;
    // Tables made anew (a catalogue's first schema, or tables dropped by hand) are a change of
    // the catalogue although no row was written yet.
    const bool tablesAreNew = !CatalogueTablesExist(db);
    char* message = nullptr;
    // CountRevision runs after the schema SQL, so the revision row exists (a new file goes from 0
    // to 1), and before RELEASE, so its increment is undone with the schema on failure.
    if (sqlite3_exec(db, CatalogueSchemaSql().c_str(), nullptr, nullptr, &message) != SQLITE_OK ||
        (tablesAreNew && !CountRevision(db)) ||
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
    // No catalogue_version row yet reads as 0; a failed prepare, such as no meta table, or a
    // failed step gives nullopt.
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return std::nullopt;
    return st.ColumnInt(0);
}

// The first bump inserts 1; later ones add one to the stored value cast to an integer.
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
    // Scalar subqueries always give one row, so an absent key shows as NULL, which is checked
    // next.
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
    // group_concat over no rows gives NULL, which ColumnText turns into an empty string.
    read.definitions = ColumnText(definitions.Get(), 0);
    return read;
}

}  // namespace velmora::server::catalogue
