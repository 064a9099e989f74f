#include "index/rankings.h"

#include <algorithm>
#include <numeric>

#include "index/hugepages.h"

namespace velmora::server::index {

namespace {

template <typename Before>
void Rank(IndexData& d, SortKey key, Before before) {
    auto& ranked = d.ranked[static_cast<std::size_t>(key)];
    ranked.resize(d.ItemCount());
    std::iota(ranked.begin(), ranked.end(), 0u);
    std::sort(ranked.begin(), ranked.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (before(a, b)) return true;
        if (before(b, a)) return false;
        return d.numIid[a] < d.numIid[b];
    });
}

}  // namespace

void BuildRankings(IndexData& d) {
    Rank(d, SortKey::CommissionVolumeDesc,
         [&](std::uint32_t a, std::uint32_t b) { return d.commissionVolume[a] > d.commissionVolume[b]; });
    Rank(d, SortKey::PriceAsc, [&](std::uint32_t a, std::uint32_t b) { return d.price[a] < d.price[b]; });
    Rank(d, SortKey::PriceDesc, [&](std::uint32_t a, std::uint32_t b) { return d.price[a] > d.price[b]; });
    // Unknown credit (0) sorts after every known level.
    Rank(d, SortKey::CreditDesc, [&](std::uint32_t a, std::uint32_t b) { return d.credit[a] > d.credit[b]; });
    Rank(d, SortKey::CommissionNumDesc,
         [&](std::uint32_t a, std::uint32_t b) { return d.commissionNum[a] > d.commissionNum[b]; });
}

bool IndexRankPositions(IndexData& d) {
    const std::uint32_t n = d.ItemCount();
    constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
    for (std::size_t k = 0; k < kSortKeyCount; ++k) {
        const auto& ranked = d.ranked[k];
        auto& rankOf = d.rankOf[k];
        auto& bucket = d.rankBucket[k];
        if (ranked.size() != n) return false;
        rankOf.clear();
        rankOf.reserve(n);
        AdviseHugePages(rankOf.data(), rankOf.capacity() * sizeof(std::uint32_t));
        rankOf.assign(n, kUnset);
        for (std::uint32_t r = 0; r < n; ++r) {
            const std::uint32_t item = ranked[r];
            if (item >= n || rankOf[item] != kUnset) return false;
            rankOf[item] = r;
        }
        // A pass of its own in item order: written in the loop above, each byte was one more
        // scattered store per item.
        bucket.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            bucket[i] = static_cast<std::uint8_t>(std::uint64_t{rankOf[i]} * IndexData::kRankBuckets / n);
        }
    }
    return true;
}

}  // namespace velmora::server::index
