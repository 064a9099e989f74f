#include "index/pageselect.h"

#include <algorithm>

namespace velmora::server::index {

void RankMatches(const IndexData& d, SortKey sort, std::span<const std::uint32_t> matches, std::size_t offset,
                 std::size_t need, std::vector<std::uint32_t>& page) {
    need = std::min(need, matches.size());
    if (offset >= need) return;
    const auto& rankOf = d.rankOf[static_cast<std::size_t>(sort)];
    // Rank and item in one word, so the sort compares plain integers.
    std::vector<std::uint64_t>& keyed = RankScratch();
    keyed.clear();
    for (const std::uint32_t i : matches) keyed.push_back((std::uint64_t{rankOf[i]} << 32) | i);
    SortedPage(keyed, offset, need, page);
}

std::vector<std::uint64_t>& RankScratch() {
    thread_local std::vector<std::uint64_t> tlsKeyed;
    return tlsKeyed;
}

// A selection, then a sort of the page's own part: linear in the matches, where a partial
// sort pays log(need) for every match that enters its heap, which adds up on deep pages.
void SortedPage(std::vector<std::uint64_t>& keyed, std::size_t offset, std::size_t need,
                std::vector<std::uint32_t>& page) {
    const auto end = keyed.begin() + static_cast<std::ptrdiff_t>(need);
    const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(offset);
    if (end != keyed.end()) std::nth_element(keyed.begin(), end - 1, keyed.end());
    // Items before `first` only need to rank above it.
    if (first != keyed.begin()) std::nth_element(keyed.begin(), first, end);
    std::sort(first, end);
    for (auto it = first; it != end; ++it) page.push_back(static_cast<std::uint32_t>(*it & 0xFFFFFFFFu));
}

}  // namespace velmora::server::index
