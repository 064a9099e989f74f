#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "httpd/httpserver.h"
#include "servicecontext.h"

namespace velmora::server {

// Drawn pictures, served as SVG (image/svg+xml): browsers go by the declared type whatever
// the ".jpg" or ".gif" in the address, which the client's pages fix.

// A product picture: a coloured product shape on a tinted ground with the first characters
// of the title. Same item, same picture.
std::string ProductPictureSvg(std::int64_t numIid, std::string_view title, int size);

// A credit level icon for one of the twenty names "b_red_1" .. "s_crown_5" (without ".gif"):
// n hearts, diamonds, blue crowns (caps) or golden crowns. nullopt for any other name.
std::optional<std::string> CreditIconSvg(std::string_view name);

// pic/<num_iid>_b.jpg (220 pixels) and pic/<num_iid>_sum.jpg (78) of an item in the catalogue.
httpd::HttpResponse PictureReply(const ServiceContext& context, std::string_view fileName);
// icons/newrank/<name>.gif.
httpd::HttpResponse CreditIconReply(std::string_view fileName);

}  // namespace velmora::server
