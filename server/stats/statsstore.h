#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/sqlitehandle.h"
#include "stats/pendingevents.h"
#include "stats/statistics.h"

namespace velmora::server {

// The service's own tables next to the catalogue: published releases, affiliate clicks and
// loads of the statistics page, and the count of each per publisher.
//
// Each event is stored with its counts in one transaction, so the statistics page reads a
// row per publisher rather than counting every event. Readers (the statistics page, the
// check-in) have a connection of their own: in WAL mode they read the last committed state
// while a write goes on, and never wait for a writer or make one wait.
//
// Another process may hold the database's write lock for long (an import of a product list
// writes in one transaction). An event that cannot be stored then goes to a file of pending
// events (see PendingEvents), and later events follow it there until a background thread has
// moved them all into the database. Nothing acknowledged is lost: a call returns true only
// once its event is in the database or in that file.
class StatsStore final : public Statistics {
public:
    StatsStore();
    ~StatsStore();
    StatsStore(const StatsStore&) = delete;
    StatsStore& operator=(const StatsStore&) = delete;

    // Opens the database and creates the tables when missing. A database opened before is
    // closed first, whether or not this one opens. Events left pending by an earlier run
    // are stored as soon as the database can take them.
    bool Open(const std::string& path, std::string* error);

    bool RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop, std::int64_t at,
                     std::string_view requestId) override;
    bool RecordLoad(std::string_view pid, std::int64_t at) override;
    std::optional<ReleaseRecord> LatestRelease() override;
    StatsSummary Summary() override;

    // Moves the pending events into the database now, waiting up to `wait` for its write
    // lock; true when none is left pending. The background thread does this on its own.
    bool StorePending(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    struct Writer;
    bool Record(const StatsEvent& event);
    void Close();
    void RetryPending();

    std::mutex m_writeMutex;  // the writer and the pending file
    std::unique_ptr<Writer> m_writer;
    std::mutex m_readMutex;
    catalogue::Database m_reader;
    sqlite3* m_readHandle = nullptr;  // the reader's, or for a database in memory the writer's

    std::mutex m_retryMutex;
    std::condition_variable m_retryWake;
    bool m_stopping = false;
    std::thread m_retrier;  // started by Open once the state above exists
};

// Creates the releases, clicks, page_loads and count tables when missing; the counts of a
// database that has events but no count table yet are counted once. Refuses a file whose
// schema is newer than this program knows.
bool CreateServiceTables(sqlite3* db, std::string* error);

}  // namespace velmora::server
