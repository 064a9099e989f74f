#include "replies/clickredirect.h"

#include <algorithm>

#include "platform/urltext.h"
#include "platform/utf8.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

// A click is redirected only once it is recorded; the client may simply try again.
httpd::HttpResponse NotRecorded() { return TextReply(503, "the click cannot be recorded now\n"); }

}  // namespace

std::string RequestIdOf(const httpd::HttpRequest& request, const std::string& header) {
    if (header.empty()) return {};
    std::string id = request.Header(header).value_or(std::string());
    // Stored as text in the shared store, and a key there: anything else would make the batch
    // that holds it fail again and again.
    const bool usable = !id.empty() && id.size() <= kMaxRequestIdBytes &&
                        std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return usable ? id : std::string();
}

httpd::HttpResponse ClickRedirect(const ServiceContext& context, const httpd::HttpRequest& request,
                                  const RequestParams& params) {
    if (!params.RefuseRepeats({"pid", "item", "shop"}, nullptr)) return TextReply(400, "malformed query\n");
    const std::string pid = params.Value("pid");
    if (!IsPublisherId(pid)) return TextReply(400, "pid must look like mm_1_2_3\n");
    const std::string requestId = RequestIdOf(request, context.options.requestIdHeader);
    std::string location;
    if (params.Has("item")) {
        std::int64_t numIid = 0;
        if (!ParseInt64(params.Value("item"), &numIid) || !context.index.FindItem(numIid)) {
            return TextReply(404, "no such item\n");
        }
        if (!context.stats.RecordClick(pid, numIid, "", context.Now(), requestId)) return NotRecorded();
        location = context.options.publicUrl + "item/" + std::to_string(numIid);
    } else if (params.Has("shop")) {
        const std::string shop = params.Value("shop");
        if (shop.empty() || shop.size() > 256 || !platform::IsValidUtf8(shop)) return TextReply(400, "bad shop\n");
        if (!context.stats.RecordClick(pid, std::nullopt, shop, context.Now(), requestId)) return NotRecorded();
        location = context.options.publicUrl + "shop/" + platform::UrlComponentEncode(shop);
    } else {
        return TextReply(400, "item or shop is required\n");
    }
    // Only ever to a page of this service, built from checked values: never an open redirect.
    httpd::HttpResponse response = TextReply(302, "");
    response.headers.emplace_back("Location", location);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

}  // namespace velmora::server
