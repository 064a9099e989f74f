#pragma once

#include "httpd/httpserver.h"
#include "replies/requestcheck.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// Answers taobao/tb_itemcats.php: the listed categories (`cids`), or a parent followed by its
// children (`parent_cid`, 0 giving a row "所有类目" first).
httpd::HttpResponse CategoryListReply(const ServiceContext& context, const RequestParams& params);

}  // namespace velmora::server
