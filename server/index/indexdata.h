#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/gramtable.h"
#include "index/indexvalues.h"

namespace velmora::server::index {

struct StrRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// A category's subtree as a range of item numbers.
struct ItemRange {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};

// Everything the index holds. Items are numbered in the depth-first order of their category
// tree; every per-item array is in item-number order.
struct IndexData {
    // Texts other than titles, one arena; titles in a second one laid out in item order, so
    // that checking the titles of a sorted candidate list reads memory front to back.
    std::string arena;
    std::string titleBytes;
    std::vector<std::uint32_t> titleStart;  // n + 1 offsets into titleBytes

    // Per item.
    std::vector<std::int64_t> numIid;
    std::vector<StrRef> nick, picture, detailUrl, shopTitle;
    std::vector<std::uint32_t> province, city;  // place numbers; 0 is the unknown place ""
    std::vector<std::int64_t> cid, price, volume, commissionRate, commissionNum, commissionVolume;
    std::vector<std::uint8_t> credit, guarantee;

    std::vector<std::string> places{std::string()};
    // Looked up by string_view: two million lookups while loading, no temporary strings.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> placeIds{{std::string(), 0}};

    std::vector<CategoryRecord> categories;  // by cid
    std::unordered_map<std::int64_t, std::size_t> categoryPos;
    // Positions in `categories` by parent cid, in sort_order then cid. A category naming
    // itself as its parent is filed under 0 for the tree walk only.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> children;
    std::unordered_map<std::int64_t, ItemRange> subtreeItems;

    std::vector<std::uint32_t> byNumIid;  // item numbers ordered by num_iid
    std::array<std::vector<std::uint32_t>, kSortKeyCount> ranked;
    std::array<std::vector<std::uint32_t>, kSortKeyCount> rankOf;
    // Each item's stretch of each ranking, the ranking cut into kRankBuckets stretches of
    // equal length: one byte per item, so a pass over a long candidate list can tell how
    // far down the ranking its matches lie while reading 1 MB instead of rankOf's 4 MB.
    static constexpr std::size_t kRankBuckets = 256;
    std::array<std::vector<std::uint8_t>, kSortKeyCount> rankBucket;

    // The fields every filter reads, side by side, so that testing one candidate touches one
    // cache line instead of four arrays.
    struct Hot {
        std::int64_t price = 0;
        std::uint32_t province = 0;
        std::uint32_t city = 0;
        std::uint8_t credit = 0;
        std::uint8_t guarantee = 0;
    };
    std::vector<Hot> hot;

    // Bitsets over item numbers for the credit and guarantee tests: 125 KB each for a million
    // items, so they stay in the cache while a long posting list is filtered. creditAtLeast[k]
    // holds the items whose known credit is at least k+1, creditAtMost[k] at most k+1.
    std::array<std::vector<std::uint64_t>, 20> creditAtLeast;
    std::array<std::vector<std::uint64_t>, 20> creditAtMost;
    std::vector<std::uint64_t> guaranteed;
    std::int64_t minPrice = 0;
    std::int64_t maxPrice = 0;

    // Per place of the price ranking (PriceAsc): that item's credit (0 = unknown) with bit 7
    // set when it is guaranteed. A price band is one stretch of the ranking, so the credit
    // and guarantee conditions over it are counted from consecutive bytes rather than a
    // bitset lookup per item scattered over the whole catalogue.
    static constexpr std::uint8_t kGuaranteedBit = 0x80;
    std::vector<std::uint8_t> priceRankCredit;

    // Per block of kBlock consecutive items: price bounds and item counts per credit level
    // (0 = unknown), all items and guaranteed ones. Lets a price/credit/guarantee count
    // skip whole blocks, which is what the search form's default bounds ask for.
    static constexpr std::uint32_t kBlock = 256;
    static constexpr std::size_t kLevels = 21;
    std::vector<std::int64_t> blockMinPrice, blockMaxPrice;
    std::vector<std::uint16_t> blockCredit, blockCreditGuaranteed;

    GramTable grams;
    std::vector<std::uint32_t> postingStart;  // per term, plus one past the last
    std::vector<std::uint32_t> postings;
    // The grams on at least one title in kDenseGramShare also as bitsets over item numbers
    // (125 KB each for a million items, no more than their lists): a common word's matches
    // are then counted a word of 64 items at a time, and a walk of a ranking asks one bit.
    // denseBitsOf[term] is the bitset's number in denseBits, or kNoDenseBits.
    static constexpr std::uint32_t kDenseGramShare = 32;
    static constexpr std::uint32_t kNoDenseBits = 0xFFFFFFFFu;
    std::vector<std::uint32_t> denseBitsOf;
    std::vector<std::vector<std::uint64_t>> denseBits;

    std::uint32_t ItemCount() const { return static_cast<std::uint32_t>(numIid.size()); }

    static bool Bit(const std::vector<std::uint64_t>& bits, std::uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1; }

    std::string_view Str(StrRef ref) const { return std::string_view(arena).substr(ref.offset, ref.length); }
    std::string_view Title(std::uint32_t i) const {
        return std::string_view(titleBytes).substr(titleStart[i], titleStart[i + 1] - titleStart[i]);
    }

    StrRef Add(std::string_view text) {
        StrRef ref{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(text.size())};
        arena.append(text);
        return ref;
    }

    std::uint32_t Place(std::string_view name) {
        auto it = placeIds.find(name);
        if (it != placeIds.end()) return it->second;
        const auto id = static_cast<std::uint32_t>(places.size());
        places.emplace_back(name);
        placeIds.emplace(std::string(name), id);
        return id;
    }

    std::span<const std::uint32_t> Postings(std::uint64_t key) const { return PostingsOf(grams.Find(key)); }
    std::span<const std::uint32_t> PostingsOf(std::uint32_t term) const {
        if (term == GramTable::kMissing) return {};
        return std::span<const std::uint32_t>(postings).subspan(postingStart[term],
                                                                postingStart[term + 1] - postingStart[term]);
    }
    // The term's bitset, or null when its list is not one of the dense ones.
    const std::uint64_t* DenseBitsOf(std::uint32_t term) const {
        if (term == GramTable::kMissing || term >= denseBitsOf.size() || denseBitsOf[term] == kNoDenseBits) {
            return nullptr;
        }
        return denseBits[denseBitsOf[term]].data();
    }
};

}  // namespace velmora::server::index
