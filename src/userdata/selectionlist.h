#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "service/records.h"
#include "userdata/result.h"
#include "userdata/saveditem.h"

namespace velmora::userdata {

namespace detail {
class Database;
}

enum class OpenMode {
    CreateIfMissing,  // the window: a missing file (and its folder) is created
    ExistingOnly,     // the command line: a missing file is an Error, nothing is created
};

// The selection list (选品库): items the user keeps across searches and restarts, in an SQLite
// file that several windows may have open at once. Every change is one transaction, committed
// to disk before the call returns, so what a call reported as saved survives a crash of the
// program, and a change that fails (a full disk) leaves everything saved before it intact.
// A writer waits up to a few seconds for another window's change to finish, then reports
// Busy. One object serves one thread.
class SelectionList final {
public:
    // Opens (or creates) the file; refuses a file of another program or of a newer version of
    // this one, and leaves such a file untouched.
    static Result<SelectionList> Open(const std::filesystem::path& file, OpenMode mode = OpenMode::CreateIfMissing);

    SelectionList(SelectionList&&) noexcept;
    SelectionList& operator=(SelectionList&&) noexcept;
    SelectionList(const SelectionList&) = delete;
    SelectionList& operator=(const SelectionList&) = delete;
    ~SelectionList();

    // Saves the item with all its fields unless an item of the same key is saved already
    // (that one stays as it was). True when it was new. Invalid for an item without key.
    // `query` is kept with it, to tell later where it came from.
    Result<bool> Add(const service::Tbk_Items_Info& item, std::string_view query = {});
    // True when an item of that key was there and is gone now.
    Result<bool> Remove(std::string_view key);
    Result<bool> Contains(std::string_view key) const;
    // Every saved item, the most recently added first.
    Result<std::vector<SavedItem>> Items() const;

    const std::filesystem::path& File() const;

private:
    explicit SelectionList(std::unique_ptr<detail::Database> db);

    std::unique_ptr<detail::Database> m_db;
};

}  // namespace velmora::userdata
