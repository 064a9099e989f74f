#pragma once

#include <cstddef>
#include <string>

#include "httpd/httpserver.h"
#include "replies/requestcheck.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// Answers click?pid=..&item=.. and click?pid=..&shop=..: records the click, then redirects
// (302) to the service's own item or shop page. The click is recorded under the request id
// that the header named by the options' requestIdHeader holds, when one is named.
httpd::HttpResponse ClickRedirect(const ServiceContext& context, const httpd::HttpRequest& request,
                                  const RequestParams& params);

// The request id that `request` carries in `header`: empty when no header is named (none is
// trusted), the request has none, or its value is not one a balancer makes (1 to
// kMaxRequestIdBytes printable ASCII characters), which is then counted as a click without one.
inline constexpr std::size_t kMaxRequestIdBytes = 256;
std::string RequestIdOf(const httpd::HttpRequest& request, const std::string& header);

}  // namespace velmora::server
