/*
 * Helpers that run one SQL query against a test database. They return its first value as an
 * integer or as text, or a hash of all its rows. Each failure throws std::runtime_error carrying
 * the SQL, so a test using them stops with the query named instead of receiving a made-up value.
 */
#include "testdb.h"

#include <stdexcept>

namespace velmora::server::catalogue::test {

namespace {

// Every helper uses this to append the SQL to the prepare error, so the thrown message shows which
// query broke.
void Prepare(sqlite3* db, const std::string& sql, Statement* statement) {
    std::string error;
    if (!statement->Prepare(db, sql.c_str(), &error)) {
        throw std::runtime_error(error + " in " + sql);
    }
}

}  // namespace

std::int64_t QueryInt(sqlite3* db, const std::string& sql) {
    Statement statement;
    Prepare(db, sql, &statement);
    // Only the first row is read. A query returning no rows throws rather than yielding 0.
    if (statement.Step() != SQLITE_ROW) {
        throw std::runtime_error("no row from " + sql);
    }
    return statement.ColumnInt(0);
}

std::string QueryText(sqlite3* db, const std::string& sql) {
    Statement statement;
    Prepare(db, sql, &statement);
    if (statement.Step() != SQLITE_ROW) {
        throw std::runtime_error("no row from " + sql);
    }
    return statement.ColumnText(0);
}

std::uint64_t QueryHash(sqlite3* db, const std::string& sql) {
    Statement statement;
    Prepare(db, sql, &statement);
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](const std::string& text) {
        for (unsigned char c : text) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        // A 0xFF byte after each value keeps value boundaries in the hash, so 'ab','c' and
        // 'a','bc' hash differently.
        hash = (hash ^ 0xFFu) * 1099511628211ull;
    };
    int rc = 0;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement.Get());
        for (int c = 0; c < columns; ++c) {
            // NULL columns mix a fixed marker in place of their text, so a NULL does not hash like
            // an empty text value.
            mix(sqlite3_column_type(statement.Get(), c) == SQLITE_NULL ? std::string("\x01NULL")
                                                                       : statement.ColumnText(c));
        }
    }
    // An error partway through the rows throws instead of returning a hash of the rows read so
    // far.
    if (rc != SQLITE_DONE) {
        throw std::runtime_error("query failed: " + sql);
    }
    return hash;
}

}  // namespace velmora::server::catalogue::test
