/*
 * Moves a catalogue between a PostgreSQL store and SQLite files in both directions.
 * CopyCatalogueFromPostgres reads one read-only snapshot into a temporary SQLite file and renames
 * it into place only once the rows and the version are committed. ReplaceCatalogueInPostgres locks
 * the store's version row, swaps every row for those of a SQLite catalogue, and raises the version
 * by one. PgCatalogueSource polls that version. It keeps one SQLite copy per store id and version
 * in a cache folder, loads the index from that copy, and deletes the copies of older versions.
 */
#include "store/pgcatalogue.h"

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>

#include "catalogue/catalogue.h"
#include "catalogue/sqlitehandle.h"

namespace velmora::server {

namespace {

using catalogue::Database;
using catalogue::Statement;

// These column lists serve both the copy out of the store and the insert into it. Their order must
// match kCategoryNumbers and kItemNumbers position by position.
constexpr const char* kCategoryColumns = "cid, parent_cid, name, is_parent, status, sort_order";
constexpr const char* kItemColumns =
    "num_iid, title, nick, price_cents, picture, detail_url, cid, province, city, seller_credit_score, guarantee,"
    " volume, commission_rate, commission_num, commission_volume_cents, shop_title, source_click_url";
// Which columns of each table hold numbers: they go into SQLite as integers, as an import
// writes them, so the index reads the same values from either store.
constexpr std::array<bool, 6> kCategoryNumbers = {true, true, false, true, false, true};
// There are 17 flags, one per column of kItemColumns. For example, index 3 (price_cents) is a
// number and index 1 (title) is text.
constexpr std::array<bool, 17> kItemNumbers = {true, false, false, true, false, false, true,  false, false,
                                               true, true,  true,  true, true,  true,  false, false};
// Rows per INSERT into the store: 500 rows of 17 values stay far below PostgreSQL's 65,535
// parameters and save most of the round trips.
constexpr int kRowsPerInsert = 500;

// from_chars leaves `value` untouched when the text is empty, not a number or out of range, so
// those give 0. A number followed by other text, such as "12x", gives 12.
std::int64_t ToInt(std::string_view text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Makes the copy's writes fail (SQLITE_INTERRUPT) soon after a stop is requested, for as
// long as the connection lives: `stop` must outlive it.
void InterruptOnStop(sqlite3* db, const std::stop_token& stop) {
    // Without a possible stop, no handler is installed. Otherwise SQLite calls the handler about
    // every 10,000 virtual machine steps, and a nonzero return aborts the running statement.
    if (!stop.stop_possible()) return;
    sqlite3_progress_handler(
        db, 10000, [](void* token) { return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0; },
        const_cast<std::stop_token*>(&stop));
}

// Copies one table's rows from the store into the prepared SQLite insert.
template <std::size_t N>
bool CopyRows(PgConnection& store, const std::string& select, Statement& insert, const std::array<bool, N>& numbers,
              std::string* error) {
    // The callback returns false after a failed insert and fills `error` itself, and CopyRows
    // returns ForEachRow's result. Each row is read as row 0 of the result it comes in.
    return store.ForEachRow(
        select.c_str(), {},
        [&](const PgResult& row) {
            // The statement is reset before binding so it can be stepped again for this row. Bind
            // positions are column + 1 because SQLite parameters count from 1.
            insert.Reset();
            for (std::size_t c = 0; c < N; ++c) {
                const int column = static_cast<int>(c);
                // NULL is checked first, so a NULL number column stays NULL instead of becoming 0
                // through ToInt.
                if (row.IsNull(0, column)) {
                    insert.BindNull(column + 1);
                } else if (numbers[c]) {
                    insert.BindInt(column + 1, ToInt(row.Text(0, column)));
                } else {
                    insert.BindText(column + 1, row.Text(0, column));
                }
            }
            // The message comes from the copy's connection, found from the statement, not from the
            // store.
            if (insert.Step() == SQLITE_DONE) return true;
            if (error)
                *error =
                    "cannot write the catalogue copy: " + std::string(sqlite3_errmsg(sqlite3_db_handle(insert.Get())));
            return false;
        },
        error);
}

// Numbers the parameters across all rows in the same flat order the values are pushed. For
// example, Placeholders(3, 2) gives "($1,$2,$3),($4,$5,$6)".
std::string Placeholders(std::size_t columns, int rows) {
    std::string text;
    int n = 1;
    for (int r = 0; r < rows; ++r) {
        text += r == 0 ? "(" : ",(";
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) text += ',';
            text += '$' + std::to_string(n++);
        }
        text += ')';
    }
    return text;
}

// Copies one table of the SQLite catalogue into the store, kRowsPerInsert rows a statement.
bool InsertRows(sqlite3* source, PgConnection& store, const char* table, const char* columns, std::size_t count,
                std::string* error) {
    // ORDER BY 1 sorts by the first listed column, cid or num_iid.
    Statement select;
    const std::string query = std::string("SELECT ") + columns + " FROM " + table + " ORDER BY 1";
    if (!select.Prepare(source, query.c_str(), error)) return false;
    std::vector<PgParam> params;
    int rows = 0;
    // Sends the gathered rows as one INSERT, then clears them even if it fails. With no rows it
    // sends nothing. For example, 1,234 rows go out as INSERTs of 500, 500 and then 234, the last
    // one from the flush after the loop.
    const auto flush = [&] {
        if (rows == 0) return true;
        const std::string insert =
            std::string("INSERT INTO ") + table + "(" + columns + ") VALUES " + Placeholders(count, rows);
        const bool ok = store.Run(insert.c_str(), params, error);
        params.clear();
        rows = 0;
        return ok;
    };
    int rc = 0;
    while ((rc = select.Step()) == SQLITE_ROW) {
        for (std::size_t c = 0; c < count; ++c) {
            const int column = static_cast<int>(c);
            // Every value is sent as text, or as a default PgParam for NULL. Only the column count
            // is used here, not the number flags.
            params.push_back(select.ColumnIsNull(column) ? PgParam() : PgParam(select.ColumnText(column)));
        }
        if (++rows == kRowsPerInsert && !flush()) return false;
    }
    // Stepping stops on any result other than a row, and only SQLITE_DONE means every row was
    // read.
    if (rc != SQLITE_DONE) {
        if (error) *error = catalogue::DescribeError(source, "cannot read the catalogue");
        return false;
    }
    return flush();
}

// Returns nullopt both when the query fails and when the key has no row, each with its own
// message. Otherwise it returns the first row's value.
std::optional<std::string> ReadValue(PgConnection& store, const char* key, std::string* error) {
    const PgResult result = store.Exec("SELECT value FROM meta WHERE key = $1", {std::string(key)});
    if (!result.Ok()) {
        if (error) *error = result.Error();
        return std::nullopt;
    }
    if (result.Rows() == 0) {
        if (error) *error = std::string("the store has no ") + key;
        return std::nullopt;
    }
    return std::string(result.Text(0, 0));
}

}  // namespace

std::optional<std::string> CopyCatalogueFromPostgres(PgConnection& store, const std::filesystem::path& path,
                                                     std::string* error, const std::stop_token& stop) {
    // A temporary file left by an earlier run that was killed is removed first. A failed removal
    // is ignored through `ec`.
    std::filesystem::path temp = path;
    temp += ".tmp";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    std::optional<std::string> version;
    {
        PgTransaction transaction(store);
        // One snapshot of the store for the version and every row.
        if (!transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error)) return std::nullopt;
        // The version is read inside the same snapshot as the rows, so it names exactly the rows
        // copied.
        version = ReadValue(store, "catalogue_version", error);
        if (!version) return std::nullopt;
        // The statements are declared after `copy`, so they are destroyed before it closes. All of
        // them are gone when this block ends, before the rename.
        Database copy;
        Statement insertCategory;
        Statement insertItem;
        // The chain stops at the first failure. The comma expression installs the stop handler
        // without breaking the chain. The journal is turned off and writes are not synced because
        // the file keeps its temporary name until everything has committed. All inserts run in one
        // transaction.
        const bool ok =
            copy.Open(temp.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error) &&
            (InterruptOnStop(copy.Get(), stop), true) &&
            copy.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", error) &&
            catalogue::CreateSchema(copy.Get(), error) && copy.Exec("BEGIN", error) &&
            insertCategory.Prepare(copy.Get(),
                                   "INSERT INTO categories(cid, parent_cid, name, is_parent, status, sort_order)"
                                   " VALUES(?, ?, ?, ?, ?, ?)",
                                   error) &&
            insertItem.Prepare(
                copy.Get(),
                "INSERT INTO items(num_iid, title, nick, price_cents, picture, detail_url, cid, province,"
                " city, seller_credit_score, guarantee, volume, commission_rate, commission_num,"
                " commission_volume_cents, shop_title, source_click_url)"
                " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                error) &&
            CopyRows(store, std::string("SELECT ") + kCategoryColumns + " FROM categories ORDER BY cid", insertCategory,
                     kCategoryNumbers, error) &&
            CopyRows(store, std::string("SELECT ") + kItemColumns + " FROM items ORDER BY num_iid", insertItem,
                     kItemNumbers, error);
        Statement setVersion;
        // The version is written last and in the same SQLite transaction as the rows, so a copy
        // that has a version also has all its rows. On any failure the temporary file is removed.
        const bool versioned =
            ok &&
            setVersion.Prepare(copy.Get(), "INSERT INTO meta(key, value) VALUES('catalogue_version', ?)", error) &&
            (setVersion.BindText(1, *version), setVersion.Step() == SQLITE_DONE) && copy.Exec("COMMIT", error);
        if (!versioned) {
            std::filesystem::remove(temp, ec);
            return std::nullopt;
        }
        // The snapshot is released only after the copy has committed.
        transaction.Commit(nullptr);
    }
    // When this runs, the copy's connection has already closed at the end of the block above. If
    // the rename fails, the temporary file is removed and nothing is returned.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        if (error) *error = "cannot move the catalogue copy into place: " + ec.message();
        std::filesystem::remove(temp, ec);
        return std::nullopt;
    }
    return version;
}

std::optional<std::string> ReplaceCatalogueInPostgres(PgConnection& store, sqlite3* source,
                                                      const std::optional<std::string>& expectedVersion,
                                                      std::string* error) {
    PgTransaction transaction(store);
    if (!transaction.Begin("BEGIN", error)) return std::nullopt;
    // Locks the version row: a second writer waits here until this one is done.
    const PgResult current = store.Exec("SELECT value FROM meta WHERE key = 'catalogue_version' FOR UPDATE");
    // A missing version row and a failed query get different messages.
    if (!current.Ok() || current.Rows() == 0) {
        if (error) *error = current.Ok() ? "the store has no catalogue version" : current.Error();
        return std::nullopt;
    }
    // Without an expected version, any current catalogue is replaced. With one, a store that has
    // moved on is refused: for example, one read at "7" that is now at "8".
    if (expectedVersion && current.Text(0, 0) != *expectedVersion) {
        if (error) {
            *error = "the store's catalogue changed meanwhile (version " + std::string(current.Text(0, 0)) +
                     ", read at " + *expectedVersion + "); try again";
        }
        return std::nullopt;
    }
    // DELETE rather than TRUNCATE: instances copying the catalogue meanwhile keep reading
    // the old rows instead of waiting for this transaction.
    if (!store.Run("DELETE FROM items", {}, error) || !store.Run("DELETE FROM categories", {}, error) ||
        !InsertRows(source, store, "categories", kCategoryColumns, kCategoryNumbers.size(), error) ||
        !InsertRows(source, store, "items", kItemColumns, kItemNumbers.size(), error)) {
        return std::nullopt;
    }
    // The version is raised as a bigint and stored back as text, so "8" becomes "9". Exactly one
    // row has to be updated, and RETURNING gives the new value.
    const PgResult raised =
        store.Exec("UPDATE meta SET value = (value::bigint + 1)::text WHERE key = 'catalogue_version' RETURNING value");
    if (!raised.Ok() || raised.Rows() != 1) {
        if (error) *error = raised.Error();
        return std::nullopt;
    }
    std::string version(raised.Text(0, 0));
    // The new version is returned only once the commit has succeeded.
    if (!transaction.Commit(error)) return std::nullopt;
    return version;
}

// An open connection is reused through EnsureOpen. Otherwise a new one is opened at m_address.
bool PgCatalogueSource::Connect(std::string* error) {
    if (m_store.IsOpen()) return m_store.EnsureOpen(error);
    return m_store.Open(m_address, error);
}

std::optional<std::string> PgCatalogueSource::Version() {
    // Connection and read errors are dropped here: a failed poll just gives nullopt.
    if (!Connect(nullptr)) return std::nullopt;
    return ReadValue(m_store, "catalogue_version", nullptr);
}

LoadedCatalogue PgCatalogueSource::Load(std::stop_token stop) {
    LoadedCatalogue loaded;
    if (!Connect(&loaded.error)) return loaded;
    const std::optional<std::string> storeId = ReadValue(m_store, "store_id", &loaded.error);
    // The polled version only picks a cached copy. A fresh copy takes its version from its own
    // snapshot, which can be newer.
    const std::optional<std::string> polled = ReadValue(m_store, "catalogue_version", &loaded.error);
    if (!storeId || !polled) return loaded;
    std::error_code ec;
    std::filesystem::create_directories(m_cacheDir, ec);
    // Copies are named by store id and version. For example, store id "s1" at version 42 gives
    // "catalogue-s1-42.db", so stores sharing the folder never match each other's copies.
    const std::string prefix = "catalogue-" + *storeId + "-";
    const auto copyOf = [&](const std::string& version) { return m_cacheDir / (prefix + version + ".db"); };

    // A copy already made of this version (a restart) is the same catalogue: the store's id
    // and version name it.
    std::string version = *polled;
    // If the existence check fails, `exists` reports false, and a new copy is made.
    if (!std::filesystem::exists(copyOf(version), ec)) {
        // Named by the process, so instances sharing the folder never write one file.
        const std::filesystem::path incoming = m_cacheDir / (prefix + "incoming-" + std::to_string(::getpid()) + ".db");
        const std::optional<std::string> copied = CopyCatalogueFromPostgres(m_store, incoming, &loaded.error, stop);
        if (!copied) return loaded;
        version = *copied;
        // The copy is stored under the version it was actually read at, which may differ from
        // `polled`.
        std::filesystem::rename(incoming, copyOf(version), ec);
        if (ec) {
            loaded.error = "cannot keep the catalogue copy: " + ec.message();
            return loaded;
        }
    }
    {
        catalogue::Database db;
        // The copy is opened read-only and closed once the index has been built from it.
        if (!db.Open(copyOf(version).string(), SQLITE_OPEN_READONLY, &loaded.error)) return loaded;
        loaded.index = CatalogueIndex::Load(db.Get(), &loaded.error, stop);
    }
    // When the index fails, the version stays empty and the cache is left as it is.
    if (!loaded.index) return loaded;
    loaded.version = version;
    // Copies of earlier versions of this store are of no more use.
    for (const auto& entry : std::filesystem::directory_iterator(m_cacheDir, ec)) {
        const std::string name = entry.path().filename().string();
        // A digit right after the prefix marks a versioned copy. That leaves out this process's
        // "incoming-" file, whose next character is "i".
        const bool copyOfAVersion = name.size() > prefix.size() && name.starts_with(prefix) &&
                                    std::isdigit(static_cast<unsigned char>(name[prefix.size()]));
        // Anything named from prefix + version + ".db" onward is kept, including any file named by
        // extending that name. Other versions of this store are removed, for example 41 once 42 is
        // loaded.
        if (copyOfAVersion && !name.starts_with(prefix + version + ".db")) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
    return loaded;
}

}  // namespace velmora::server
