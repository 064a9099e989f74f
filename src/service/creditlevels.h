#pragma once

#include <array>
#include <string_view>

namespace velmora::service {

// The twenty seller credit levels have one icon each, named by kind and count: scores 1..5
// are 1..5 red hearts ("b_red_N.gif"), 6..10 blue diamonds ("s_blue_N.gif"), 11..15 blue
// crowns ("s_cap_N.gif"), 16..20 golden crowns ("s_crown_N.gif"). The result page links
// them and the reference service draws them, so both go by this one table.
inline constexpr int kCreditLevels = 20;
inline constexpr int kCreditLevelsPerKind = 5;

// The levels' names as the item search's start_credit and end_credit give them, score 1..20.
inline constexpr std::array<std::string_view, kCreditLevels> kCreditLevelNames = {
    "1heart",       "2heart",       "3heart",       "4heart",       "5heart",        //
    "1diamond",     "2diamond",     "3diamond",     "4diamond",     "5diamond",      //
    "1crown",       "2crown",       "3crown",       "4crown",       "5crown",        //
    "1goldencrown", "2goldencrown", "3goldencrown", "4goldencrown", "5goldencrown",  //
};

// 1..20 for a level's name, 0 for any other text.
int CreditLevelScore(std::string_view name);

// "b_red_1.gif" .. "s_crown_5.gif" for 1..20; empty for any other score.
std::string_view CreditIconFileName(int score);

// The score whose icon file is `fileName`, 0 for any other name.
int CreditIconScore(std::string_view fileName);

}  // namespace velmora::service
