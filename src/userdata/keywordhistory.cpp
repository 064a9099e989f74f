#include "userdata/keywordhistory.h"

#include "userdata/database.h"

namespace velmora::userdata {

Result<KeywordHistory> KeywordHistory::Open(const std::filesystem::path& file, std::size_t capacity, OpenMode mode) {
    auto db = detail::Database::Open(file, mode);
    if (!db) return db.error();
    // A keyword is saved as a search starts, on the click's own path: it is not worth a flush
    // to disk there. In the write-ahead log a commit still survives the program's crash; only
    // a power failure may take the last few keywords back. The selection list, on its own
    // connection, keeps flushing every change.
    if (Status relaxed = db.value()->Exec("PRAGMA synchronous=NORMAL", "cannot set up"); !relaxed) {
        return relaxed.error();
    }
    return KeywordHistory(std::move(db.value()), capacity);
}

KeywordHistory::KeywordHistory(std::unique_ptr<detail::Database> db, std::size_t capacity)
    : m_db(std::move(db)), m_capacity(capacity) {}
KeywordHistory::KeywordHistory(KeywordHistory&&) noexcept = default;
KeywordHistory& KeywordHistory::operator=(KeywordHistory&&) noexcept = default;
KeywordHistory::~KeywordHistory() = default;

Status KeywordHistory::Remember(std::string_view keyword) {
    if (keyword.empty()) return {};
    // Moving to the front and trimming the tail are one change, so another window never sees
    // the history over its capacity, nor loses a keyword it just put in front.
    auto transaction = detail::WriteTransaction::Begin(*m_db);
    if (!transaction) return transaction.error();
    auto upsert = detail::Statement::Prepare(
        *m_db,
        "INSERT INTO keyword_history (keyword, used) VALUES (?, (SELECT coalesce(max(used), 0) + 1 FROM "
        "keyword_history)) ON CONFLICT (keyword) DO UPDATE SET used = excluded.used");
    if (!upsert) return upsert.error();
    upsert->BindText(1, keyword);
    if (const int rc = upsert->Step(); rc != SQLITE_DONE) return m_db->ErrorFor(rc, "cannot save to");
    auto trim = detail::Statement::Prepare(*m_db,
                                           "DELETE FROM keyword_history WHERE keyword NOT IN (SELECT keyword FROM "
                                           "keyword_history ORDER BY used DESC LIMIT ?)");
    if (!trim) return trim.error();
    trim->BindInt(1, static_cast<std::int64_t>(m_capacity));
    if (const int rc = trim->Step(); rc != SQLITE_DONE) return m_db->ErrorFor(rc, "cannot save to");
    return transaction->Commit();
}

Result<std::vector<std::string>> KeywordHistory::Recent() const {
    auto select = detail::Statement::Prepare(*m_db, "SELECT keyword FROM keyword_history ORDER BY used DESC LIMIT ?");
    if (!select) return select.error();
    select->BindInt(1, static_cast<std::int64_t>(m_capacity));
    std::vector<std::string> keywords;
    int rc = SQLITE_OK;
    while ((rc = select->Step()) == SQLITE_ROW) keywords.push_back(select->ColumnText(0));
    if (rc != SQLITE_DONE) return m_db->ErrorFor(rc, "cannot read");
    return keywords;
}

Status KeywordHistory::Clear() { return m_db->Exec("DELETE FROM keyword_history", "cannot save to"); }

}  // namespace velmora::userdata
