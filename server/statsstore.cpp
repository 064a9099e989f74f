/*
 * Keeps the service's releases, clicks and page loads in SQLite tables through one connection,
 * m_db, which every method uses while holding m_mutex. Open has to come first: it opens the file,
 * puts it in WAL mode and creates the tables. Whenever the connection has no handle, each method
 * returns failure or an empty result. The record methods insert one row per call, and Summary
 * counts the rows per publisher each time it is called.
 */
#include "statsstore.h"

#include <sqlite3.h>

#include <map>

namespace velmora::server {

using catalogue::Statement;

bool CreateServiceTables(sqlite3* db, std::string* error) {
    // Every statement is IF NOT EXISTS, so running this on every Open is harmless on a database
    // that already has the tables.
    static constexpr const char* kSchema =
        "CREATE TABLE IF NOT EXISTS releases("
        " id INTEGER PRIMARY KEY,"
        " version TEXT NOT NULL,"
        " package_name TEXT NOT NULL,"
        " file_name TEXT NOT NULL,"
        " published_at INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS clicks("
        " id INTEGER PRIMARY KEY,"
        " pid TEXT NOT NULL,"
        " num_iid INTEGER,"
        " shop TEXT,"
        " at INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS clicks_by_pid ON clicks(pid);"
        "CREATE TABLE IF NOT EXISTS page_loads("
        " id INTEGER PRIMARY KEY,"
        " pid TEXT NOT NULL DEFAULT '',"
        " at INTEGER NOT NULL);";
    char* message = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        // sqlite3_exec may leave `message` null, and the text after the colon is then empty.
        if (error) *error = std::string("cannot create the service tables: ") + (message ? message : "");
        sqlite3_free(message);
        return false;
    }
    return true;
}

StatsStore::~StatsStore() = default;

bool StatsStore::Open(const std::string& path, std::string* error) {
    std::lock_guard lock(m_mutex);
    // Opening again replaces the database: the former connection is closed, not left behind.
    if (!m_db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, error)) return false;
    sqlite3_busy_timeout(m_db.Get(), 2000);
    // WAL lets a `publish` from another process write while the service keeps reading.
    m_db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr);
    return CreateServiceTables(m_db.Get(), error);
}

// A statement is prepared on each call rather than kept. It is finalized when `st` goes out of
// scope, still under the lock.
bool StatsStore::RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                             std::int64_t at) {
    std::lock_guard lock(m_mutex);
    Statement st;
    if (!m_db.Get() ||
        !st.Prepare(m_db.Get(), "INSERT INTO clicks(pid, num_iid, shop, at) VALUES(?, ?, ?, ?)", nullptr))
        return false;
    st.BindText(1, pid);
    // A click with a numIid stores it, and one without stores NULL. Summary later counts a NULL
    // num_iid as a shop click.
    if (numIid) {
        st.BindInt(2, *numIid);
    } else {
        st.BindNull(2);
    }
    // An empty shop is stored as NULL, not as ''.
    if (shop.empty()) {
        st.BindNull(3);
    } else {
        st.BindText(3, shop);
    }
    st.BindInt(4, at);
    return st.Step() == SQLITE_DONE;
}

bool StatsStore::RecordLoad(std::string_view pid, std::int64_t at) {
    std::lock_guard lock(m_mutex);
    Statement st;
    if (!m_db.Get() || !st.Prepare(m_db.Get(), "INSERT INTO page_loads(pid, at) VALUES(?, ?)", nullptr)) return false;
    st.BindText(1, pid);
    st.BindInt(2, at);
    return st.Step() == SQLITE_DONE;
}

std::optional<ReleaseRecord> StatsStore::LatestRelease() {
    std::lock_guard lock(m_mutex);
    Statement st;
    // A table with no release returns nullopt, the same as a failed query. If published_at ties
    // (it defaults to 0), the row inserted last wins.
    if (!m_db.Get() ||
        !st.Prepare(m_db.Get(),
                    "SELECT version, package_name, file_name FROM releases ORDER BY published_at DESC, id DESC LIMIT 1",
                    nullptr) ||
        st.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return ReleaseRecord{st.ColumnText(0), st.ColumnText(1), st.ColumnText(2)};
}

StatsSummary StatsStore::Summary() {
    std::lock_guard lock(m_mutex);
    StatsSummary summary;
    if (!m_db.Get()) return summary;
    // The std::map gives the publishers in pid order and merges the loads and clicks of one pid
    // into one entry.
    std::map<std::string, PublisherCounts> byPid;
    {
        Statement st;
        const bool ok = st.Prepare(m_db.Get(), "SELECT pid, COUNT(*) FROM page_loads GROUP BY pid", nullptr);
        while (ok && st.Step() == SQLITE_ROW) {
            const std::string pid = st.ColumnText(0);
            const std::int64_t count = st.ColumnInt(1);
            summary.totalLoads += count;
            // Loads with an empty pid count in totalLoads only. For example, loads for "a", "a"
            // and "" give totalLoads 3 and one entry a with 2 loads.
            if (!pid.empty()) byPid[pid].loads = count;
        }
    }
    {
        Statement st;
        const bool ok = st.Prepare(
            m_db.Get(), "SELECT pid, SUM(num_iid IS NOT NULL), SUM(num_iid IS NULL) FROM clicks GROUP BY pid", nullptr);
        while (ok && st.Step() == SQLITE_ROW) {
            // A pid seen only among clicks gets a new entry with loads 0.
            PublisherCounts& counts = byPid[st.ColumnText(0)];
            // In SQLite, `num_iid IS NOT NULL` is 0 or 1, so the two SUMs split each publisher's
            // clicks into item clicks and shop clicks.
            counts.itemClicks = st.ColumnInt(1);
            counts.shopClicks = st.ColumnInt(2);
            summary.totalClicks += counts.itemClicks + counts.shopClicks;
        }
    }
    for (auto& [pid, counts] : byPid) {
        counts.pid = pid;
        summary.publishers.push_back(counts);
    }
    return summary;
}

}  // namespace velmora::server
