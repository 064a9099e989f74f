#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue::test {

// A folder of its own per test, removed afterwards.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path Path(const std::string& name) const { return m_path / name; }
    void Write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path m_path;
};

std::int64_t QueryInt(sqlite3* db, const std::string& sql);
std::string QueryText(sqlite3* db, const std::string& sql);
// FNV-1a over every value of every row the query returns, in order.
std::uint64_t QueryHash(sqlite3* db, const std::string& sql);

}  // namespace velmora::server::catalogue::test
