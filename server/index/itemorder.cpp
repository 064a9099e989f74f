#include "index/itemorder.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace velmora::server::index {

namespace {

template <typename T>
void Permute(std::vector<T>& values, const std::vector<std::uint32_t>& order) {
    std::vector<T> out;
    out.reserve(order.size());
    for (const std::uint32_t from : order) out.push_back(values[from]);
    values.swap(out);
}

void LayOutTitles(IndexData& d, const std::vector<std::uint32_t>& order, TitlesAsRead titles) {
    d.titleBytes.clear();
    d.titleBytes.reserve(titles.bytes.size());
    d.titleStart.assign(1, 0);
    d.titleStart.reserve(order.size() + 1);
    for (const std::uint32_t from : order) {
        const StrRef ref = titles.refs[from];
        d.titleBytes.append(titles.bytes, ref.offset, ref.length);
        d.titleStart.push_back(static_cast<std::uint32_t>(d.titleBytes.size()));
    }
}

}  // namespace

void OrderItemsByCategory(IndexData& d, const CategoryTree& tree, TitlesAsRead titles) {
    const std::uint32_t n = d.ItemCount();
    constexpr std::uint32_t kNoCategory = 0xFFFFFFFFu;
    std::vector<std::uint32_t> itemDfs(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto it = tree.position.find(d.cid[i]);
        itemDfs[i] = it == tree.position.end() ? kNoCategory : tree.first[it->second];
    }
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(itemDfs[a], d.numIid[a]) < std::tie(itemDfs[b], d.numIid[b]);
    });
    LayOutTitles(d, order, std::move(titles));
    Permute(itemDfs, order);
    Permute(d.numIid, order);
    Permute(d.nick, order);
    Permute(d.picture, order);
    Permute(d.detailUrl, order);
    Permute(d.shopTitle, order);
    Permute(d.province, order);
    Permute(d.city, order);
    Permute(d.cid, order);
    Permute(d.price, order);
    Permute(d.volume, order);
    Permute(d.commissionRate, order);
    Permute(d.commissionNum, order);
    Permute(d.commissionVolume, order);
    Permute(d.credit, order);
    Permute(d.guarantee, order);

    for (std::size_t c = 0; c < tree.first.size(); ++c) {
        const auto lo = std::lower_bound(itemDfs.begin(), itemDfs.end(), tree.first[c]) - itemDfs.begin();
        const auto hi = std::lower_bound(itemDfs.begin(), itemDfs.end(), tree.end[c]) - itemDfs.begin();
        d.subtreeItems[d.categories[c].cid] = {static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)};
    }
}

void BuildNumIidOrder(IndexData& d) {
    d.byNumIid.resize(d.ItemCount());
    std::iota(d.byNumIid.begin(), d.byNumIid.end(), 0u);
    std::sort(d.byNumIid.begin(), d.byNumIid.end(),
              [&](std::uint32_t a, std::uint32_t b) { return d.numIid[a] < d.numIid[b]; });
}

}  // namespace velmora::server::index
