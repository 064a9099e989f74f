#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

// The values that go into the catalogue index and come out of it: a query and its page, a
// category, an item. The index's own parts build on them, so they live apart from the index.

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

}  // namespace velmora::server
