#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "index/indexdata.h"

namespace velmora::server::index {

// Items offset..need-1 of `matches` in the ranking of `sort`, appended to `page`, by ranking
// the matches themselves: for few matches.
void RankMatches(const IndexData& data, SortKey sort, std::span<const std::uint32_t> matches, std::size_t offset,
                 std::size_t need, std::vector<std::uint32_t>& page);

// Scratch space of the thread for ranking matches.
std::vector<std::uint64_t>& RankScratch();
// Items offset..need-1 of `keyed` (rank and item in one word each) in rank order, appended
// to `page`; `keyed` holds at least `need` entries and is reordered.
void SortedPage(std::vector<std::uint64_t>& keyed, std::size_t offset, std::size_t need,
                std::vector<std::uint32_t>& page);

// Matches offset..need-1 of the ranking, ranked from the candidates that `pass` and lie in
// stretches 0..last of it; those must hold at least `need` matches.
template <typename Pass>
void SelectFromStretches(const IndexData& data, SortKey sort, std::span<const std::uint32_t> candidates, Pass pass,
                         std::size_t last, std::size_t offset, std::size_t need, std::vector<std::uint32_t>& page) {
    const std::size_t key = static_cast<std::size_t>(sort);
    const std::uint8_t* bucket = data.rankBucket[key].data();
    const std::uint32_t* rankOf = data.rankOf[key].data();
    std::vector<std::uint64_t>& keyed = RankScratch();
    keyed.clear();
    for (const std::uint32_t i : candidates) {
        if (bucket[i] <= last && pass(i)) keyed.push_back((std::uint64_t{rankOf[i]} << 32) | i);
    }
    SortedPage(keyed, offset, need, page);
}

// The same page found by walking the ranking from the top and keeping the items for which
// `keep` holds: for many matches, where the walk stops long before it has seen them all.
// The walk stops after `maxSteps` places; returns how many matches it found (`need` unless
// the ranking or the steps ran out).
template <typename Keep>
std::size_t WalkRanking(const IndexData& data, SortKey sort, std::size_t offset, std::size_t need, Keep keep,
                        std::vector<std::uint32_t>& page, std::size_t maxSteps = SIZE_MAX) {
    const auto& ranked = data.ranked[static_cast<std::size_t>(sort)];
    const std::size_t steps = std::min(ranked.size(), maxSteps);
    std::size_t found = 0;
    for (std::size_t r = 0; r < steps && found < need; ++r) {
        const std::uint32_t i = ranked[r];
        if (!keep(i)) continue;
        if (found >= offset) page.push_back(i);
        ++found;
    }
    return found;
}

// Counts the candidates for which `pass` (0 or 1, without branching) is 1, and appends
// matches offset..offset+limit-1 in the ranking of `sort` to `page`; returns the count.
//
// The count is one pass over the candidates that also tallies the matches per stretch of the
// ranking (IndexData::rankBucket). The tally tells exactly which stretch the last match of
// the page lies in, so the page is found either by walking the ranking down to there or by
// ranking only the matches of the stretches above it, whichever costs less. A plan that
// guessed the walk's length from the match count alone went wrong when a keyword's items
// cluster at one end of a ranking (cheap snacks sorted by price, most expensive first): it
// then walked nearly the whole ranking.
template <typename Pass>
std::size_t CountAndSelectPage(const IndexData& data, SortKey sort, std::span<const std::uint32_t> candidates,
                               Pass pass, std::size_t offset, std::size_t limit, std::vector<std::uint32_t>& page) {
    const std::size_t key = static_cast<std::size_t>(sort);
    const std::uint8_t* bucket = data.rankBucket[key].data();
    // Neighbouring candidates often share a stretch (items of one category rank alike), and
    // a run of increments of one counter waits on each other's store; four rotating tallies
    // keep consecutive increments apart.
    constexpr std::size_t kWays = 4;
    std::array<std::array<std::uint32_t, IndexData::kRankBuckets>, kWays> tallies{};
    const std::size_t count = candidates.size();
    std::size_t k = 0;
    for (; k + kWays <= count; k += kWays) {
        for (std::size_t way = 0; way < kWays; ++way) {
            const std::uint32_t i = candidates[k + way];
            tallies[way][bucket[i]] += pass(i);
        }
    }
    for (; k < count; ++k) tallies[0][bucket[candidates[k]]] += pass(candidates[k]);
    std::array<std::uint32_t, IndexData::kRankBuckets> tally{};
    std::size_t total = 0;
    for (std::size_t b = 0; b < IndexData::kRankBuckets; ++b) {
        for (std::size_t way = 0; way < kWays; ++way) tally[b] += tallies[way][b];
        total += tally[b];
    }
    const std::size_t need = std::min(total, offset + limit);
    if (offset >= need) return total;
    // The stretch holding the need-th match, and the matches above it.
    std::size_t last = 0;
    std::size_t above = 0;
    while (above + tally[last] < need) above += tally[last++];
    const double stretch = static_cast<double>(data.ItemCount()) / IndexData::kRankBuckets;
    const double walkSteps = (static_cast<double>(last) + static_cast<double>(need - above) / tally[last]) * stretch;
    // A step of the walk binary-searches the candidates; ranking the matches costs a second
    // pass over them.
    const auto probes = static_cast<double>(std::bit_width(candidates.size()));
    if (walkSteps * probes < 2.0 * static_cast<double>(candidates.size())) {
        WalkRanking(
            data, sort, offset, need,
            [&](std::uint32_t i) { return std::binary_search(candidates.begin(), candidates.end(), i) && pass(i); },
            page);
        return total;
    }
    SelectFromStretches(data, sort, candidates, pass, last, offset, need, page);
    return total;
}

}  // namespace velmora::server::index
