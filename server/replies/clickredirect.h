#pragma once

#include "httpd/httpserver.h"
#include "replies/requestcheck.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// Answers click?pid=..&item=.. and click?pid=..&shop=..: records the click, then redirects
// (302) to the service's own item or shop page.
httpd::HttpResponse ClickRedirect(const ServiceContext& context, const RequestParams& params);

}  // namespace velmora::server
