#pragma once

#include <string_view>

#include "httpd/httpserver.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// Answers releases/<name>: a file of the releases folder, by bare name only.
httpd::HttpResponse ReleaseFileReply(const ServiceContext& context, std::string_view encodedName);

}  // namespace velmora::server
