#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index/indexdata.h"

namespace velmora::server::index {

// Items offset..need-1 of `matches` in the ranking of `sort`, appended to `page`, by ranking
// the matches themselves: for few matches.
void RankMatches(const IndexData& data, SortKey sort, std::span<const std::uint32_t> matches, std::size_t offset,
                 std::size_t need, std::vector<std::uint32_t>& page);

// The same page found by walking the ranking from the top and keeping the items for which
// `keep` holds: for many matches, where the walk stops long before it has seen them all.
template <typename Keep>
void WalkRanking(const IndexData& data, SortKey sort, std::size_t offset, std::size_t need, Keep keep,
                 std::vector<std::uint32_t>& page) {
    const auto& ranked = data.ranked[static_cast<std::size_t>(sort)];
    std::size_t found = 0;
    for (std::size_t r = 0; r < ranked.size() && found < need; ++r) {
        const std::uint32_t i = ranked[r];
        if (!keep(i)) continue;
        if (found >= offset) page.push_back(i);
        ++found;
    }
}

// Whether an item is one of a sorted list of candidates, asked once per step of a walk. A
// short walk against a long list binary-searches the list; otherwise the candidates are
// marked in a bitset of the thread (and unmarked when this ends), one pass over the list.
class CandidateSet final {
public:
    CandidateSet(std::span<const std::uint32_t> candidates, std::size_t expectedSteps, std::uint32_t itemCount);
    ~CandidateSet();
    CandidateSet(const CandidateSet&) = delete;
    CandidateSet& operator=(const CandidateSet&) = delete;

    bool Contains(std::uint32_t i) const;

private:
    std::span<const std::uint32_t> m_candidates;
    std::vector<std::uint64_t>* m_bits = nullptr;
};

}  // namespace velmora::server::index
