/*
 * Keeps the selection list in the SQLite table picks, one row per item key, holding the add time,
 * the query and each record field in its own column. The SQL is built once from the record's field
 * names, so columns and positions follow the record's order. The insert binds key, time and query
 * at 1–3 and the fields from 4 on; the select reads them back at 0–2 and from 3. Every method
 * prepares its statement anew and runs it as a single statement.
 */
#include "userdata/selectionlist.h"

#include <ctime>

#include "userdata/database.h"

namespace velmora::userdata {

namespace {

using service::Tbk_Items_Info;

// The item's fields in the table are named as in the record, in the record's order.
std::string ItemColumns() {
    // Joins the names as "a, b, c", with no leading comma.
    std::string columns;
    for (const char* name : Tbk_Items_Info::kFields.names) {
        if (!columns.empty()) columns += ", ";
        columns += name;
    }
    return columns;
}

// Placeholders(3) gives "?, ?, ?", one mark per field column.
std::string Placeholders(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return marks;
}

// Built on the first call and reused afterwards.
const std::string& InsertSql() {
    // A key that is there already leaves the saved item as it was, and changes() tells.
    static const std::string sql = "INSERT INTO picks (item_key, added_at, query, " + ItemColumns() +
                                   ") VALUES (?, ?, ?, " + Placeholders(Tbk_Items_Info::kFieldCount) +
                                   ") ON CONFLICT (item_key) DO NOTHING";
    return sql;
}

// Rows come highest seq first.
const std::string& SelectSql() {
    static const std::string sql =
        "SELECT item_key, added_at, query, " + ItemColumns() + " FROM picks ORDER BY seq DESC";
    return sql;
}

}  // namespace

// num_iid "123" gives "123". An empty num_iid with click_url "u" gives "u", and both empty give
// "", which Add refuses.
std::string ItemKey(const service::Tbk_Items_Info& item) {
    return item.num_iid.empty() ? item.click_url : item.num_iid;
}

Result<SelectionList> SelectionList::Open(const std::filesystem::path& file, OpenMode mode) {
    auto db = detail::Database::Open(file, mode);
    if (!db) return db.error();
    return SelectionList(std::move(db.value()));
}

SelectionList::SelectionList(std::unique_ptr<detail::Database> db) : m_db(std::move(db)) {}
SelectionList::SelectionList(SelectionList&&) noexcept = default;
SelectionList& SelectionList::operator=(SelectionList&&) noexcept = default;
SelectionList::~SelectionList() = default;

const std::filesystem::path& SelectionList::File() const { return m_db->File(); }

// Returns true when a new row went in and false when the key was already saved; in that case the
// stored item, time and query stay unchanged.
Result<bool> SelectionList::Add(const service::Tbk_Items_Info& item, std::string_view query) {
    const std::string key = ItemKey(item);
    if (key.empty()) return Error{ErrorKind::Invalid, "an item without id or link cannot be saved"};
    auto insert = detail::Statement::Prepare(*m_db, InsertSql().c_str());
    if (!insert) return insert.error();
    insert->BindText(1, key);
    insert->BindInt(2, static_cast<std::int64_t>(std::time(nullptr)));
    insert->BindText(3, query);
    for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
        // Bind position 4+i lines up with field i in the column list of InsertSql.
        insert->BindText(static_cast<int>(4 + i), item[i]);
    }
    // One statement outside an explicit transaction is its own transaction: committed, and
    // flushed to disk, when Step returns DONE.
    const int rc = insert->Step();
    if (rc != SQLITE_DONE) return m_db->ErrorFor(rc, "cannot save to");
    // sqlite3_changes counts the rows changed by this connection's most recent statement: 0 after
    // DO NOTHING.
    return sqlite3_changes(m_db->Handle()) == 1;
}

// Returns false when no row had the key. item_key is the conflict target of the insert, so at most
// one row can match.
Result<bool> SelectionList::Remove(std::string_view key) {
    auto remove = detail::Statement::Prepare(*m_db, "DELETE FROM picks WHERE item_key = ?");
    if (!remove) return remove.error();
    remove->BindText(1, key);
    const int rc = remove->Step();
    if (rc != SQLITE_DONE) return m_db->ErrorFor(rc, "cannot save to");
    return sqlite3_changes(m_db->Handle()) == 1;
}

// A single step is enough, because any row at all means the key is present.
Result<bool> SelectionList::Contains(std::string_view key) const {
    auto find = detail::Statement::Prepare(*m_db, "SELECT 1 FROM picks WHERE item_key = ?");
    if (!find) return find.error();
    find->BindText(1, key);
    const int rc = find->Step();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return m_db->ErrorFor(rc, "cannot read");
}

Result<std::vector<SavedItem>> SelectionList::Items() const {
    auto select = detail::Statement::Prepare(*m_db, SelectSql().c_str());
    if (!select) return select.error();
    std::vector<SavedItem> items;
    int rc = SQLITE_OK;
    while ((rc = select->Step()) == SQLITE_ROW) {
        SavedItem& saved = items.emplace_back();
        saved.key = select->ColumnText(0);
        saved.addedAt = select->ColumnInt(1);
        saved.query = select->ColumnText(2);
        for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
            // Reading starts at column 3 (0-based), where the insert bound from 4 (1-based): both
            // mean the first field after key, time and query.
            saved.item[i] = select->ColumnText(static_cast<int>(3 + i));
        }
    }
    if (rc != SQLITE_DONE) return m_db->ErrorFor(rc, "cannot read");
    return items;
}

}  // namespace velmora::userdata
