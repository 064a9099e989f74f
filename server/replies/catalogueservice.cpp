/*
 * Turns each HTTP request into a reply. Handle first refuses overlong queries, then Route parses
 * the query once and dispatches by exact path, or by path prefix, to the reply functions, passing
 * each the shared ServiceContext. The constructor builds that context with the public address
 * ending in '/', so replies can append relative paths such as "item/" to it directly. The item
 * search is a member object built from the context because it keeps a reply cache and item pieces
 * from one request to the next.
 */
#include "replies/catalogueservice.h"

#include "replies/categoryreply.h"
#include "replies/checkin.h"
#include "replies/clickredirect.h"
#include "replies/picturereply.h"
#include "replies/releasefiles.h"
#include "replies/requestcheck.h"
#include "replies/servicereply.h"
#include "replies/sitepages.h"

namespace velmora::server {

namespace {

using httpd::HttpRequest;
using httpd::HttpResponse;

constexpr std::string_view kItemSearchPath = "/taobao/tbk_items.php";
constexpr std::string_view kCategoryListPath = "/taobao/tb_itemcats.php";

ServiceOptions WithRootAddress(ServiceOptions options) {
    if (options.publicUrl.empty() || options.publicUrl.back() != '/') options.publicUrl += '/';
    return options;
}

}  // namespace

// m_context must be initialised before m_itemSearch, which keeps a reference to it; the member
// order in the class declaration gives that order.
CatalogueService::CatalogueService(const CatalogueIndex& index, Statistics& stats, ServiceOptions options)
    : m_context{index, stats, WithRootAddress(std::move(options))}, m_itemSearch(m_context) {}

HttpResponse CatalogueService::Handle(const HttpRequest& request) const {
    try {
        const std::string_view path = request.path;
        // The two signed API scripts answer an overlong query in their XML error form, so an API
        // client still gets an error it can parse. Every other path gets a plain 414.
        if (request.query.size() > m_context.options.maxQueryBytes) {
            if (path == kItemSearchPath || path == kCategoryListPath) {
                return ErrorReply(Invalid("query", "the query is too long"));
            }
            return TextReply(414, "query too long\n");
        }
        return Route(request);
    } catch (const std::exception&) {
        // Nothing here is expected to throw but allocation; a request that does is refused on
        // its own and the service keeps answering the others.
        return TextReply(503, "the service cannot answer this request now\n");
    }
}

HttpResponse CatalogueService::Route(const HttpRequest& request) const {
    const std::string_view path = request.path;
    // Parsed once for every script; a malformed query is refused by those that read it.
    RequestParams params;
    params.Parse(request.query);
    if (path == kItemSearchPath) return m_itemSearch.Answer(params);
    if (path == kCategoryListPath) return CategoryListReply(m_context, params);
    if (path == "/taobao/I/ok_vm.php") return CheckInReply(m_context, params);
    if (path == "/taobao/I/count.html") return StatisticsPage(m_context, params);
    if (path == "/click") return ClickRedirect(m_context, request, params);
    if (path == "/" || path == "/index.html") return HomePage(m_context);
    // Matches a path prefix and hands back what follows it: "/item/42" under "/item/" sets rest to
    // "42". rest is only written when the lambda returns true.
    auto under = [&](std::string_view prefix, std::string_view* rest) {
        if (path.substr(0, prefix.size()) != prefix) return false;
        *rest = path.substr(prefix.size());
        return true;
    };
    std::string_view rest;
    if (under("/pic/", &rest)) return PictureReply(m_context, rest);
    if (under("/icons/newrank/", &rest)) return CreditIconReply(rest);
    if (under("/item/", &rest)) return ItemPage(m_context, rest);
    if (under("/shop/", &rest)) return ShopPage(m_context, rest);
    if (under("/releases/", &rest)) return ReleaseFileReply(m_context, rest);
    return TextReply(404, "not found\n");
}

}  // namespace velmora::server
