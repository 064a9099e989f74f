#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::userdata::detail {

// A plain non-negative decimal text ("3", "3.2", "3.205"), rounded half up to `decimals`
// places and scaled by 10^decimals: ("3.205", 2) gives 321. nullopt for anything else (a
// sign, spaces, an exponent, nothing before or after the point, over 15 integer digits).
std::optional<std::int64_t> ParseScaledDecimal(std::string_view text, int decimals);

// 321 as "3.21".
std::string HundredthsText(std::int64_t hundredths);

}  // namespace velmora::userdata::detail
