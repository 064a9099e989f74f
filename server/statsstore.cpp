#include "statsstore.h"

#include <sqlite3.h>

#include <map>

namespace velmora::server {

namespace {

struct Statement final {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string ColumnString(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

}  // namespace

bool CreateServiceTables(sqlite3* db, std::string* error) {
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
        if (error) *error = std::string("cannot create the service tables: ") + (message ? message : "");
        sqlite3_free(message);
        return false;
    }
    return true;
}

StatsStore::~StatsStore() { sqlite3_close(m_db); }

bool StatsStore::Open(const std::string& path, std::string* error) {
    std::lock_guard lock(m_mutex);
    // Opening again replaces the database: the former connection is closed, not left behind.
    sqlite3_close(m_db);
    m_db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        if (error) *error = "cannot open " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    // WAL lets a `publish` from another process write while the service keeps reading.
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    return CreateServiceTables(m_db, error);
}

bool StatsStore::RecordClick(std::string_view pid, std::optional<std::int64_t> numIid, std::string_view shop,
                             std::int64_t at) {
    std::lock_guard lock(m_mutex);
    if (!m_db) return false;
    Statement st(m_db, "INSERT INTO clicks(pid, num_iid, shop, at) VALUES(?, ?, ?, ?)");
    if (!st.stmt) return false;
    sqlite3_bind_text(st.stmt, 1, pid.data(), static_cast<int>(pid.size()), SQLITE_TRANSIENT);
    if (numIid) {
        sqlite3_bind_int64(st.stmt, 2, *numIid);
    } else {
        sqlite3_bind_null(st.stmt, 2);
    }
    if (shop.empty()) {
        sqlite3_bind_null(st.stmt, 3);
    } else {
        sqlite3_bind_text(st.stmt, 3, shop.data(), static_cast<int>(shop.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_int64(st.stmt, 4, at);
    return sqlite3_step(st.stmt) == SQLITE_DONE;
}

bool StatsStore::RecordLoad(std::string_view pid, std::int64_t at) {
    std::lock_guard lock(m_mutex);
    if (!m_db) return false;
    Statement st(m_db, "INSERT INTO page_loads(pid, at) VALUES(?, ?)");
    if (!st.stmt) return false;
    sqlite3_bind_text(st.stmt, 1, pid.data(), static_cast<int>(pid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.stmt, 2, at);
    return sqlite3_step(st.stmt) == SQLITE_DONE;
}

std::optional<ReleaseRecord> StatsStore::LatestRelease() {
    std::lock_guard lock(m_mutex);
    if (!m_db) return std::nullopt;
    Statement st(m_db,
                 "SELECT version, package_name, file_name FROM releases ORDER BY published_at DESC, id DESC LIMIT 1");
    if (!st.stmt || sqlite3_step(st.stmt) != SQLITE_ROW) return std::nullopt;
    return ReleaseRecord{ColumnString(st.stmt, 0), ColumnString(st.stmt, 1), ColumnString(st.stmt, 2)};
}

StatsSummary StatsStore::Summary() {
    std::lock_guard lock(m_mutex);
    StatsSummary summary;
    if (!m_db) return summary;
    std::map<std::string, PublisherCounts> byPid;
    {
        Statement st(m_db, "SELECT pid, COUNT(*) FROM page_loads GROUP BY pid");
        while (st.stmt && sqlite3_step(st.stmt) == SQLITE_ROW) {
            const std::string pid = ColumnString(st.stmt, 0);
            const std::int64_t count = sqlite3_column_int64(st.stmt, 1);
            summary.totalLoads += count;
            if (!pid.empty()) byPid[pid].loads = count;
        }
    }
    {
        Statement st(m_db, "SELECT pid, SUM(num_iid IS NOT NULL), SUM(num_iid IS NULL) FROM clicks GROUP BY pid");
        while (st.stmt && sqlite3_step(st.stmt) == SQLITE_ROW) {
            PublisherCounts& counts = byPid[ColumnString(st.stmt, 0)];
            counts.itemClicks = sqlite3_column_int64(st.stmt, 1);
            counts.shopClicks = sqlite3_column_int64(st.stmt, 2);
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
