/*
 * Maps seller credit levels to scores 1..20 by position in two parallel tables: the level names
 * from the header and the icon file names here. Index i stands for score i+1 in both tables.
 */
#include "service/creditlevels.h"

#include <array>

namespace velmora::service {
namespace {

// clang-format off
constexpr std::array<std::string_view, kCreditLevels> kCreditIconFileNames = {
    "b_red_1.gif",   "b_red_2.gif",   "b_red_3.gif",   "b_red_4.gif",   "b_red_5.gif",
    "s_blue_1.gif",  "s_blue_2.gif",  "s_blue_3.gif",  "s_blue_4.gif",  "s_blue_5.gif",
    "s_cap_1.gif",   "s_cap_2.gif",   "s_cap_3.gif",   "s_cap_4.gif",   "s_cap_5.gif",
    "s_crown_1.gif", "s_crown_2.gif", "s_crown_3.gif", "s_crown_4.gif", "s_crown_5.gif",
};
// clang-format on

}  // namespace

int CreditLevelScore(std::string_view name) {
    for (std::size_t i = 0; i < kCreditLevelNames.size(); ++i) {
        // The search is linear, exact and case-sensitive; "1diamond" at index 5 gives 6.
        if (kCreditLevelNames[i] == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string_view CreditIconFileName(int score) {
    // The range check comes before indexing, so 0 or 21 gives an empty view instead of reading
    // outside the table.
    if (score < 1 || score > kCreditLevels) return {};
    return kCreditIconFileNames[static_cast<std::size_t>(score - 1)];
}

int CreditIconScore(std::string_view fileName) {
    for (std::size_t i = 0; i < kCreditIconFileNames.size(); ++i) {
        // "s_cap_2.gif" at index 11 gives 12.
        if (kCreditIconFileNames[i] == fileName) return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace velmora::service
