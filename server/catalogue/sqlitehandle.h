#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::server::catalogue {

// An open database connection, closed with its owner.
class Database final {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opening again closes the earlier connection first, whether or not this one opens.
    bool Open(const std::string& path, int flags, std::string* error);
    void Close();
    sqlite3* Get() const { return m_db; }
    // Runs statements that return no rows.
    bool Exec(const char* sql, std::string* error);

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement, finalized with its owner.
class Statement final {
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepare(sqlite3* db, const char* sql, std::string* error);
    sqlite3_stmt* Get() const { return m_stmt; }

    void BindInt(int index, std::int64_t value);
    void BindNull(int index);
    // The text is copied by SQLite, so the caller's buffer may change before Step.
    void BindText(int index, std::string_view value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();
    std::int64_t ColumnInt(int column) const;
    std::string ColumnText(int column) const;
    // The text without a copy, valid until the next Step, Reset or column read of this column.
    std::string_view ColumnView(int column) const;
    bool ColumnIsNull(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// A write transaction that is rolled back with its owner unless it was committed, so no
// early return or exception leaves the connection inside it.
class Transaction final {
public:
    Transaction() = default;
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // BEGIN IMMEDIATE: takes the write lock now rather than at the first write. On failure
    // the connection's error message says why.
    bool Begin(sqlite3* db);
    // On failure the transaction is still rolled back with its owner.
    bool Commit();

private:
    sqlite3* m_db = nullptr;
};

std::string DescribeError(sqlite3* db, std::string_view what);

}  // namespace velmora::server::catalogue
