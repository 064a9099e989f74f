#pragma once

#include <string>
#include <variant>
#include <vector>

#include "httpd/httpserver.h"
#include "index/catalogueindex.h"
#include "replies/itemxml.h"
#include "replies/replycache.h"
#include "replies/requestcheck.h"
#include "replies/servicecontext.h"

namespace velmora::server {

// A checked item search: the index query and the reply's field list.
struct ItemSearchRequest {
    ItemQuery query;
    std::vector<std::string> fields;
};

// The search conditions of a request whose signature matched with `reading`, or the refusal.
std::variant<ItemSearchRequest, ApiError> ParseItemSearch(const RequestParams& params, KeywordReading reading);

// Answers taobao/tbk_items.php: checks the request, searches, writes the XML, and keeps the
// reply for the next identical search.
class ItemSearchReply final {
public:
    explicit ItemSearchReply(const ServiceContext& context);
    ItemSearchReply(const ItemSearchReply&) = delete;
    ItemSearchReply& operator=(const ItemSearchReply&) = delete;

    httpd::HttpResponse Answer(const RequestParams& params) const;

private:
    const ServiceContext& m_context;
    mutable ReplyCache m_replies;
    ItemReplyWriter m_writer;
};

}  // namespace velmora::server
