#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "httpd/httpserver.h"
#include "servicecontext.h"

namespace velmora::server {

// Credit icons, drawn and served as SVG (image/svg+xml): browsers go by the declared type
// whatever the ".gif" in the address.

// A credit level icon for one of the twenty names "b_red_1" .. "s_crown_5" (without ".gif"):
// n hearts, diamonds, blue crowns (caps) or golden crowns. nullopt for any other name.
std::optional<std::string> CreditIconSvg(std::string_view name);

// pic/<num_iid>_b.jpg (220 pixels) and pic/<num_iid>_sum.jpg (78) of an item in the catalogue.
httpd::HttpResponse PictureReply(const ServiceContext& context, std::string_view fileName);
// icons/newrank/<name>.gif.
httpd::HttpResponse CreditIconReply(std::string_view fileName);

}  // namespace velmora::server
