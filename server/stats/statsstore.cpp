#include "stats/statsstore.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "catalogue/schemadescription.h"

namespace velmora::server {

using catalogue::DescribeError;
using catalogue::Statement;
using catalogue::Transaction;

namespace {

// How long an event waits for the write lock before it goes to the pending file: enough for
// a `publish` or a checkpoint, short for a click that waits on an import.
constexpr int kRecordWaitMs = 200;
// How often the pending events are offered to the database again.
constexpr std::chrono::milliseconds kRetryInterval{250};
// How long a stop waits for the write lock to store what is pending; the rest waits in the
// file for the next start.
constexpr std::chrono::milliseconds kStopWait{1000};

// For a database whose events were recorded before the counts were kept.
constexpr const char* kCountRecordedEvents =
    "INSERT INTO publisher_counts(pid, loads) SELECT pid, COUNT(*) FROM page_loads GROUP BY pid;"
    "INSERT INTO publisher_counts(pid, item_clicks, shop_clicks)"
    " SELECT pid, SUM(num_iid IS NOT NULL), SUM(num_iid IS NULL) FROM clicks WHERE true GROUP BY pid"
    " ON CONFLICT(pid) DO UPDATE SET item_clicks = excluded.item_clicks, shop_clicks = excluded.shop_clicks;";

bool TableExists(sqlite3* db, const char* name) {
    Statement st;
    if (!st.Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", nullptr)) return false;
    st.BindText(1, name);
    return st.Step() == SQLITE_ROW;
}

bool Exec(sqlite3* db, const char* sql, const char* what, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = std::string(what) + ": " + (message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace

bool CreateServiceTables(sqlite3* db, std::string* error) {
    if (!catalogue::SchemaVersionIsKnown(db, error)) return false;
    // Nothing to create needs no write lock: the service starts while an import writes.
    {
        Statement st;
        if (st.Prepare(db,
                       "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('releases', 'clicks', 'clicks_by_pid',"
                       " 'page_loads', 'publisher_counts', 'pending_stored')",
                       nullptr) &&
            st.Step() == SQLITE_ROW && st.ColumnInt(0) == 6) {
            return true;
        }
    }
    // In a transaction of its own unless the caller is in one, so that a second process
    // creating the tables at the same moment cannot count the recorded events twice.
    Transaction transaction;
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own && !transaction.Begin(db)) {
        if (error) *error = DescribeError(db, "cannot create the service tables");
        return false;
    }
    const bool counted = TableExists(db, "publisher_counts");
    if (!Exec(db, catalogue::SqliteSchemaSql(catalogue::TableGroup::Service).c_str(),
              "cannot create the service tables", error))
        return false;
    if (!counted && !Exec(db, kCountRecordedEvents, "cannot count the recorded events", error)) return false;
    if (own && !transaction.Commit()) {
        if (error) *error = DescribeError(db, "cannot create the service tables");
        return false;
    }
    return true;
}

// The writing connection with its statements (finalized before it closes: declared after
// it), and the file of events it could not take yet.
struct StatsStore::Writer {
    explicit Writer(const std::string& path)
        : pending(path + ".pending-events"), inMemory(path.empty() || path == ":memory:") {}

    bool Prepare(std::string* error) {
        sqlite3* const handle = db.Get();
        return insertLoad.Prepare(handle, "INSERT INTO page_loads(pid, at) VALUES(?, ?)", error) &&
               insertClick.Prepare(handle, "INSERT INTO clicks(pid, num_iid, shop, at) VALUES(?, ?, ?, ?)", error) &&
               addCounts.Prepare(handle,
                                 "INSERT INTO publisher_counts(pid, loads, item_clicks, shop_clicks)"
                                 " VALUES(?1, ?2, ?3, ?4) ON CONFLICT(pid) DO UPDATE SET"
                                 " loads = loads + excluded.loads, item_clicks = item_clicks + excluded.item_clicks,"
                                 " shop_clicks = shop_clicks + excluded.shop_clicks",
                                 error) &&
               storedOf.Prepare(handle, "SELECT bytes FROM pending_stored WHERE token = ?", error) &&
               markStored.Prepare(handle,
                                  "INSERT INTO pending_stored(token, bytes) VALUES(?, ?)"
                                  " ON CONFLICT(token) DO UPDATE SET bytes = excluded.bytes",
                                  error) &&
               forgetOthers.Prepare(handle, "DELETE FROM pending_stored WHERE token <> ?", error);
    }

    // Inside a transaction: the event's row and its publisher's counts.
    bool Store(const StatsEvent& event) {
        using Kind = StatsEvent::Kind;
        Statement& insert = event.kind == Kind::Load ? insertLoad : insertClick;
        insert.Reset();
        insert.BindText(1, event.pid);
        if (event.kind == Kind::Load) {
            insert.BindInt(2, event.at);
        } else {
            if (event.kind == Kind::ItemClick) {
                insert.BindInt(2, event.numIid);
                insert.BindNull(3);
            } else {
                insert.BindNull(2);
                insert.BindText(3, event.shop);
            }
            insert.BindInt(4, event.at);
        }
        addCounts.Reset();
        addCounts.BindText(1, event.pid);
        addCounts.BindInt(2, event.kind == Kind::Load ? 1 : 0);
        addCounts.BindInt(3, event.kind == Kind::ItemClick ? 1 : 0);
        addCounts.BindInt(4, event.kind == Kind::ShopClick ? 1 : 0);
        return insert.Step() == SQLITE_DONE && addCounts.Step() == SQLITE_DONE;
    }

    // Inside a transaction: how many bytes of the pending file `token` are stored already.
    std::int64_t StoredBytes(const std::string& token) {
        storedOf.Reset();
        storedOf.BindText(1, token);
        const std::int64_t bytes = storedOf.Step() == SQLITE_ROW ? storedOf.ColumnInt(0) : 0;
        storedOf.Reset();
        return bytes;
    }

    bool MarkStored(const std::string& token, std::uint64_t bytes) {
        forgetOthers.Reset();
        forgetOthers.BindText(1, token);
        markStored.Reset();
        markStored.BindText(1, token);
        markStored.BindInt(2, static_cast<std::int64_t>(bytes));
        return forgetOthers.Step() == SQLITE_DONE && markStored.Step() == SQLITE_DONE;
    }

    catalogue::Database db;
    Statement insertLoad;
    Statement insertClick;
    Statement addCounts;
    Statement storedOf;
    Statement markStored;
    Statement forgetOthers;
    PendingEvents pending;
    // A database in memory has no other writer to wait for, nor a place beside it for a file.
    const bool inMemory;
    bool pendingInFile = false;
};

StatsStore::StatsStore() = default;

StatsStore::~StatsStore() { Close(); }

void StatsStore::Close() {
    {
        std::lock_guard lock(m_retryMutex);
        m_stopping = true;
    }
    m_retryWake.notify_all();
    if (m_retrier.joinable()) m_retrier.join();
    StorePending(kStopWait);
    {
        // First: the last connection to close removes the WAL file, which a read-only one
        // cannot do.
        std::lock_guard lock(m_readMutex);
        m_readHandle = nullptr;
        m_reader.Close();
    }
    std::lock_guard lock(m_writeMutex);
    m_writer.reset();
}

bool StatsStore::Open(const std::string& path, std::string* error) {
    // Opening again replaces the database: the former connections are closed, not left behind.
    Close();
    auto writer = std::make_unique<Writer>(path);
    if (!writer->db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, error)) {
        return false;
    }
    sqlite3_busy_timeout(writer->db.Get(), 2000);
    // WAL lets readers go on while a write does, and a `publish` or an import from another
    // process write while the service keeps reading.
    writer->db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr);
    if (!CreateServiceTables(writer->db.Get(), error) || !writer->Prepare(error)) return false;
    writer->pendingInFile = !writer->inMemory && writer->pending.Exists();
    {
        std::lock_guard lock(m_readMutex);
        if (writer->inMemory) {
            // Another connection would open another, empty database.
            m_readHandle = writer->db.Get();
        } else {
            if (!m_reader.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, error)) return false;
            sqlite3_busy_timeout(m_reader.Get(), 2000);
            m_readHandle = m_reader.Get();
        }
    }
    {
        std::lock_guard lock(m_writeMutex);
        m_writer = std::move(writer);
    }
    m_stopping = false;
    m_retrier = std::thread([this] { RetryPending(); });
    return true;
}

// One instance writes this file and stores each click once, before it is answered: no copy of
// a click reaches another store, so there is nothing to tell apart by request id.
bool StatsStore::RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                             std::int64_t at, std::string_view /*requestId*/) {
    return Record(StatsEvent::Click(pid, numIid, shop, at));
}

bool StatsStore::RecordLoad(std::string_view pid, std::int64_t at) { return Record(StatsEvent::Load(pid, at)); }

bool StatsStore::Record(const StatsEvent& event) {
    std::lock_guard lock(m_writeMutex);
    if (!m_writer) return false;
    Writer& writer = *m_writer;
    // Once one event waits in the file, later ones queue behind it rather than each waiting
    // for the lock in turn.
    if (!writer.pendingInFile) {
        sqlite3_busy_timeout(writer.db.Get(), kRecordWaitMs);
        Transaction transaction;
        if (transaction.Begin(writer.db.Get()) && writer.Store(event) && transaction.Commit()) return true;
    }
    if (writer.inMemory || !writer.pending.Append(event)) return false;
    writer.pendingInFile = true;
    return true;
}

bool StatsStore::StorePending(std::chrono::milliseconds wait) {
    std::lock_guard lock(m_writeMutex);
    if (!m_writer) return false;
    Writer& writer = *m_writer;
    if (!writer.pendingInFile) return true;
    sqlite3_busy_timeout(writer.db.Get(), static_cast<int>(wait.count()));
    // The file is read only once the write lock is held: while an import holds it, a retry
    // costs one refused BEGIN, however many events wait.
    Transaction transaction;
    if (!transaction.Begin(writer.db.Get())) return false;
    const auto contents = writer.pending.Read();
    if (!contents) {
        // Not a file this store wrote, or one past all bounds: it is kept for a person to
        // look at, and recording goes on.
        writer.pending.SetAside();
        writer.pendingInFile = false;
        return true;
    }
    const std::int64_t stored = writer.StoredBytes(contents->token);
    for (const auto& [event, end] : contents->events) {
        if (static_cast<std::int64_t>(end) > stored && !writer.Store(event)) return false;
    }
    if (!writer.MarkStored(contents->token, contents->size) || !transaction.Commit()) return false;
    writer.pending.Remove();
    writer.pendingInFile = false;
    return true;
}

void StatsStore::RetryPending() {
    std::unique_lock lock(m_retryMutex);
    while (!m_stopping) {
        m_retryWake.wait_for(lock, kRetryInterval);
        if (m_stopping) break;
        lock.unlock();
        StorePending();
        lock.lock();
    }
}

std::optional<ReleaseRecord> StatsStore::LatestRelease() {
    std::lock_guard lock(m_readMutex);
    Statement st;
    if (!m_readHandle ||
        !st.Prepare(m_readHandle,
                    "SELECT version, package_name, file_name FROM releases ORDER BY published_at DESC, id DESC LIMIT 1",
                    nullptr) ||
        st.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReleaseRecord{st.ColumnText(0), st.ColumnText(1), st.ColumnText(2)};
}

StatsSummary StatsStore::Summary() {
    std::lock_guard lock(m_readMutex);
    StatsSummary summary;
    Statement st;
    if (!m_readHandle ||
        !st.Prepare(m_readHandle, "SELECT pid, loads, item_clicks, shop_clicks FROM publisher_counts ORDER BY pid",
                    nullptr)) {
        return summary;
    }
    while (st.Step() == SQLITE_ROW) {
        PublisherCounts counts{st.ColumnText(0), st.ColumnInt(1), st.ColumnInt(2), st.ColumnInt(3)};
        summary.totalLoads += counts.loads;
        summary.totalClicks += counts.itemClicks + counts.shopClicks;
        // Loads without a publisher count in the total only.
        if (!counts.pid.empty()) summary.publishers.push_back(std::move(counts));
    }
    return summary;
}

}  // namespace velmora::server
