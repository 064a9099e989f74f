#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<PublisherCounts> publishers;  // by pid, as bytes
};

// What the replies record and read besides the catalogue: clicks, statistics page loads,
// the counts per publisher and the latest release. Kept in the SQLite file beside the
// catalogue (StatsStore) or in a PostgreSQL store shared by several instances.
class Statistics {
public:
    virtual ~Statistics() = default;

    // True once the event is recorded as far as the store promises to keep it. `requestId`
    // (empty when there is none) is the id a balancer gave the click's request, the same on
    // every copy it sends: a store that several instances share counts one id once, so a
    // click resent to another instance is not counted twice. A store that only one instance
    // writes gets no copies and ignores it.
    virtual bool RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                             std::int64_t at, std::string_view requestId) = 0;
    virtual bool RecordLoad(std::string_view pid, std::int64_t at) = 0;
    virtual std::optional<ReleaseRecord> LatestRelease() = 0;
    virtual StatsSummary Summary() = 0;
};

}  // namespace velmora::server
