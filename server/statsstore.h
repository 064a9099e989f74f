#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sqlitehandle.h"

namespace velmora::server {

struct ReleaseRecord {
    std::string version;
    std::string packageName;
    std::string fileName;
};

struct PublisherCounts {
    std::string pid;
    std::int64_t loads = 0;
    std::int64_t itemClicks = 0;
    std::int64_t shopClicks = 0;
};

struct StatsSummary {
    std::int64_t totalLoads = 0;
    std::int64_t totalClicks = 0;
    std::vector<PublisherCounts> publishers;  // by pid
};

// The service's own tables next to the catalogue: published releases, affiliate clicks and
// loads of the statistics page. One connection shared by the request threads under a mutex;
// writes are single-row inserts, so the lock is held briefly.
class StatsStore final {
public:
    StatsStore() = default;
    ~StatsStore();
    StatsStore(const StatsStore&) = delete;
    StatsStore& operator=(const StatsStore&) = delete;

    // Opens the database and creates the tables when missing. A database opened before is
    // closed first, whether or not this one opens.
    bool Open(const std::string& path, std::string* error);

    bool RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop, std::int64_t at);
    bool RecordLoad(std::string_view pid, std::int64_t at);
    std::optional<ReleaseRecord> LatestRelease();
    StatsSummary Summary();

private:
    std::mutex m_mutex;
    catalogue::Database m_db;
};

// Creates the releases, clicks and page_loads tables when missing.
bool CreateServiceTables(sqlite3* db, std::string* error);

}  // namespace velmora::server
