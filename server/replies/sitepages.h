#pragma once

#include <string_view>

#include "httpd/httpserver.h"
#include "replies/requestcheck.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// The service's own HTML pages.

// taobao/I/count.html: records the page load of the publisher in `pid` (if well-formed), then
// shows the loads and clicks per publisher.
httpd::HttpResponse StatisticsPage(const ServiceContext& context, const RequestParams& params);
// item/<num_iid>: where an item click lands.
httpd::HttpResponse ItemPage(const ServiceContext& context, std::string_view numIidText);
// shop/<nick, percent-encoded>: where a shop click lands, with the seller's top items.
httpd::HttpResponse ShopPage(const ServiceContext& context, std::string_view encodedNick);
// The root.
httpd::HttpResponse HomePage(const ServiceContext& context);

}  // namespace velmora::server
