#include "userdata/database.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "userdata/datafolder.h"

namespace velmora::userdata::detail {

namespace {

// Marks the file as ours in its header, so that a wrong --db never turns another program's
// database into a selection list ("VlmR").
constexpr std::int64_t kApplicationId = 0x566C6D52;
// The newest layout this program knows. A file of a newer one is refused, not read: an older
// program could not tell what it would lose by writing to it.
constexpr std::int64_t kSchemaVersion = 1;
// How long one window waits for another's change before it gives up with Busy. Changes are
// single small transactions, so the wait only runs out when something holds the file.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE picks (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,  -- the order of adding; AUTOINCREMENT never reuses one
    item_key TEXT NOT NULL UNIQUE,
    added_at INTEGER NOT NULL,              -- seconds since 1970 UTC
    query TEXT NOT NULL,
    nick TEXT NOT NULL,
    title TEXT NOT NULL,
    price TEXT NOT NULL,
    total_results TEXT NOT NULL,
    pic_url TEXT NOT NULL,
    num_iid TEXT NOT NULL,
    click_url TEXT NOT NULL,
    commission TEXT NOT NULL,
    commission_num TEXT NOT NULL,
    commission_rate TEXT NOT NULL,
    commission_volume TEXT NOT NULL,
    shop_click_url TEXT NOT NULL,
    seller_credit_score TEXT NOT NULL,
    item_location TEXT NOT NULL,
    volume TEXT NOT NULL
);
CREATE TABLE keyword_history (
    keyword TEXT PRIMARY KEY,
    used INTEGER NOT NULL  -- larger is more recent
);
)sql";

bool IsNoRoom(int systemErrno) { return systemErrno == ENOSPC || systemErrno == EDQUOT || systemErrno == EFBIG; }

// What the header and the schema say about a file.
struct FileIdentity {
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;  // tables, indexes, views and triggers
};

Result<std::string> ReadText(const Database& db, const char* sql, std::string_view doing) {
    auto stmt = Statement::Prepare(db, sql);
    if (!stmt) return stmt.error();
    const int rc = stmt->Step();
    if (rc != SQLITE_ROW) return db.ErrorFor(rc, doing);
    return stmt->ColumnText(0);
}

Result<FileIdentity> ReadIdentity(const Database& db) {
    // One statement, so one read transaction: read one by one, the marks could come from before
    // and the tables from after another window created the file, which would look foreign.
    auto stmt = Statement::Prepare(db,
                                   "SELECT (SELECT application_id FROM pragma_application_id), "
                                   "(SELECT user_version FROM pragma_user_version), "
                                   "(SELECT count(*) FROM sqlite_schema)");
    if (!stmt) return stmt.error();
    const int rc = stmt->Step();
    if (rc != SQLITE_ROW) return db.ErrorFor(rc, "cannot read");
    return FileIdentity{stmt->ColumnInt(0), stmt->ColumnInt(1), stmt->ColumnInt(2)};
}

// Switching a file to write-ahead logging needs it alone for a moment, and SQLite answers
// "busy" at once instead of waiting when another connection holds it, as happens when several
// windows open a new file together. So the switch is retried for as long as a write would wait.
Result<std::string> SwitchToWriteAheadLog(const Database& db) {
    constexpr int kPauseMs = 10;
    for (int waited = 0;; waited += kPauseMs) {
        auto mode = ReadText(db, "PRAGMA journal_mode=WAL", "cannot set up");
        if (mode || mode.error().kind != ErrorKind::Busy || waited >= kBusyTimeoutMs) return mode;
        sqlite3_sleep(kPauseMs);
    }
}

// Whether the file may be used; an empty new file may (it gets the schema).
Status CheckIdentity(const FileIdentity& identity, const std::filesystem::path& file) {
    if (identity.applicationId == kApplicationId) {
        if (identity.version > kSchemaVersion) {
            return Error{ErrorKind::NewerVersion, file.string() +
                                                      " was written by a newer version of Velmora (layout " +
                                                      std::to_string(identity.version) + ", this one knows " +
                                                      std::to_string(kSchemaVersion) + ")"};
        }
        return {};
    }
    if (identity.applicationId == 0 && identity.objects == 0) return {};
    return Error{ErrorKind::NotOurs, file.string() + " is not a Velmora selection list"};
}

}  // namespace

Result<std::unique_ptr<Database>> Database::Open(const std::filesystem::path& file, OpenMode mode) {
    std::error_code ec;
    if (mode == OpenMode::ExistingOnly) {
        if (!std::filesystem::exists(file, ec)) {
            return Error{ErrorKind::Io, "no selection list at " + file.string()};
        }
    } else if (file.has_parent_path()) {
        if (Status made = EnsureFolder(file.parent_path()); !made) return made.error();
    }
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    // The handle exists even when opening failed, and carries the reason; the owner closes it.
    std::unique_ptr<Database> db(new Database(handle, file));
    if (rc != SQLITE_OK) return db->ErrorFor(rc, "cannot open");
    if (Status configured = db->Configure(); !configured) return configured.error();
    return db;
}

Database::~Database() {
    // Closing the last connection checkpoints the write-ahead log into the file and removes it.
    sqlite3_close_v2(m_db);
}

Status Database::Configure() {
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // Before anything is written, even the journal mode: a file that is not ours stays as it is.
    if (Status ours = CheckOwnership(); !ours) return ours;
    // Write-ahead logging lets one window read while another writes, and a commit is one
    // append to the log. With synchronous FULL the log is flushed to disk at every commit, so
    // what a call reported as saved survives even a power cut, not only a crash; NORMAL would
    // keep the file consistent but could lose the last commits. The cost is one flush per
    // user action.
    auto mode = SwitchToWriteAheadLog(*this);
    if (!mode) return mode.error();
    if (mode.value() != "wal") {
        return Error{ErrorKind::Io,
                     "cannot set up " + m_file.string() + ": write-ahead logging is not available there"};
    }
    if (Status sync = Exec("PRAGMA synchronous=FULL", "cannot set up"); !sync) return sync;
    return CreateOrUpgradeSchema();
}

Status Database::CheckOwnership() {
    auto identity = ReadIdentity(*this);
    if (!identity) return identity.error();
    return CheckIdentity(identity.value(), m_file);
}

Status Database::CreateOrUpgradeSchema() {
    auto transaction = WriteTransaction::Begin(*this);
    if (!transaction) return transaction.error();
    // Read again under the write lock: another window may have created the file meanwhile.
    auto identity = ReadIdentity(*this);
    if (!identity) return identity.error();
    if (Status usable = CheckIdentity(identity.value(), m_file); !usable) return usable;
    if (identity->version == kSchemaVersion) return {};  // nothing to write; the transaction rolls back
    // Layout upgrades go here, one version after the other, once there is a second layout.
    if (Status made = Exec(kSchemaV1, "cannot create"); !made) return made;
    const std::string stamp = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                              "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
    if (Status stamped = Exec(stamp.c_str(), "cannot create"); !stamped) return stamped;
    return transaction->Commit();
}

Status Database::Exec(const char* sql, std::string_view doing) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return ErrorFor(rc, doing);
    return {};
}

Error Database::ErrorFor(int code, std::string_view doing) const {
    const int systemErrno = m_db != nullptr ? sqlite3_system_errno(m_db) : 0;
    ErrorKind kind = ErrorKind::Io;
    switch (code & 0xff) {
        case SQLITE_FULL:
            kind = ErrorKind::DiskFull;
            break;
        case SQLITE_IOERR:
            // A write refused for lack of room (or over the process's file size limit) comes as
            // an I/O error; the errno tells.
            kind = IsNoRoom(systemErrno) ? ErrorKind::DiskFull : ErrorKind::Io;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            kind = ErrorKind::Busy;
            break;
        case SQLITE_CORRUPT:
            kind = ErrorKind::Corrupt;
            break;
        case SQLITE_NOTADB:
            kind = ErrorKind::NotOurs;
            break;
        default:
            break;
    }
    std::string message = std::string(doing) + " " + m_file.string() + ": ";
    message += m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    if (systemErrno != 0 && (code & 0xff) == SQLITE_IOERR) {
        message += " (";
        message += std::strerror(systemErrno);
        message += ")";
    }
    return Error{kind, std::move(message)};
}

Result<Statement> Statement::Prepare(const Database& db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return db.ErrorFor(rc, "cannot read");
    }
    return Statement(&db, stmt);
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::BindInt(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void Statement::BindText(int index, std::string_view value) {
    // An empty view may have no data pointer, which SQLite would take for NULL.
    sqlite3_bind_text64(m_stmt, index, value.empty() ? "" : value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::Step() { return sqlite3_step(m_stmt); }

std::int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::string Statement::ColumnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

Result<WriteTransaction> WriteTransaction::Begin(Database& db) {
    if (Status begun = db.Exec("BEGIN IMMEDIATE", "cannot write to"); !begun) return begun.error();
    return WriteTransaction(&db);
}

WriteTransaction::~WriteTransaction() {
    if (m_db != nullptr) sqlite3_exec(m_db->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status WriteTransaction::Commit() {
    Status committed = m_db->Exec("COMMIT", "cannot save to");
    // A failed COMMIT may leave the transaction open (SQLITE_BUSY) or already rolled back
    // (SQLITE_FULL); the destructor's ROLLBACK ends it in the first case and is harmless in
    // the second.
    if (committed) m_db = nullptr;
    return committed;
}

}  // namespace velmora::userdata::detail
