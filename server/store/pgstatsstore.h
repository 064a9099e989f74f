#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stats/pendingevents.h"
#include "stats/statistics.h"
#include "store/pgconnection.h"

namespace velmora::server {

// The statistics in a PostgreSQL store that several instances share.
//
// Events are gathered in memory and written about once a second as one batch, in one
// transaction with a row keyed by this instance's id and the batch's sequence number
// (inserted with ON CONFLICT DO NOTHING). A batch whose commit went unanswered is sent
// again under the same key, so it is counted once however often it is sent; an instance
// killed mid-batch loses at most the events gathered since its last write. While the store
// cannot be reached events wait in memory, up to kMaxWaitingEvents; past that a click is
// refused (503) rather than redirected unrecorded.
class PgStatsStore final : public Statistics {
public:
    static constexpr std::size_t kMaxWaitingEvents = 1'000'000;

    PgStatsStore() = default;
    ~PgStatsStore() override;
    PgStatsStore(const PgStatsStore&) = delete;
    PgStatsStore& operator=(const PgStatsStore&) = delete;

    // Connects (the schema must be in place) and starts writing a batch every `interval`.
    bool Open(const std::string& address, std::chrono::milliseconds interval, std::string* error);

    bool RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                     std::int64_t at) override;
    bool RecordLoad(std::string_view pid, std::int64_t at) override;
    std::optional<ReleaseRecord> LatestRelease() override;
    StatsSummary Summary() override;

    // Writes what was recorded so far now; true when nothing is left unwritten.
    bool Flush();

    const std::string& InstanceId() const { return m_instance; }

private:
    struct Batch {
        std::int64_t sequence = 0;
        std::vector<StatsEvent> events;
    };
    bool Record(StatsEvent event);
    bool WriteBatch(const Batch& batch, std::string* error);
    void Stop();
    void Run(std::chrono::milliseconds interval);

    std::mutex m_eventsMutex;
    std::vector<StatsEvent> m_events;  // recorded, not yet in a batch

    std::mutex m_writeMutex;
    PgConnection m_writer;
    std::string m_instance;
    std::int64_t m_nextSequence = 1;
    std::optional<Batch> m_unwritten;  // sent again, under its key, until it is in

    std::mutex m_readMutex;
    PgConnection m_reader;

    std::mutex m_runMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_flusher;
};

}  // namespace velmora::server
