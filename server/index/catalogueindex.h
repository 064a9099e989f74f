#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "index/indexvalues.h"

struct sqlite3;

namespace velmora::server {

namespace index {
struct IndexData;
struct CatalogueStamp;
class WordMatchCache;
}  // namespace index

// The whole catalogue held in memory for searching. Items are numbered in the depth-first
// order of their category tree, so every category's subtree is one contiguous range of
// item numbers; each sort key has a pre-ranked array; titles have posting lists of their
// one- and two-character grams. Built once, then read-only: searches may run concurrently.
// The one thing a search adds is the items of each word of three or more characters it
// checked against the titles, remembered for the next search of that word (at most
// kRememberedWordItems item numbers, 16 MB).
class CatalogueIndex final {
public:
    CatalogueIndex(const CatalogueIndex&) = delete;
    CatalogueIndex& operator=(const CatalogueIndex&) = delete;
    ~CatalogueIndex();

    // Reads the categories and items tables. nullptr with a reason on failure. For a
    // database in a file, the built index is saved beside it (FILE.index) and read back
    // instead of rebuilt while its items and categories stay as they were, whatever else
    // is written to the same file (the service's statistics). A stop requested on `stop`
    // calls the load off between its steps and during its reads (reason kLoadCalledOff).
    static std::unique_ptr<CatalogueIndex> Load(sqlite3* db, std::string* error, std::stop_token stop = {});
    static constexpr std::string_view kLoadCalledOff = "the catalogue load was called off";

    // Called with the name of each step of Load as it begins ("categories", "tree",
    // "snapshot", then when no usable snapshot was found "categories" and "tree" again,
    // "items", "order", "rankings", "postings"), so tests can make one step run out of
    // memory. "rankings" and "postings" are reported from the threads that build them, so the
    // hook must be safe to call from several threads. No hook in the program; set it only
    // while no Load runs.
    using LoadStepHook = void (*)(std::string_view step);
    static void SetLoadStepHook(LoadStepHook hook);

    static constexpr std::size_t kRememberedWordItems = std::size_t{4} << 20;

    ItemQueryResult Search(const ItemQuery& query) const;
    // Forgets the remembered words, so that a benchmark can time a word's first search.
    void ForgetRememberedWords() const;

    std::size_t ItemCount() const;
    ItemView Item(std::uint32_t index) const;
    // The item's title alone, without gathering the rest of its view.
    std::string_view Title(std::uint32_t index) const;
    std::optional<std::uint32_t> FindItem(std::int64_t numIid) const;
    // Items of one seller in the default ranking, at most `limit`.
    std::vector<std::uint32_t> ItemsOfSeller(std::string_view nick, std::size_t limit) const;

    const CategoryRecord* Category(std::int64_t cid) const;
    // Children of a category (0: the top level) in sort_order, then cid.
    std::vector<const CategoryRecord*> Children(std::int64_t parentCid) const;

private:
    CatalogueIndex();
    // Load's two ways, without the handling of memory exhaustion. FromSnapshot gives nullptr
    // for any snapshot it cannot use.
    static std::unique_ptr<CatalogueIndex> FromSnapshot(sqlite3* db, const std::filesystem::path& snapshot,
                                                        const index::CatalogueStamp& stamp,
                                                        const std::stop_token& stop);
    static std::unique_ptr<CatalogueIndex> Build(sqlite3* db, std::string* error, const std::stop_token& stop);
    std::unique_ptr<index::IndexData> m_data;
    std::unique_ptr<index::WordMatchCache> m_wordMatches;
};

}  // namespace velmora::server
