#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "index/indexdata.h"

namespace velmora::server::index {

// The price, credit, guarantee and area conditions of one query, tested per item. Inline:
// the plans call it once per candidate in their tightest loops.
class ItemFilter final {
public:
    ItemFilter(const IndexData& data, const ItemQuery& query)
        : m_data(data),
          m_minPrice(query.minPriceCents.value_or(INT64_MIN)),
          m_maxPrice(query.maxPriceCents.value_or(INT64_MAX)),
          // The search form's default bounds (0 to 999999999 yuan) hold every item: no test then.
          m_byPrice(m_minPrice > data.minPrice || m_maxPrice < data.maxPrice),
          m_byCredit(query.minCredit != 0 || query.maxCredit != 0),
          m_minCredit(std::max(query.minCredit, 1)),
          m_maxCredit(query.maxCredit == 0 ? 20 : query.maxCredit),
          m_guaranteeOnly(query.guaranteeOnly) {
        if (m_byCredit) {
            m_atLeast = data.creditAtLeast[m_minCredit - 1].data();
            if (m_maxCredit != 20) m_atMost = data.creditAtMost[m_maxCredit - 1].data();
        }
        if (m_guaranteeOnly) m_guaranteed = data.guaranteed.data();
        for (const std::string& area : query.areas) {
            if (area.empty()) continue;
            m_byArea = true;
            if (m_placeWanted.empty()) m_placeWanted.assign(data.places.size(), 0);
            auto it = data.placeIds.find(area);
            if (it != data.placeIds.end() && it->second != 0) m_placeWanted[it->second] = 1;
        }
    }

    bool Any() const { return m_byPrice || m_byCredit || m_guaranteeOnly || m_byArea; }
    bool ByPrice() const { return m_byPrice; }
    bool ByCredit() const { return m_byCredit; }
    bool ByArea() const { return m_byArea; }
    bool GuaranteeOnly() const { return m_guaranteeOnly; }
    std::int64_t MinPrice() const { return m_minPrice; }
    std::int64_t MaxPrice() const { return m_maxPrice; }
    int MinCredit() const { return m_minCredit; }
    int MaxCredit() const { return m_maxCredit; }

    // Only credit and guarantee conditions, which the bitsets answer alone.
    bool BitsOnly() const { return !m_byPrice && !m_byArea; }

    // 1 when item i passes the credit and guarantee conditions, else 0. Without branches: a
    // long candidate list passes them at random, and a mispredicted branch per candidate
    // cost more than the three loads.
    std::uint64_t PassBit(std::uint32_t i) const { return (PassWord(i >> 6) >> (i & 63)) & 1; }

    // Bit k set when item 64*w+k passes the credit and guarantee conditions.
    std::uint64_t PassWord(std::size_t w) const {
        std::uint64_t word = ~std::uint64_t{0};
        if (m_atLeast) word &= m_atLeast[w];
        if (m_atMost) word &= m_atMost[w];
        if (m_guaranteed) word &= m_guaranteed[w];
        return word;
    }

    bool PassesExceptPrice(std::uint32_t i) const {
        if (PassBit(i) == 0) return false;
        if (m_byArea) {
            const IndexData::Hot& h = m_data.hot[i];
            if (m_placeWanted[h.province] == 0 && m_placeWanted[h.city] == 0) return false;
        }
        return true;
    }

    bool Passes(std::uint32_t i) const {
        if (!PassesExceptPrice(i)) return false;
        return !m_byPrice || (m_data.hot[i].price >= m_minPrice && m_data.hot[i].price <= m_maxPrice);
    }

private:
    const IndexData& m_data;
    std::int64_t m_minPrice;
    std::int64_t m_maxPrice;
    bool m_byPrice;
    bool m_byCredit;
    int m_minCredit;
    int m_maxCredit;
    bool m_guaranteeOnly;
    bool m_byArea = false;
    const std::uint64_t* m_atLeast = nullptr;
    const std::uint64_t* m_atMost = nullptr;
    const std::uint64_t* m_guaranteed = nullptr;
    std::vector<char> m_placeWanted;
};

}  // namespace velmora::server::index
