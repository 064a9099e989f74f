#include "store/pgstatsstore.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace velmora::server {

namespace {

// Rows per INSERT of events: 1,000 clicks of four values each.
constexpr std::size_t kEventsPerInsert = 1000;

std::string Placeholders(std::size_t columns, std::size_t rows) {
    std::string text;
    std::size_t n = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        text += r == 0 ? "(" : ",(";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) text += ',';
            text += '$' + std::to_string(n++);
        }
        text += ')';
    }
    return text;
}

// Inserts the events of one kind, kEventsPerInsert rows a statement.
bool InsertEvents(PgConnection& store, const std::vector<const StatsEvent*>& events, bool clicks, std::string* error) {
    for (std::size_t begin = 0; begin < events.size(); begin += kEventsPerInsert) {
        const std::size_t rows = std::min(kEventsPerInsert, events.size() - begin);
        std::vector<PgParam> params;
        for (std::size_t i = begin; i < begin + rows; ++i) {
            const StatsEvent& e = *events[i];
            params.emplace_back(e.pid);
            if (clicks) {
                const bool item = e.kind == StatsEvent::Kind::ItemClick;
                params.push_back(item ? PgParam(std::to_string(e.numIid)) : PgParam());
                params.push_back(item ? PgParam() : PgParam(e.shop));
            }
            params.emplace_back(std::to_string(e.at));
        }
        const std::string sql = clicks ? "INSERT INTO clicks(pid, num_iid, shop, at) VALUES " + Placeholders(4, rows)
                                       : "INSERT INTO page_loads(pid, at) VALUES " + Placeholders(2, rows);
        if (!store.Run(sql.c_str(), params, error)) return false;
    }
    return true;
}

// Claims, in click_requests, the request ids the batch's clicks carry, and keeps of `clicks`
// those without an id and the first of each id that this batch claimed: a copy of a click
// another instance (or an earlier batch) already stored is dropped. The ids are claimed in
// byte order, so that instances claiming overlapping ids at once take their row locks in the
// same order and wait for each other rather than deadlock; the second waits for the first's
// commit and then finds the id taken.
bool KeepFirstCopies(PgConnection& store, std::vector<const StatsEvent*>* clicks, std::string* error) {
    std::vector<std::string_view> ids;
    for (const StatsEvent* e : *clicks) {
        if (!e->requestId.empty()) ids.push_back(e->requestId);
    }
    if (ids.empty()) return true;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    std::set<std::string, std::less<>> claimed;
    for (std::size_t begin = 0; begin < ids.size(); begin += kEventsPerInsert) {
        const std::size_t rows = std::min(kEventsPerInsert, ids.size() - begin);
        const std::vector<PgParam> params(ids.begin() + static_cast<std::ptrdiff_t>(begin),
                                          ids.begin() + static_cast<std::ptrdiff_t>(begin + rows));
        const std::string sql = "INSERT INTO click_requests(request_id) VALUES " + Placeholders(1, rows) +
                                " ON CONFLICT DO NOTHING RETURNING request_id";
        const PgResult result = store.Exec(sql.c_str(), params);
        if (!result.Ok()) {
            if (error) *error = result.Error();
            return false;
        }
        for (int row = 0; row < result.Rows(); ++row) claimed.emplace(result.Text(row, 0));
    }
    std::erase_if(*clicks, [&claimed](const StatsEvent* e) {
        if (e->requestId.empty()) return false;
        const auto first = claimed.find(e->requestId);
        if (first == claimed.end()) return true;
        claimed.erase(first);  // a later copy in this batch is dropped too
        return false;
    });
    return true;
}

}  // namespace

PgStatsStore::~PgStatsStore() { Stop(); }

bool PgStatsStore::Open(const std::string& address, const std::filesystem::path& journal,
                        std::chrono::milliseconds interval, std::string* error) {
    Stop();
    std::optional<StatsJournal::Contents> earlier;
    {
        std::scoped_lock lock(m_writeMutex, m_eventsMutex);
        m_unwritten.clear();
        m_events.clear();
        // First: an instance that would share another's journal is refused before it connects.
        earlier = m_journal.Open(journal, error);
        if (!earlier) return false;
        m_instance = m_journal.InstanceId();
        m_nextSequence = earlier->nextSequence;
        m_unwritten = std::move(earlier->batches);
        m_events = std::move(earlier->unbatched);
    }
    if (!m_writer.Open(address, error) || !m_reader.Open(address, error)) return false;
    // What an earlier run left goes in before the first request is answered, so that the
    // statistics page does not add a batch the store already has to the store's counts.
    Flush();
    {
        std::lock_guard lock(m_runMutex);
        m_stopping = false;
    }
    m_flusher = std::thread([this, interval] { Run(interval); });
    return true;
}

bool PgStatsStore::RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                               std::int64_t at, std::string_view requestId) {
    return Record(StatsEvent::Click(pid, numIid, shop, at, requestId));
}

bool PgStatsStore::RecordLoad(std::string_view pid, std::int64_t at) { return Record(StatsEvent::Load(pid, at)); }

bool PgStatsStore::Record(StatsEvent event) {
    std::lock_guard lock(m_eventsMutex);
    if (m_events.size() >= kMaxWaitingEvents) return false;
    // In the journal before the click is answered: from here on a kill cannot lose it.
    if (!m_journal.Append(event)) return false;
    m_events.push_back(std::move(event));
    return true;
}

bool PgStatsStore::WriteBatch(const StatsBatch& batch, std::string* error) {
    if (!m_writer.EnsureOpen(error)) return false;
    PgTransaction transaction(m_writer);
    if (!transaction.Begin("BEGIN", error)) return false;
    const PgResult claimed =
        m_writer.Exec("INSERT INTO stats_batches(instance, sequence, events) VALUES($1, $2, $3) ON CONFLICT DO NOTHING",
                      {m_instance, std::to_string(batch.sequence), std::to_string(batch.events.size())});
    if (!claimed.Ok()) {
        if (error) *error = claimed.Error();
        return false;
    }
    // Already in: an earlier send committed, only its answer was lost.
    if (claimed.Affected() == 0) return true;

    std::vector<const StatsEvent*> clicks;
    std::vector<const StatsEvent*> loads;
    for (const StatsEvent& e : batch.events) (e.kind == StatsEvent::Kind::Load ? loads : clicks).push_back(&e);
    if (!KeepFirstCopies(m_writer, &clicks, error)) return false;
    std::map<std::string, std::array<std::int64_t, 3>> counts;  // loads, item clicks, shop clicks
    for (const auto* events : {&loads, &clicks}) {
        for (const StatsEvent* e : *events) {
            ++counts[e->pid][e->kind == StatsEvent::Kind::Load ? 0 : e->kind == StatsEvent::Kind::ItemClick ? 1 : 2];
        }
    }
    if (!InsertEvents(m_writer, clicks, true, error) || !InsertEvents(m_writer, loads, false, error)) return false;
    for (const auto& [pid, c] : counts) {
        if (!m_writer.Run("INSERT INTO publisher_counts(pid, loads, item_clicks, shop_clicks) VALUES($1, $2, $3, $4)"
                          " ON CONFLICT(pid) DO UPDATE SET loads = publisher_counts.loads + excluded.loads,"
                          " item_clicks = publisher_counts.item_clicks + excluded.item_clicks,"
                          " shop_clicks = publisher_counts.shop_clicks + excluded.shop_clicks",
                          {pid, std::to_string(c[0]), std::to_string(c[1]), std::to_string(c[2])}, error)) {
            return false;
        }
    }
    return transaction.Commit(error);
}

bool PgStatsStore::Flush() {
    std::lock_guard lock(m_writeMutex);
    ForgetOldRequestIds();
    // Batches formed before (by an earlier run, or sent when the store did not answer) go
    // first, then what was recorded since, as long as the store takes them.
    if (!WriteUnwritten()) return false;
    {
        std::lock_guard take(m_eventsMutex);
        if (m_events.empty()) return true;
        // Closed in the journal before it is sent: a restart must send these events under
        // this key and no other. A journal that could not take a line is written anew.
        if (!m_journal.CloseBatch(m_nextSequence) &&
            !(m_journal.Rewrite(m_nextSequence, {}, m_events) && m_journal.CloseBatch(m_nextSequence))) {
            return false;
        }
        m_unwritten.push_back({m_nextSequence++, std::move(m_events)});
        m_events.clear();
    }
    if (!WriteUnwritten()) return false;
    std::lock_guard take(m_eventsMutex);
    return m_events.empty();
}

bool PgStatsStore::WriteUnwritten() {
    std::size_t written = 0;
    std::string error;
    while (written < m_unwritten.size() && WriteBatch(m_unwritten[written], &error)) ++written;
    if (written > 0) {
        m_unwritten.erase(m_unwritten.begin(), m_unwritten.begin() + static_cast<std::ptrdiff_t>(written));
        DropWrittenFromJournal();
    }
    return m_unwritten.empty();
}

void PgStatsStore::ForgetOldRequestIds() {
    const auto now = std::chrono::steady_clock::now();
    if (m_lastForgotten && now - *m_lastForgotten < std::chrono::minutes(1)) return;
    // The store's own clock, the one that stamped the rows, whatever the instances' clocks say.
    // Failing is harmless: the rows wait for the next minute.
    const std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRequestIdsKept).count());
    if (m_writer.EnsureOpen(nullptr) &&
        m_writer.Run("DELETE FROM click_requests WHERE seen_at < now() - make_interval(secs => $1)", {seconds},
                     nullptr)) {
        m_lastForgotten = now;
    }
}

void PgStatsStore::DropWrittenFromJournal() {
    std::lock_guard lock(m_eventsMutex);
    // When this fails the old journal stays, longer but right: a restart sends its written
    // batches again and the store drops them.
    m_journal.Rewrite(m_nextSequence, m_unwritten, m_events);
}

void PgStatsStore::Stop() {
    {
        std::lock_guard lock(m_runMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_flusher.joinable()) {
        m_flusher.join();
        // What came in since the last batch; what the store cannot take now waits in the
        // journal for the next start.
        for (int attempt = 0; attempt < 3 && !Flush(); ++attempt) {
        }
    }
}

void PgStatsStore::Run(std::chrono::milliseconds interval) {
    std::unique_lock lock(m_runMutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, interval, [this] { return m_stopping; });
        if (m_stopping) break;
        lock.unlock();
        Flush();
        lock.lock();
    }
}

std::optional<ReleaseRecord> PgStatsStore::LatestRelease() {
    std::lock_guard lock(m_readMutex);
    if (!m_reader.EnsureOpen(nullptr)) return std::nullopt;
    const PgResult result = m_reader.Exec(
        "SELECT version, package_name, file_name FROM releases ORDER BY published_at DESC, id DESC LIMIT 1");
    if (!result.Ok() || result.Rows() == 0) return std::nullopt;
    return ReleaseRecord{std::string(result.Text(0, 0)), std::string(result.Text(0, 1)),
                         std::string(result.Text(0, 2))};
}

StatsSummary PgStatsStore::Summary() {
    // What this instance recorded but has not written yet counts too, so that the page it
    // serves includes its own load and the clicks it has redirected, as the SQLite store's
    // page does. The write lock is held throughout: a batch committed between the two reads
    // would be counted twice.
    std::lock_guard writing(m_writeMutex);
    std::map<std::string, std::array<std::int64_t, 3>> counts;  // by pid as bytes: loads, item clicks, shop clicks
    const auto add = [&counts](const std::vector<StatsEvent>& events) {
        for (const StatsEvent& e : events) {
            ++counts[e.pid][e.kind == StatsEvent::Kind::Load ? 0 : e.kind == StatsEvent::Kind::ItemClick ? 1 : 2];
        }
    };
    for (const StatsBatch& batch : m_unwritten) add(batch.events);
    {
        std::lock_guard lock(m_eventsMutex);
        add(m_events);
    }
    StatsSummary summary;
    {
        std::lock_guard lock(m_readMutex);
        if (m_reader.EnsureOpen(nullptr)) {
            // Byte order, as SQLite sorts, whatever the database's collation.
            const PgResult result = m_reader.Exec(
                "SELECT pid, loads, item_clicks, shop_clicks FROM publisher_counts ORDER BY pid COLLATE \"C\"");
            for (int row = 0; result.Ok() && row < result.Rows(); ++row) {
                auto& c = counts[std::string(result.Text(row, 0))];
                c[0] += result.Int(row, 1);
                c[1] += result.Int(row, 2);
                c[2] += result.Int(row, 3);
            }
        }
    }
    for (const auto& [pid, c] : counts) {
        summary.totalLoads += c[0];
        summary.totalClicks += c[1] + c[2];
        // Loads without a publisher count in the total only.
        if (!pid.empty()) summary.publishers.push_back(PublisherCounts{pid, c[0], c[1], c[2]});
    }
    return summary;
}

}  // namespace velmora::server
