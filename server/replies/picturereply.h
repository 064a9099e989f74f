#pragma once

#include <string_view>

#include "httpd/httpserver.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// pic/<num_iid>_b.jpg (220 pixels) and pic/<num_iid>_sum.jpg (78) of an item in the catalogue.
httpd::HttpResponse PictureReply(const ServiceContext& context, std::string_view fileName);
// icons/newrank/<name>.gif, served as PNG (image/png): browsers go by the declared type
// whatever the ".gif" in the address.
httpd::HttpResponse CreditIconReply(std::string_view fileName);

}  // namespace velmora::server
