#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "../../fixtures/tempdir.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server::catalogue::test {

using velmora::testing::TempDir;

std::int64_t QueryInt(sqlite3* db, const std::string& sql);
std::string QueryText(sqlite3* db, const std::string& sql);
// FNV-1a over every value of every row the query returns, in order.
std::uint64_t QueryHash(sqlite3* db, const std::string& sql);

}  // namespace velmora::server::catalogue::test
