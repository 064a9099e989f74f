#include <algorithm>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "index/pagecost.h"
#include "index/pageselect.h"
#include "index/queryplans.h"

namespace velmora::server::index {

namespace {

// A price band is one stretch of the price ranking. None when the band holds no fewer items
// than the category's range, which is then the cheaper thing to scan.
std::optional<std::span<const std::uint32_t>> PriceBand(const IndexData& d, SearchScope scope,
                                                        const ItemFilter& filter) {
    if (!filter.ByPrice()) return std::nullopt;
    const auto& byPriceRank = d.ranked[static_cast<std::size_t>(SortKey::PriceAsc)];
    const auto first = std::lower_bound(byPriceRank.begin(), byPriceRank.end(), filter.MinPrice(),
                                        [&](std::uint32_t i, std::int64_t v) { return d.price[i] < v; });
    const auto last = std::upper_bound(first, byPriceRank.end(), filter.MaxPrice(),
                                       [&](std::int64_t v, std::uint32_t i) { return v < d.price[i]; });
    if (static_cast<std::size_t>(last - first) >= scope.hi - scope.lo) return std::nullopt;
    return std::span<const std::uint32_t>(byPriceRank)
        .subspan(static_cast<std::size_t>(first - byPriceRank.begin()), static_cast<std::size_t>(last - first));
}

// The matches of a price band over the whole catalogue without an area condition: the
// band's places of the price ranking whose credit and guarantee bytes pass, counted front to
// back (see IndexData::priceRankCredit). Unknown credit (0) passes only when there is no
// credit condition, as in the filter's bitsets.
std::size_t CountBandByCredit(const IndexData& d, std::size_t first, std::size_t size, const ItemFilter& filter) {
    const std::uint8_t lowest = filter.ByCredit() ? static_cast<std::uint8_t>(filter.MinCredit()) : 0;
    const std::uint8_t highest = filter.ByCredit() ? static_cast<std::uint8_t>(filter.MaxCredit()) : 20;
    const std::uint8_t guaranteed = filter.GuaranteeOnly() ? IndexData::kGuaranteedBit : 0;
    const std::uint8_t* bytes = d.priceRankCredit.data() + first;
    std::size_t count = 0;
    std::size_t r = 0;
#if defined(__SSE2__)
    // 16 places a step: a byte passes when lowest <= credit <= highest (as unsigned bytes,
    // by min and max) and it has the guarantee bit when asked. Passing bytes are 0xFF, so
    // subtracting them counts up per lane; the lanes are summed before they can overflow.
    const __m128i creditMask = _mm_set1_epi8(static_cast<char>(~IndexData::kGuaranteedBit));
    const __m128i low = _mm_set1_epi8(static_cast<char>(lowest));
    const __m128i high = _mm_set1_epi8(static_cast<char>(highest));
    const __m128i guarantee = _mm_set1_epi8(static_cast<char>(guaranteed));
    const __m128i zero = _mm_setzero_si128();
    while (size - r >= 16) {
        __m128i lanes = zero;
        for (int step = 0; step < 255 && size - r >= 16; ++step, r += 16) {
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + r));
            const __m128i credit = _mm_and_si128(value, creditMask);
            __m128i pass = _mm_cmpeq_epi8(_mm_max_epu8(credit, low), credit);
            pass = _mm_and_si128(pass, _mm_cmpeq_epi8(_mm_min_epu8(credit, high), credit));
            pass = _mm_and_si128(pass, _mm_cmpeq_epi8(_mm_and_si128(value, guarantee), guarantee));
            lanes = _mm_sub_epi8(lanes, pass);
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; r < size; ++r) {
        const std::uint8_t value = bytes[r];
        const std::uint8_t credit = value & static_cast<std::uint8_t>(~IndexData::kGuaranteedBit);
        count +=
            static_cast<std::size_t>((credit >= lowest) & (credit <= highest) & ((value & guaranteed) == guaranteed));
    }
    return count;
}

// Counts the range's matches, taking a whole block's count from its summary when the block
// lies inside the price bounds (the area test has no summary).
std::size_t CountRange(const IndexData& d, std::uint32_t from, std::uint32_t hi, const ItemFilter& filter) {
    std::size_t count = 0;
    for (std::uint32_t i = from; i < hi;) {
        if (!filter.ByArea() && i % IndexData::kBlock == 0 && hi - i >= IndexData::kBlock) {
            const std::size_t b = i / IndexData::kBlock;
            if (!filter.ByPrice() ||
                (d.blockMinPrice[b] >= filter.MinPrice() && d.blockMaxPrice[b] <= filter.MaxPrice())) {
                const std::uint16_t* levels =
                    (filter.GuaranteeOnly() ? d.blockCreditGuaranteed : d.blockCredit).data() + b * IndexData::kLevels;
                const int lowest = filter.ByCredit() ? filter.MinCredit() : 0;
                const int highest = filter.ByCredit() ? filter.MaxCredit() : 20;
                for (int level = lowest; level <= highest; ++level) count += levels[level];
                i += IndexData::kBlock;
                continue;
            }
        }
        count += filter.Passes(i) ? 1 : 0;
        ++i;
    }
    return count;
}

}  // namespace

// Counts first without collecting: most such queries (the search form always sends a price
// and a credit range) match a large share of the range, and their page is then found by
// walking the ranking with the same test.
void SearchByFilters(const IndexData& d, const ItemQuery& query, SearchScope scope, const ItemFilter& filter,
                     ItemQueryResult& result) {
    const auto priceBand = PriceBand(d, scope, filter);
    const bool byBand = priceBand.has_value();
    const std::span<const std::uint32_t> band = priceBand.value_or(std::span<const std::uint32_t>());
    auto inBand = [&](std::uint32_t i) { return i >= scope.lo && i < scope.hi && filter.PassesExceptPrice(i); };
    std::size_t count = 0;
    if (byBand && scope.lo == 0 && scope.hi == d.ItemCount() && !filter.ByArea()) {
        const auto& byPriceRank = d.ranked[static_cast<std::size_t>(SortKey::PriceAsc)];
        count = CountBandByCredit(d, static_cast<std::size_t>(band.data() - byPriceRank.data()), band.size(), filter);
    } else if (byBand) {
        for (const std::uint32_t i : band) count += inBand(i) ? 1 : 0;
    } else {
        count = CountRange(d, scope.lo, scope.hi, filter);
    }
    result.total = count;
    if (query.offset >= count || query.limit == 0) return;
    const std::size_t need = std::min(count, query.offset + query.limit);
    const std::uint32_t n = d.ItemCount();
    if (WalkingTheRankingIsCheaper(count, need, n)) {
        WalkRanking(
            d, query.sort, query.offset, need,
            [&](std::uint32_t i) { return i >= scope.lo && i < scope.hi && filter.Passes(i); }, result.items);
        return;
    }
    thread_local std::vector<std::uint32_t> tlsMatches;
    std::vector<std::uint32_t>& matches = tlsMatches;
    matches.clear();
    if (byBand) {
        for (const std::uint32_t i : band) {
            if (inBand(i)) matches.push_back(i);
        }
    } else {
        for (std::uint32_t i = scope.lo; i < scope.hi; ++i) {
            if (filter.Passes(i)) matches.push_back(i);
        }
    }
    RankMatches(d, query.sort, matches, query.offset, need, result.items);
}

void SearchRange(const IndexData& d, const ItemQuery& query, SearchScope scope, ItemQueryResult& result) {
    const std::size_t total = scope.hi - scope.lo;
    result.total = total;
    if (query.offset >= total || query.limit == 0) return;
    const std::size_t need = std::min(total, query.offset + query.limit);
    if (WalkingTheRankingIsCheaper(total, need, d.ItemCount())) {
        WalkRanking(
            d, query.sort, query.offset, need, [&](std::uint32_t i) { return i >= scope.lo && i < scope.hi; },
            result.items);
        return;
    }
    // A small category: ranking its items beats walking the whole ranking for them.
    thread_local std::vector<std::uint32_t> tlsRange;
    std::vector<std::uint32_t>& range = tlsRange;
    range.resize(total);
    for (std::uint32_t k = 0; k < total; ++k) range[k] = scope.lo + k;
    RankMatches(d, query.sort, range, query.offset, need, result.items);
}

}  // namespace velmora::server::index
