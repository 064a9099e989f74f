#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace velmora::server {

namespace index {
struct IndexData;
struct CatalogueStamp;
}  // namespace index

enum class SortKey : std::uint8_t { CommissionVolumeDesc, PriceAsc, PriceDesc, CreditDesc, CommissionNumDesc };
inline constexpr std::size_t kSortKeyCount = 5;

// The sort key for a request value; nullopt for an unknown one.
std::optional<SortKey> ParseSortKey(std::string_view text);

struct ItemQuery {
    std::int64_t cid = 0;            // a category and everything under it; 0: all
    std::vector<std::string> words;  // folded words that must all occur in the title
    std::vector<std::string> areas;  // places; an item matches when its province or city is one
    std::optional<std::int64_t> minPriceCents;
    std::optional<std::int64_t> maxPriceCents;
    int minCredit = 0;  // 1..20 with maxCredit; 0 means no credit condition
    int maxCredit = 0;
    bool guaranteeOnly = false;
    SortKey sort = SortKey::CommissionVolumeDesc;
    std::size_t offset = 0;
    std::size_t limit = 40;
};

struct ItemQueryResult {
    std::uint64_t total = 0;
    std::vector<std::uint32_t> items;  // item indices of the page, in sort order
};

struct CategoryRecord {
    std::int64_t cid = 0;
    std::int64_t parentCid = 0;
    std::string name;
    bool isParent = false;
    std::string status;
    std::int64_t sortOrder = 0;
};

struct ItemView {
    std::int64_t numIid = 0;
    std::string_view title;
    std::string_view nick;
    std::string_view picture;
    std::string_view detailUrl;
    std::string_view shopTitle;
    std::string_view province;
    std::string_view city;
    std::int64_t cid = 0;
    std::int64_t priceCents = 0;
    int credit = 0;  // 0: unknown
    bool guarantee = false;
    std::int64_t volume = 0;
    std::int64_t commissionRate = 0;
    std::int64_t commissionNum = 0;
    std::int64_t commissionVolumeCents = 0;
};

// The whole catalogue held in memory for searching. Items are numbered in the depth-first
// order of their category tree, so every category's subtree is one contiguous range of
// item numbers; each sort key has a pre-ranked array; titles have posting lists of their
// one- and two-character grams. Built once, then read-only: searches may run concurrently.
class CatalogueIndex final {
public:
    CatalogueIndex(const CatalogueIndex&) = delete;
    CatalogueIndex& operator=(const CatalogueIndex&) = delete;
    ~CatalogueIndex();

    // Reads the categories and items tables. nullptr with a reason on failure. For a
    // database in a file, the built index is saved beside it (FILE.index) and read back
    // instead of rebuilt while the database stays as it was.
    static std::unique_ptr<CatalogueIndex> Load(sqlite3* db, std::string* error);

    // Called with the name of each step of Load as it begins ("categories", "tree",
    // "snapshot", then when no usable snapshot was found "categories" and "tree" again,
    // "items", "order", "rankings", "postings"), so tests can make one step run out of
    // memory. "rankings" and "postings" are reported from the threads that build them, so the
    // hook must be safe to call from several threads. No hook in the program; set it only
    // while no Load runs.
    using LoadStepHook = void (*)(std::string_view step);
    static void SetLoadStepHook(LoadStepHook hook);

    ItemQueryResult Search(const ItemQuery& query) const;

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
                                                        const index::CatalogueStamp& stamp);
    static std::unique_ptr<CatalogueIndex> Build(sqlite3* db, std::string* error);
    std::unique_ptr<index::IndexData> m_data;
};

}  // namespace velmora::server
