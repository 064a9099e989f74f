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

    bool Open(const std::string& path, int flags, std::string* error);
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

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::string DescribeError(sqlite3* db, std::string_view what);

}  // namespace velmora::server::catalogue
