#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::server {

// Credit icons, drawn and served as SVG (image/svg+xml): browsers go by the declared type
// whatever the ".gif" in the address.

// A credit level icon for one of the twenty names "b_red_1" .. "s_crown_5" (without ".gif"):
// n hearts, diamonds, blue crowns (caps) or golden crowns. nullopt for any other name.
std::optional<std::string> CreditIconSvg(std::string_view name);

}  // namespace velmora::server
