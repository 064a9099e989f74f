#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "userdata/result.h"
#include "userdata/selectionlist.h"

namespace velmora::userdata::detail {

// The user's database file: one connection, set up so that every committed change is on
// disk before the commit returns and several processes can share the file. Internal to the
// library: the selection list and the keyword history each hold one.
class Database final {
public:
    static Result<std::unique_ptr<Database>> Open(const std::filesystem::path& file, OpenMode mode);

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* Handle() const { return m_db; }
    const std::filesystem::path& File() const { return m_file; }

    // Runs statements that return no rows.
    Status Exec(const char* sql, std::string_view doing);
    // The Error for a failed call's `code`, saying what was being done.
    Error ErrorFor(int code, std::string_view doing) const;

private:
    Database(sqlite3* db, std::filesystem::path file) : m_db(db), m_file(std::move(file)) {}
    Status Configure();
    Status CheckOwnership();
    Status CreateOrUpgradeSchema();

    sqlite3* m_db = nullptr;
    std::filesystem::path m_file;
};

// A prepared statement, finalized with its owner.
class Statement final {
public:
    static Result<Statement> Prepare(const Database& db, const char* sql);

    Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    void BindInt(int index, std::int64_t value);
    // SQLite copies the text, so the caller's buffer may go before Step.
    void BindText(int index, std::string_view value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    std::int64_t ColumnInt(int column) const;
    std::string ColumnText(int column) const;

private:
    Statement(const Database* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

    const Database* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// A write transaction, begun IMMEDIATE: the write lock is taken at the start, so a writer that
// has to wait does so in the busy handler before reading anything, instead of failing when a
// read transaction cannot be upgraded. Rolled back with its owner unless committed.
class WriteTransaction final {
public:
    static Result<WriteTransaction> Begin(Database& db);

    WriteTransaction(WriteTransaction&& other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();

    Status Commit();

private:
    explicit WriteTransaction(Database* db) : m_db(db) {}

    Database* m_db = nullptr;
};

}  // namespace velmora::userdata::detail
