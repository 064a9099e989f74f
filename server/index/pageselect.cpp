#include "index/pageselect.h"

#include <algorithm>
#include <bit>

namespace velmora::server::index {

void RankMatches(const IndexData& d, SortKey sort, std::span<const std::uint32_t> matches, std::size_t offset,
                 std::size_t need, std::vector<std::uint32_t>& page) {
    need = std::min(need, matches.size());
    if (offset >= need) return;
    const auto& rankOf = d.rankOf[static_cast<std::size_t>(sort)];
    // Rank and item in one word, so the partial sort compares plain integers.
    thread_local std::vector<std::uint64_t> tlsKeyed;
    std::vector<std::uint64_t>& keyed = tlsKeyed;
    keyed.clear();
    for (const std::uint32_t i : matches) keyed.push_back((std::uint64_t{rankOf[i]} << 32) | i);
    std::partial_sort(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(need), keyed.end());
    for (std::size_t k = offset; k < need; ++k) page.push_back(static_cast<std::uint32_t>(keyed[k] & 0xFFFFFFFFu));
}

namespace {

thread_local std::vector<std::uint64_t> tlsCandidateBits;

}  // namespace

CandidateSet::CandidateSet(std::span<const std::uint32_t> candidates, std::size_t expectedSteps,
                           std::uint32_t itemCount)
    : m_candidates(candidates) {
    // A binary search costs about log2(list) probes per step; marking costs two passes over
    // the list (mark, then unmark).
    const std::size_t probes = expectedSteps * static_cast<std::size_t>(std::bit_width(candidates.size()));
    if (probes <= 2 * candidates.size()) return;
    m_bits = &tlsCandidateBits;
    if (m_bits->size() < itemCount / 64 + 1) m_bits->assign(itemCount / 64 + 1, 0);
    for (const std::uint32_t i : candidates) (*m_bits)[i >> 6] |= std::uint64_t{1} << (i & 63);
}

CandidateSet::~CandidateSet() {
    if (m_bits == nullptr) return;
    for (const std::uint32_t i : m_candidates) (*m_bits)[i >> 6] = 0;
}

bool CandidateSet::Contains(std::uint32_t i) const {
    if (m_bits != nullptr) return ((*m_bits)[i >> 6] >> (i & 63)) & 1;
    return std::binary_search(m_candidates.begin(), m_candidates.end(), i);
}

}  // namespace velmora::server::index
