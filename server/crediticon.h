#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server {

// A seller credit icon as a PNG file, for one of the twenty names "b_red_1" .. "s_crown_5"
// (without ".gif"): n red hearts, blue diamonds, blue crowns (caps) or golden crowns side by
// side, one to a 16 x 16 cell, on a transparent ground so the list's hover tint shows
// through. nullopt for any other name.
std::optional<std::string> CreditIconPng(std::string_view name);

}  // namespace velmora::server
