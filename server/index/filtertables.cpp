#include "index/filtertables.h"

#include <algorithm>
#include <climits>

#include "index/hugepages.h"

namespace velmora::server::index {

namespace {

void BuildBitsets(IndexData& d) {
    const std::uint32_t n = d.ItemCount();
    const std::size_t words = static_cast<std::size_t>(n) / 64 + 1;
    for (auto& bits : d.creditAtLeast) bits.assign(words, 0);
    for (auto& bits : d.creditAtMost) bits.assign(words, 0);
    d.guaranteed.assign(words, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        if (d.guarantee[i] != 0) d.guaranteed[i >> 6] |= bit;
        const int credit = d.credit[i];
        if (credit == 0) continue;
        for (int k = 1; k <= 20; ++k) {
            if (credit >= k) d.creditAtLeast[k - 1][i >> 6] |= bit;
            if (credit <= k) d.creditAtMost[k - 1][i >> 6] |= bit;
        }
    }
}

void BuildBlockSummaries(IndexData& d) {
    const std::uint32_t n = d.ItemCount();
    const std::size_t blocks = (static_cast<std::size_t>(n) + IndexData::kBlock - 1) / IndexData::kBlock;
    d.blockMinPrice.assign(blocks, INT64_MAX);
    d.blockMaxPrice.assign(blocks, INT64_MIN);
    d.blockCredit.assign(blocks * IndexData::kLevels, 0);
    d.blockCreditGuaranteed.assign(blocks * IndexData::kLevels, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t b = i / IndexData::kBlock;
        d.blockMinPrice[b] = std::min(d.blockMinPrice[b], d.price[i]);
        d.blockMaxPrice[b] = std::max(d.blockMaxPrice[b], d.price[i]);
        ++d.blockCredit[b * IndexData::kLevels + d.credit[i]];
        if (d.guarantee[i] != 0) ++d.blockCreditGuaranteed[b * IndexData::kLevels + d.credit[i]];
    }
}

}  // namespace

void BuildFilterTables(IndexData& d) {
    const std::uint32_t n = d.ItemCount();
    d.hot.reserve(n);
    AdviseHugePages(d.hot.data(), d.hot.capacity() * sizeof(IndexData::Hot));
    d.hot.resize(n);
    for (std::uint32_t i = 0; i < n; ++i)
        d.hot[i] = {d.price[i], d.province[i], d.city[i], d.credit[i], d.guarantee[i]};
    BuildBitsets(d);
    if (n > 0) {
        const auto [lowest, highest] = std::minmax_element(d.price.begin(), d.price.end());
        d.minPrice = *lowest;
        d.maxPrice = *highest;
    }
    BuildBlockSummaries(d);
}

void BuildPriceRankCredit(IndexData& d) {
    const auto& byPrice = d.ranked[static_cast<std::size_t>(SortKey::PriceAsc)];
    d.priceRankCredit.resize(byPrice.size());
    for (std::size_t r = 0; r < byPrice.size(); ++r) {
        const std::uint32_t i = byPrice[r];
        d.priceRankCredit[r] =
            static_cast<std::uint8_t>(d.credit[i] | (d.guarantee[i] != 0 ? IndexData::kGuaranteedBit : 0));
    }
}

}  // namespace velmora::server::index
