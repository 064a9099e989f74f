/*
 * Builds the service's HTML pages: the statistics page, an item page, a seller's shop page and the
 * home page. Each reads the catalogue and settings through the ServiceContext and returns an
 * HtmlReply. An unknown item or seller gets a plain-text 404. Catalogue and request text passes
 * through HtmlEscape before it enters the markup, and the item and shop pages share the head from
 * PageHead.
 */
#include "replies/sitepages.h"

#include "platform/htmltext.h"
#include "platform/urltext.h"
#include "platform/utf8.h"
#include "replies/itemxml.h"
#include "replies/servicereply.h"
#include "service/creditlevels.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

using httpd::HttpResponse;
using platform::HtmlEscape;

// Upper bound on the items listed on a shop page, passed to ItemsOfSeller as its limit.
constexpr std::size_t kShopPageItems = 40;

std::string PageHead(std::string_view title) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title><style>body{font-family:sans-serif;margin:2em;color:#333}.price{color:#ff2900;font-size:1.6em;"
           "font-weight:bold}.item{display:flex;gap:2em}.list a{color:#0063dc;text-decoration:none}"
           "li{margin:.4em 0}</style></head><body>";
}

}  // namespace

HttpResponse StatisticsPage(const ServiceContext& context, const RequestParams& params) {
    std::string pid;
    // Only a well-formed query with a valid publisher id names the publisher; otherwise the load
    // is recorded under an empty pid.
    if (params.WellFormed() && IsPublisherId(params.Value("pid"))) pid = params.Value("pid");
    context.stats.RecordLoad(pid, context.Now());
    const StatsSummary summary = context.stats.Summary();
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velmora service statistics</title>"
        "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
        "td,th{border:1px solid #ccc;padding:4px 10px;text-align:right}th:first-child,td:first-child{text-align:left}"
        "</style></head><body><h1>Velmora service statistics</h1>";
    html += "<p>Page loads: " + std::to_string(summary.totalLoads) +
            "<br>Clicks: " + std::to_string(summary.totalClicks) +
            "<br>Items in the catalogue: " + std::to_string(context.index.ItemCount()) + "</p>";
    html += "<table><tr><th>Publisher</th><th>Loads</th><th>Item clicks</th><th>Shop clicks</th></tr>";
    for (const PublisherCounts& row : summary.publishers) {
        html += "<tr><td>" + HtmlEscape(row.pid) + "</td><td>" + std::to_string(row.loads) + "</td><td>" +
                std::to_string(row.itemClicks) + "</td><td>" + std::to_string(row.shopClicks) + "</td></tr>";
    }
    html += "</table></body></html>";
    HttpResponse response = HtmlReply(std::move(html));
    // Set to no-store because every visit records a load, which changes the counts shown.
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse ItemPage(const ServiceContext& context, std::string_view numIidText) {
    std::int64_t numIid = 0;
    if (!ParseInt64(numIidText, &numIid)) return TextReply(404, "no such item\n");
    const auto index = context.index.FindItem(numIid);
    if (!index) return TextReply(404, "no such item\n");
    const ItemView item = context.index.Item(*index);
    const std::string& base = context.options.publicUrl;
    const std::string picture =
        item.picture.empty() ? base + "pic/" + std::to_string(numIid) + "_b.jpg" : std::string(item.picture) + "_b.jpg";
    std::string html = PageHead(item.title);
    html += "<div class=\"item\"><div>";
    // The image is left out when the address fails IsWebAddress, so an address that check rejects
    // never reaches src.
    if (platform::IsWebAddress(picture)) html += "<img src=\"" + HtmlEscape(picture) + "\" width=\"230\" alt=\"\">";
    html += "</div><div><h1>" + HtmlEscape(item.title) + "</h1>";
    html += "<p class=\"price\">￥" + FormatCents(item.priceCents) + "</p>";
    html += "<p>30天售出 " + std::to_string(item.volume) + " 件 · " + HtmlEscape(ItemLocation(item)) + "</p>";
    // The nick is percent-encoded for the path, then the whole address is HTML-escaped for the
    // attribute; ShopPage decodes the nick back.
    html += "<p>卖家: <a href=\"" + HtmlEscape(base + "shop/" + platform::UrlComponentEncode(item.nick)) + "\">" +
            HtmlEscape(item.nick) + "</a>";
    // A credit with no icon file name gets no image.
    if (const std::string_view icon = service::CreditIconFileName(item.credit); !icon.empty()) {
        html += " <img src=\"" + HtmlEscape(base + "icons/newrank/" + std::string(icon)) + "\" alt=\"\">";
    }
    html += "</p>";
    if (!item.shopTitle.empty()) html += "<p>" + HtmlEscape(item.shopTitle) + "</p>";
    if (item.guarantee) html += "<p>消费者保障</p>";
    if (platform::IsWebAddress(item.detailUrl)) {
        html += "<p><a href=\"" + HtmlEscape(item.detailUrl) + "\" rel=\"noreferrer\">商品原页面</a></p>";
    }
    html += "</div></div></body></html>";
    return HtmlReply(std::move(html));
}

HttpResponse ShopPage(const ServiceContext& context, std::string_view encodedNick) {
    const auto nick = platform::PercentDecode(encodedNick);
    // A nick that fails to decode, is empty, is over 256 bytes or is not valid UTF-8 is answered
    // like an unknown shop, before any index lookup.
    if (!nick || nick->empty() || nick->size() > 256 || !platform::IsValidUtf8(*nick)) {
        return TextReply(404, "no such shop\n");
    }
    const std::vector<std::uint32_t> items = context.index.ItemsOfSeller(*nick, kShopPageItems);
    // A seller is known only through its items, so a nick with no items gets a 404.
    if (items.empty()) return TextReply(404, "no such shop\n");
    std::string html = PageHead(*nick);
    const ItemView first = context.index.Item(items.front());
    // The heading takes the shop title of the first listed item and falls back to the nick when
    // that is empty.
    html += "<h1>" + HtmlEscape(first.shopTitle.empty() ? std::string_view(*nick) : first.shopTitle) + "</h1>";
    html += "<p>卖家: " + HtmlEscape(*nick) + "</p><ul class=\"list\">";
    for (const std::uint32_t index : items) {
        const ItemView item = context.index.Item(index);
        // Each item links to this service's own item page by num_iid rather than to the
        // catalogue's detail address.
        html += "<li><a href=\"" + HtmlEscape(context.options.publicUrl + "item/" + std::to_string(item.numIid)) +
                "\">" + HtmlEscape(item.title) + "</a> ￥" + FormatCents(item.priceCents) + "</li>";
    }
    html += "</ul></body></html>";
    return HtmlReply(std::move(html));
}

HttpResponse HomePage(const ServiceContext& context) {
    std::string html = PageHead("velmora-service");
    // The statistics link is relative, so it resolves against the address the home page was served
    // from.
    html += "<h1>velmora-service</h1><p>" + std::to_string(context.index.ItemCount()) +
            " items in the catalogue.</p><p><a href=\"taobao/I/count.html\">Statistics</a></p></body></html>";
    return HtmlReply(std::move(html));
}

}  // namespace velmora::server
