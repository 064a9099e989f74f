#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stats/statistics.h"
#include "stats/statsjournal.h"
#include "store/pgconnection.h"

namespace velmora::server {

// The statistics in a PostgreSQL store that several instances share.
//
// Events are gathered in memory and written about once a second as one batch, in one
// transaction with a row keyed by this instance's id and the batch's sequence number
// (inserted with ON CONFLICT DO NOTHING). A batch whose commit went unanswered is sent again
// under the same key, so it is counted once however often it is sent.
//
// Each event also goes into the instance's journal (StatsJournal) before it is acknowledged,
// and each batch is closed there before it is sent; the id comes from the journal too. An
// instance killed before its batch was in is started again on the same journal, sends the
// batches it had formed under their keys (the store drops those it already has) and the
// events after them as new batches: killed or not, every acknowledged click is counted once.
// While the store cannot be reached events wait in memory and in the journal, up to
// kMaxWaitingEvents; past that a click is refused (503) rather than redirected unrecorded.
//
// A balancer may send a click that reached an instance again, to another instance, when the
// first died or did not answer in time. A click that carries the balancer's request id is
// counted only if no batch stored that id before (click_requests, claimed in the batch's
// transaction), so the copies count once, whether they come from two instances or from an
// instance's journal after a restart. The ids are kept for kRequestIdsKept after they were
// first stored: a copy that arrives later than that counts again.
class PgStatsStore final : public Statistics {
public:
    static constexpr std::size_t kMaxWaitingEvents = 1'000'000;
    static constexpr std::chrono::hours kRequestIdsKept{1};

    PgStatsStore() = default;
    ~PgStatsStore() override;
    PgStatsStore(const PgStatsStore&) = delete;
    PgStatsStore& operator=(const PgStatsStore&) = delete;

    // Takes the journal at `journal` (see StatsJournal: refused while another process holds
    // it), connects (the schema must be in place), sends what the journal holds from an
    // earlier run, and starts writing a batch every `interval`.
    bool Open(const std::string& address, const std::filesystem::path& journal, std::chrono::milliseconds interval,
              std::string* error);

    bool RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop, std::int64_t at,
                     std::string_view requestId) override;
    bool RecordLoad(std::string_view pid, std::int64_t at) override;
    std::optional<ReleaseRecord> LatestRelease() override;
    StatsSummary Summary() override;

    // Writes what was recorded so far now; true when nothing is left unwritten.
    bool Flush();

    const std::string& InstanceId() const { return m_instance; }

private:
    bool Record(StatsEvent event);
    bool WriteBatch(const StatsBatch& batch, std::string* error);
    // Under m_writeMutex: sends the batches formed so far, in order; true when all are in.
    bool WriteUnwritten();
    // Under m_writeMutex: the journal without the batches the store has.
    void DropWrittenFromJournal();
    // Under m_writeMutex: at most once a minute, forgets the request ids stored longer ago
    // than kRequestIdsKept, so that the table holds about an hour of clicks.
    void ForgetOldRequestIds();
    void Stop();
    void Run(std::chrono::milliseconds interval);

    // Taken after m_writeMutex when both are held.
    std::mutex m_eventsMutex;
    std::vector<StatsEvent> m_events;  // recorded, not yet in a batch
    StatsJournal m_journal;            // written under m_eventsMutex

    std::mutex m_writeMutex;
    PgConnection m_writer;
    std::string m_instance;
    std::int64_t m_nextSequence = 1;
    std::vector<StatsBatch> m_unwritten;  // in order, each sent again under its key until it is in
    std::optional<std::chrono::steady_clock::time_point> m_lastForgotten;

    std::mutex m_readMutex;
    PgConnection m_reader;

    std::mutex m_runMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_flusher;
};

}  // namespace velmora::server
