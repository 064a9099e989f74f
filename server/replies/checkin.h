#pragma once

#include "httpd/httpserver.h"
#include "replies/requestcheck.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// Answers taobao/I/ok_vm.php: seven lines naming the latest published release, if any.
httpd::HttpResponse CheckInReply(const ServiceContext& context, const RequestParams& params);

}  // namespace velmora::server
