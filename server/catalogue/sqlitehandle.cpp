/*
 * RAII wrappers over SQLite's C handles: Database owns a connection, Transaction an open immediate
 * transaction, and Statement a prepared statement. Each releases its handle in its destructor:
 * Database closes, an uncommitted Transaction rolls back, and Statement finalizes. A Statement is
 * prepared, bound, stepped and read through the Column readers while on a row, then reset to run
 * again.
 */
#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue {

Database::~Database() { Close(); }

void Database::Close() {
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        // Clearing the handle makes a second Close, or the destructor after Close, do nothing.
        m_db = nullptr;
    }
}

bool Database::Open(const std::string& path, int flags, std::string* error) {
    // Any open connection is closed first, so a failed Open leaves the Database closed.
    Close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = "cannot open " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        }
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must still be
        // closed.
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    // Every later call on this connection reports extended result codes.
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

bool Database::Exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error != nullptr) {
            *error = message != nullptr ? message : sqlite3_errmsg(m_db);
        }
        sqlite3_free(message);
        return false;
    }
    return true;
}

// A handle is held only between a successful Begin and Commit, so only an unfinished transaction
// is rolled back.
Transaction::~Transaction() {
    if (m_db != nullptr) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

bool Transaction::Begin(sqlite3* db) {
    // IMMEDIATE takes the write lock at once, so a competing writer fails here rather than at the
    // first write.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    m_db = db;
    return true;
}

bool Transaction::Commit() {
    // A failed COMMIT keeps the handle, so the destructor still rolls back.
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    m_db = nullptr;
    return true;
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

bool Statement::Prepare(sqlite3* db, const char* sql, std::string* error) {
    // The previous statement is finalized first; finalizing null does nothing.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        if (error != nullptr) {
            *error = DescribeError(db, "prepare");
        }
        return false;
    }
    return true;
}

void Statement::BindInt(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void Statement::BindNull(int index) { sqlite3_bind_null(m_stmt, index); }

void Statement::BindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

int Statement::Step() { return sqlite3_step(m_stmt); }

void Statement::Reset() {
    sqlite3_reset(m_stmt);
    // Reset keeps the bindings, so they are cleared to NULL here.
    sqlite3_clear_bindings(m_stmt);
}

std::int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::string Statement::ColumnText(int column) const {
    const auto* text = sqlite3_column_text(m_stmt, column);
    if (text == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

// The view points into SQLite's own buffer and lasts only until the statement is stepped, reset or
// finalized.
std::string_view Statement::ColumnView(int column) const {
    const auto* text = sqlite3_column_text(m_stmt, column);
    if (text == nullptr) {
        return {};
    }
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
}

bool Statement::ColumnIsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

std::string DescribeError(sqlite3* db, std::string_view what) {
    std::string text(what);
    text += ": ";
    text += sqlite3_errmsg(db);
    return text;
}

}  // namespace velmora::server::catalogue
