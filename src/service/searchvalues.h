#pragma once

#include <array>
#include <string_view>

namespace velmora::service {

// Values of the item search conditions that the service knows by name or bounds, so that a
// client can check them before sending and the reference service refuses exactly the rest.
// The seller credit level names are in creditlevels.h.

// The sort keys, in the order the window offers them.
inline constexpr std::array<std::string_view, 5> kSortKeys = {
    "commissionVolume_desc", "price_asc", "price_desc", "credit_desc", "commissionNum_desc",
};

// Pages are numbered from 1; the service serves forty items a page up to this one.
inline constexpr int kLastPageNo = 99;

}  // namespace velmora::service
