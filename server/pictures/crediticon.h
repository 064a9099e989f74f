#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server {

// A seller credit icon as a PNG file, for one of the twenty file names the pages ask for,
// "b_red_1.gif" .. "s_crown_5.gif": n red hearts, blue diamonds, blue crowns (caps) or golden
// crowns side by side, one to a 16 x 16 cell, on a transparent ground so the list's hover
// tint shows through. nullopt for any other name.
std::optional<std::string> CreditIconPng(std::string_view fileName);

}  // namespace velmora::server
