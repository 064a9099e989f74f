#include "catalogueservice.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "pictures.h"
#include "productpicture.h"
#include "platform/textcodec.h"
#include "requestcheck.h"
#include "textutil.h"

namespace velmora::server {

namespace {

using httpd::HttpRequest;
using httpd::HttpResponse;

constexpr std::size_t kPageSize = 40;
constexpr std::int64_t kMaxPage = 99;
constexpr std::size_t kMaxKeywordBytes = 256;
constexpr std::size_t kMaxAreaBytes = 2048;
constexpr std::size_t kMaxCids = 100;
constexpr std::size_t kMaxReleaseBytes = std::size_t{512} << 20;
constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr std::string_view kXmlType = "text/xml; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

struct ApiError {
    int code = 41;
    std::string msg;
    std::string subCode;
    std::string subMsg;
};

ApiError Invalid(std::string_view name, std::string subMsg) {
    return {41, "Invalid Arguments", "isv.invalid-parameter:" + std::string(name), std::move(subMsg)};
}

ApiError Missing(std::string_view name) {
    return {40, "Missing Required Arguments", "isv.missing-parameter:" + std::string(name),
            "parameter " + std::string(name) + " is required"};
}

// Refusals are answered with 400 and the marketplace's error document; it has no
// "total_results" and no "item_cats", so the client counts the request as failed.
HttpResponse ErrorReply(const ApiError& error) {
    HttpResponse response;
    response.status = 400;
    response.contentType = std::string(kXmlType);
    std::string& body = response.body;
    body += kXmlDeclaration;
    body += "<error_response><code>" + std::to_string(error.code) + "</code><msg>";
    AppendXmlEscaped(body, error.msg);
    body += "</msg><sub_code>";
    AppendXmlEscaped(body, error.subCode);
    body += "</sub_code><sub_msg>";
    AppendXmlEscaped(body, error.subMsg);
    body += "</sub_msg></error_response>";
    return response;
}

HttpResponse TextReply(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(body);
    return response;
}

HttpResponse HtmlReply(std::string body) {
    HttpResponse response;
    response.contentType = std::string(kHtmlType);
    response.body = std::move(body);
    return response;
}

bool IsLowerHex32(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    }
    return true;
}

// Publisher, stamp and signature checks shared by both catalogue scripts; the signature
// itself is checked by the caller, which knows the condition text.
std::optional<ApiError> CheckCredentials(const RequestParams& params) {
    const std::string* pid = params.Find("pid");
    if (!pid || pid->empty()) return Missing("pid");
    if (!IsPublisherId(*pid)) return Invalid("pid", "pid must look like mm_1_2_3");
    const std::string* stamp = params.Find("stamp");
    if (!stamp || stamp->empty()) return Missing("stamp");
    std::int64_t value = 0;
    if (!ParseInt64(*stamp, &value) || value < INT32_MIN || value > INT32_MAX) {
        return Invalid("stamp", "stamp must be a 32-bit whole number of seconds");
    }
    const std::string* sign = params.Find("sign");
    if (!sign || sign->empty()) return Missing("sign");
    if (!IsLowerHex32(*sign)) return Invalid("sign", "sign must be 32 lowercase hexadecimal digits");
    return std::nullopt;
}

ApiError BadSignature() { return {25, "Invalid Signature", "isv.invalid-signature", "the signature does not match"}; }

std::vector<std::string> SplitFields(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string name(text.substr(pos, comma - pos));
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
        pos = comma + 1;
    }
    return out;
}

std::vector<std::string> SplitAreas(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view place = text.substr(pos, comma - pos);
        while (!place.empty() && place.front() == ' ') place.remove_prefix(1);
        while (!place.empty() && place.back() == ' ') place.remove_suffix(1);
        if (!place.empty()) out.emplace_back(place);
        pos = comma + 1;
    }
    return out;
}

const std::vector<std::string>& DefaultItemFields() {
    static const std::vector<std::string> kFields = {"nick",
                                                     "title",
                                                     "price",
                                                     "pic_url",
                                                     "num_iid",
                                                     "click_url",
                                                     "commission",
                                                     "commission_num",
                                                     "commission_rate",
                                                     "commission_volume",
                                                     "shop_click_url",
                                                     "seller_credit_score",
                                                     "item_location",
                                                     "volume"};
    return kFields;
}

std::string Location(const ItemView& item) {
    if (item.province.empty()) return std::string(item.city);
    if (item.city.empty()) return std::string(item.province);
    return std::string(item.province) + " " + std::string(item.city);
}

bool IsWebAddress(std::string_view url) { return url.substr(0, 7) == "http://" || url.substr(0, 8) == "https://"; }

std::string CommissionText(const ItemView& item) {
    // price x rate / 10000, rate in hundredths of a percent, rounded half up to whole cents.
    const long double cents =
        static_cast<long double>(item.priceCents) * static_cast<long double>(item.commissionRate) / 10000.0L;
    return FormatCents(static_cast<std::int64_t>(cents + (cents < 0 ? -0.5L : 0.5L)));
}

}  // namespace

CatalogueService::CatalogueService(const CatalogueIndex& index, StatsStore& stats, ServiceOptions options)
    : m_index(index),
      m_stats(stats),
      m_options(std::move(options)),
      m_replies(m_options.replyCacheEntries, m_options.replyCacheBytes) {
    if (m_options.publicUrl.empty() || m_options.publicUrl.back() != '/') m_options.publicUrl += '/';
}

std::int64_t CatalogueService::Now() const {
    if (m_options.clock) return m_options.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HttpResponse CatalogueService::Handle(const HttpRequest& request) const {
    try {
        const std::string_view path = request.path;
        const bool api = path == "/taobao/tbk_items.php" || path == "/taobao/tb_itemcats.php";
        if (request.query.size() > m_options.maxQueryBytes) {
            if (api) return ErrorReply(Invalid("query", "the query is too long"));
            return TextReply(414, "query too long\n");
        }
        if (path == "/taobao/tbk_items.php") return ItemSearch(request);
        if (path == "/taobao/tb_itemcats.php") return CategoryList(request);
        if (path == "/taobao/I/ok_vm.php") return CheckIn(request);
        if (path == "/taobao/I/count.html") return StatisticsPage(request);
        if (path == "/click") return Click(request);
        if (path == "/" || path == "/index.html") return HomePage();
        auto under = [&](std::string_view prefix, std::string_view* rest) {
            if (path.substr(0, prefix.size()) != prefix) return false;
            *rest = path.substr(prefix.size());
            return true;
        };
        std::string_view rest;
        if (under("/pic/", &rest)) return Picture(rest);
        if (under("/icons/newrank/", &rest)) return CreditIcon(rest);
        if (under("/item/", &rest)) return ItemPage(rest);
        if (under("/shop/", &rest)) return ShopPage(rest);
        if (under("/releases/", &rest)) return ReleaseFile(rest);
        return TextReply(404, "not found\n");
    } catch (const std::exception&) {
        // Nothing here is expected to throw but allocation; a request that does is refused on
        // its own and the service keeps answering the others.
        return TextReply(503, "the service cannot answer this request now\n");
    }
}

HttpResponse CatalogueService::ItemSearch(const HttpRequest& request) const {
    std::vector<std::string_view> single = ItemConditionNames();
    single.insert(single.end(), {"fields", "stamp", "pid", "sign"});
    RequestParams params;
    std::string problem;
    if (!params.Parse(request.query, single, &problem)) return ErrorReply(Invalid("query", problem));
    if (auto error = CheckCredentials(params)) return ErrorReply(*error);
    KeywordReading reading = KeywordReading::Absent;
    if (!CheckItemSignature(params, &reading)) return ErrorReply(BadSignature());
    if (m_options.stampWindowSeconds > 0) {
        std::int64_t stamp = 0;
        ParseInt64(params.Value("stamp"), &stamp);
        const std::int64_t distance = stamp > Now() ? stamp - Now() : Now() - stamp;
        if (distance > m_options.stampWindowSeconds) {
            return ErrorReply(
                {31, "Invalid Timestamp", "isv.invalid-timestamp", "the stamp is outside the accepted window"});
        }
    }

    // Everything but the stamp and the signature decides the reply, and both were checked
    // above; values are length-prefixed so that no two searches share a key.
    std::string cacheKey(1, static_cast<char>('0' + static_cast<int>(reading)));
    for (const std::string_view name : single) {
        if (name == "stamp" || name == "sign") continue;
        const std::string* value = params.Find(name);
        cacheKey += name;
        cacheKey += value == nullptr ? std::string("!") : ':' + std::to_string(value->size()) + ':' + *value;
    }
    if (const auto cached = m_replies.Find(cacheKey)) {
        HttpResponse response;
        response.contentType = std::string(kXmlType);
        response.body = *cached;
        return response;
    }

    ItemQuery query;
    query.limit = kPageSize;
    if (const std::string cid = params.Value("cid"); !cid.empty()) {
        if (!ParseInt64(cid, &query.cid) || query.cid < 0)
            return ErrorReply(Invalid("cid", "cid must be a category id"));
    }
    std::string keyword;
    if (reading == KeywordReading::AsSent) keyword = params.Value("keyword");
    if (reading == KeywordReading::LiteralKeyword) keyword = "keyword";
    if (keyword.size() > kMaxKeywordBytes || !platform::IsValidUtf8(keyword)) {
        return ErrorReply(Invalid("keyword", "keyword must be UTF-8 text of at most 256 bytes"));
    }
    query.words = SplitKeywordWords(keyword);
    const std::string area = params.Value("area");
    if (area.size() > kMaxAreaBytes || !platform::IsValidUtf8(area)) {
        return ErrorReply(Invalid("area", "area must be UTF-8 place names separated by commas"));
    }
    query.areas = SplitAreas(area);
    if (const std::string sort = params.Value("sort"); !sort.empty()) {
        const auto key = ParseSortKey(sort);
        if (!key) return ErrorReply(Invalid("sort", "unknown sort key"));
        query.sort = *key;
    }
    std::int64_t page = 1;
    if (const std::string pageText = params.Value("page_no"); !pageText.empty()) {
        if (!ParseInt64(pageText, &page) || page < 1 || page > kMaxPage) {
            return ErrorReply(Invalid("page_no", "page_no must be from 1 to 99"));
        }
    }
    query.offset = static_cast<std::size_t>(page - 1) * kPageSize;
    for (const auto& [name, target] :
         {std::pair<const char*, std::optional<std::int64_t>*>{"start_price", &query.minPriceCents},
          std::pair<const char*, std::optional<std::int64_t>*>{"end_price", &query.maxPriceCents}}) {
        const std::string text = params.Value(name);
        if (text.empty()) continue;
        std::int64_t cents = 0;
        if (!ParseYuanToCents(text, &cents))
            return ErrorReply(Invalid(name, "a price is yuan with at most two decimals"));
        *target = cents;
    }
    if (query.minPriceCents && query.maxPriceCents && *query.minPriceCents > *query.maxPriceCents) {
        std::swap(query.minPriceCents, query.maxPriceCents);
    }
    for (const auto& [name, target] : {std::pair<const char*, int*>{"start_credit", &query.minCredit},
                                       std::pair<const char*, int*>{"end_credit", &query.maxCredit}}) {
        const std::string text = params.Value(name);
        if (text.empty()) continue;
        *target = CreditLevelScore(text);
        if (*target == 0) return ErrorReply(Invalid(name, "a credit level is a name from 1heart to 5goldencrown"));
    }
    if (query.minCredit != 0 && query.maxCredit != 0 && query.minCredit > query.maxCredit) {
        std::swap(query.minCredit, query.maxCredit);
    }
    if (const std::string guarantee = params.Value("guarantee"); guarantee == "true") {
        query.guaranteeOnly = true;
    } else if (!guarantee.empty() && guarantee != "false") {
        return ErrorReply(Invalid("guarantee", "guarantee must be true or false"));
    }
    std::vector<std::string> fields = DefaultItemFields();
    if (const std::string* given = params.Find("fields")) fields = SplitFields(*given);

    const ItemQueryResult found = m_index.Search(query);

    const std::string pid = params.Value("pid");
    const std::string& base = m_options.publicUrl;
    std::string body;
    body.reserve(1024 + found.items.size() * 900);
    body += kXmlDeclaration;
    body += "<tbk_items_get_response><taobaoke_items list=\"true\">";
    for (const std::uint32_t index : found.items) {
        const ItemView item = m_index.Item(index);
        const std::string numIid = std::to_string(item.numIid);
        body += "<taobaoke_item>";
        for (const std::string& field : fields) {
            std::string value;
            if (field == "nick") {
                value = item.nick;
            } else if (field == "title") {
                value = HighlightWords(item.title, query.words, "<span class=H>", "</span>");
            } else if (field == "price") {
                value = FormatCents(item.priceCents);
            } else if (field == "pic_url") {
                value = item.picture.empty() ? base + "pic/" + numIid : std::string(item.picture);
            } else if (field == "num_iid") {
                value = numIid;
            } else if (field == "click_url") {
                value = base + "click?pid=" + pid + "&item=" + numIid;
            } else if (field == "commission") {
                value = CommissionText(item);
            } else if (field == "commission_num") {
                value = std::to_string(item.commissionNum);
            } else if (field == "commission_rate") {
                value = std::to_string(item.commissionRate) + ".00";
            } else if (field == "commission_volume") {
                value = FormatCents(item.commissionVolumeCents);
            } else if (field == "shop_click_url") {
                value = base + "click?pid=" + pid + "&shop=" + UrlComponentEncode(item.nick);
            } else if (field == "seller_credit_score") {
                if (item.credit != 0) value = std::to_string(item.credit);
            } else if (field == "item_location") {
                value = Location(item);
            } else if (field == "volume") {
                value = std::to_string(item.volume);
            } else {
                continue;  // unknown names are not an error, as with the marketplace
            }
            body += '<';
            body += field;
            body += '>';
            AppendXmlEscaped(body, value);
            body += "</";
            body += field;
            body += '>';
        }
        body += "</taobaoke_item>";
    }
    body +=
        "</taobaoke_items><total_results>" + std::to_string(found.total) + "</total_results></tbk_items_get_response>";
    m_replies.Store(cacheKey, body);
    HttpResponse response;
    response.contentType = std::string(kXmlType);
    response.body = std::move(body);
    return response;
}

HttpResponse CatalogueService::CategoryList(const HttpRequest& request) const {
    RequestParams params;
    std::string problem;
    if (!params.Parse(request.query, {"fields", "cids", "parent_cid", "stamp", "pid", "sign"}, &problem)) {
        return ErrorReply(Invalid("query", problem));
    }
    if (auto error = CheckCredentials(params)) return ErrorReply(*error);
    if (!CheckCategorySignature(params)) return ErrorReply(BadSignature());
    if (m_options.stampWindowSeconds > 0) {
        std::int64_t stamp = 0;
        ParseInt64(params.Value("stamp"), &stamp);
        const std::int64_t distance = stamp > Now() ? stamp - Now() : Now() - stamp;
        if (distance > m_options.stampWindowSeconds) {
            return ErrorReply(
                {31, "Invalid Timestamp", "isv.invalid-timestamp", "the stamp is outside the accepted window"});
        }
    }
    const std::string cidsText = params.Value("cids");
    const std::string parentText = params.Value("parent_cid");
    if (cidsText.empty() && parentText.empty()) return ErrorReply(Missing("parent_cid"));

    // Rows to send: either the listed categories, or a parent followed by its children.
    CategoryRecord root;
    root.cid = 0;
    root.parentCid = 0;
    root.name = "所有类目";
    root.isParent = true;
    root.status = "normal";
    std::vector<const CategoryRecord*> rows;
    if (!cidsText.empty()) {
        const std::vector<std::string> ids = SplitFields(cidsText);
        if (ids.size() > kMaxCids) return ErrorReply(Invalid("cids", "at most 100 category ids"));
        for (const std::string& id : ids) {
            std::int64_t cid = 0;
            if (!ParseInt64(id, &cid) || cid < 0) return ErrorReply(Invalid("cids", "cids must be category ids"));
            if (const CategoryRecord* category = m_index.Category(cid)) rows.push_back(category);
        }
    } else {
        std::int64_t parent = 0;
        if (!ParseInt64(parentText, &parent) || parent < 0) {
            return ErrorReply(Invalid("parent_cid", "parent_cid must be a category id"));
        }
        const CategoryRecord* self = parent == 0 ? &root : m_index.Category(parent);
        if (self) {
            rows.push_back(self);
            for (const CategoryRecord* child : m_index.Children(parent)) rows.push_back(child);
        }
    }

    std::vector<std::string> fields = {"cid", "name", "status", "is_parent", "sort_order", "parent_cid"};
    if (const std::string* given = params.Find("fields")) fields = SplitFields(*given);
    std::string body;
    body += kXmlDeclaration;
    body += "<itemcats_get_response><item_cats list=\"true\">";
    for (const CategoryRecord* row : rows) {
        body += "<item_cat>";
        for (const std::string& field : fields) {
            std::string value;
            if (field == "cid") {
                value = std::to_string(row->cid);
            } else if (field == "name") {
                value = row->name;
            } else if (field == "status") {
                value = row->status;
            } else if (field == "is_parent") {
                value = row->isParent ? "true" : "false";
            } else if (field == "sort_order") {
                value = std::to_string(row->sortOrder);
            } else if (field == "parent_cid") {
                value = std::to_string(row->parentCid);
            } else {
                continue;
            }
            body += '<' + field + '>';
            AppendXmlEscaped(body, value);
            body += "</" + field + '>';
        }
        body += "</item_cat>";
    }
    body += "</item_cats></itemcats_get_response>";
    HttpResponse response;
    response.contentType = std::string(kXmlType);
    response.body = std::move(body);
    return response;
}

HttpResponse CatalogueService::CheckIn(const HttpRequest& request) const {
    RequestParams params;
    if (!params.Parse(request.query, {"pid"}, nullptr) || !IsPublisherId(params.Value("pid"))) {
        // An empty 400: the client folds any non-2xx status into its failure marker.
        return TextReply(400, "");
    }
    std::string version;
    std::string packageName;
    std::string downloadUrl;
    if (const auto release = m_stats.LatestRelease()) {
        // The client splits the reply at CR and LF and treats a quote as the start of a
        // quoted stretch that swallows line ends, so neither may appear inside a value.
        auto clean = [](std::string text) {
            std::erase_if(text, [](char ch) { return ch == '\r' || ch == '\n' || ch == '\'' || ch == '"'; });
            return text;
        };
        version = clean(release->version);
        packageName = clean(release->packageName);
        downloadUrl = clean(m_options.publicUrl + "releases/" + UrlComponentEncode(release->fileName));
    }
    std::string body = "[velmora-service check-in]\r\n";
    body += "extra_c=\r\n";
    body += "extra_a=\r\n";
    body += "package_name=" + packageName + "\r\n";
    body += "version=" + version + "\r\n";
    body += "download_url=" + downloadUrl + "\r\n";
    body += "extra_b=\r\n";
    return TextReply(200, std::move(body));
}

HttpResponse CatalogueService::StatisticsPage(const HttpRequest& request) const {
    RequestParams params;
    std::string pid;
    if (params.Parse(request.query, {}, nullptr) && IsPublisherId(params.Value("pid"))) pid = params.Value("pid");
    m_stats.RecordLoad(pid, Now());
    const StatsSummary summary = m_stats.Summary();
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velmora service statistics</title>"
        "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
        "td,th{border:1px solid #ccc;padding:4px 10px;text-align:right}th:first-child,td:first-child{text-align:left}"
        "</style></head><body><h1>Velmora service statistics</h1>";
    html += "<p>Page loads: " + std::to_string(summary.totalLoads) +
            "<br>Clicks: " + std::to_string(summary.totalClicks) +
            "<br>Items in the catalogue: " + std::to_string(m_index.ItemCount()) + "</p>";
    html += "<table><tr><th>Publisher</th><th>Loads</th><th>Item clicks</th><th>Shop clicks</th></tr>";
    for (const PublisherCounts& row : summary.publishers) {
        html += "<tr><td>" + HtmlEscape(row.pid) + "</td><td>" + std::to_string(row.loads) + "</td><td>" +
                std::to_string(row.itemClicks) + "</td><td>" + std::to_string(row.shopClicks) + "</td></tr>";
    }
    html += "</table></body></html>";
    HttpResponse response = HtmlReply(std::move(html));
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

HttpResponse CatalogueService::Picture(std::string_view rest) const {
    int size = 220;
    if (rest.ends_with("_b.jpg")) {
        rest.remove_suffix(6);
    } else if (rest.ends_with("_sum.jpg")) {
        rest.remove_suffix(8);
        size = 78;
    }
    std::int64_t numIid = 0;
    if (!ParseInt64(rest, &numIid)) return TextReply(404, "no such picture\n");
    const auto index = m_index.FindItem(numIid);
    if (!index) return TextReply(404, "no such picture\n");
    HttpResponse response;
    response.contentType = "image/png";
    response.body = ProductPicturePng(numIid, size);
    response.headers.emplace_back("Cache-Control", "max-age=86400");
    return response;
}

HttpResponse CatalogueService::CreditIcon(std::string_view rest) const {
    if (!rest.ends_with(".gif")) return TextReply(404, "no such icon\n");
    rest.remove_suffix(4);
    auto svg = CreditIconSvg(rest);
    if (!svg) return TextReply(404, "no such icon\n");
    HttpResponse response;
    response.contentType = "image/svg+xml";
    response.body = std::move(*svg);
    response.headers.emplace_back("Cache-Control", "max-age=86400");
    return response;
}

HttpResponse CatalogueService::Click(const HttpRequest& request) const {
    RequestParams params;
    if (!params.Parse(request.query, {"pid", "item", "shop"}, nullptr)) return TextReply(400, "malformed query\n");
    const std::string pid = params.Value("pid");
    if (!IsPublisherId(pid)) return TextReply(400, "pid must look like mm_1_2_3\n");
    std::string location;
    if (params.Has("item")) {
        std::int64_t numIid = 0;
        if (!ParseInt64(params.Value("item"), &numIid) || !m_index.FindItem(numIid)) {
            return TextReply(404, "no such item\n");
        }
        m_stats.RecordClick(pid, numIid, "", Now());
        location = m_options.publicUrl + "item/" + std::to_string(numIid);
    } else if (params.Has("shop")) {
        const std::string shop = params.Value("shop");
        if (shop.empty() || shop.size() > 256 || !platform::IsValidUtf8(shop)) return TextReply(400, "bad shop\n");
        m_stats.RecordClick(pid, std::nullopt, shop, Now());
        location = m_options.publicUrl + "shop/" + UrlComponentEncode(shop);
    } else {
        return TextReply(400, "item or shop is required\n");
    }
    // Only ever to a page of this service, built from checked values: never an open redirect.
    HttpResponse response = TextReply(302, "");
    response.headers.emplace_back("Location", location);
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

namespace {

std::string PageHead(std::string_view title) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title><style>body{font-family:sans-serif;margin:2em;color:#333}.price{color:#ff2900;font-size:1.6em;"
           "font-weight:bold}.item{display:flex;gap:2em}.list a{color:#0063dc;text-decoration:none}"
           "li{margin:.4em 0}</style></head><body>";
}

}  // namespace

HttpResponse CatalogueService::ItemPage(std::string_view rest) const {
    std::int64_t numIid = 0;
    if (!ParseInt64(rest, &numIid)) return TextReply(404, "no such item\n");
    const auto index = m_index.FindItem(numIid);
    if (!index) return TextReply(404, "no such item\n");
    const ItemView item = m_index.Item(*index);
    const std::string& base = m_options.publicUrl;
    const std::string picture =
        item.picture.empty() ? base + "pic/" + std::to_string(numIid) + "_b.jpg" : std::string(item.picture) + "_b.jpg";
    std::string html = PageHead(item.title);
    html += "<div class=\"item\"><div>";
    if (IsWebAddress(picture)) html += "<img src=\"" + HtmlEscape(picture) + "\" width=\"230\" alt=\"\">";
    html += "</div><div><h1>" + HtmlEscape(item.title) + "</h1>";
    html += "<p class=\"price\">￥" + FormatCents(item.priceCents) + "</p>";
    html += "<p>30天售出 " + std::to_string(item.volume) + " 件 · " + HtmlEscape(Location(item)) + "</p>";
    html += "<p>卖家: <a href=\"" + HtmlEscape(base + "shop/" + UrlComponentEncode(item.nick)) + "\">" +
            HtmlEscape(item.nick) + "</a>";
    if (item.credit >= 1 && item.credit <= 20) {
        static constexpr const char* kGroups[] = {"b_red_", "s_blue_", "s_cap_", "s_crown_"};
        const std::string icon =
            std::string(kGroups[(item.credit - 1) / 5]) + std::to_string((item.credit - 1) % 5 + 1);
        html += " <img src=\"" + HtmlEscape(base + "icons/newrank/" + icon + ".gif") + "\" alt=\"\">";
    }
    html += "</p>";
    if (!item.shopTitle.empty()) html += "<p>" + HtmlEscape(item.shopTitle) + "</p>";
    if (item.guarantee) html += "<p>消费者保障</p>";
    if (IsWebAddress(item.detailUrl)) {
        html += "<p><a href=\"" + HtmlEscape(item.detailUrl) + "\" rel=\"noreferrer\">商品原页面</a></p>";
    }
    html += "</div></div></body></html>";
    return HtmlReply(std::move(html));
}

HttpResponse CatalogueService::ShopPage(std::string_view rest) const {
    const auto nick = httpd::PercentDecode(rest);
    if (!nick || nick->empty() || nick->size() > 256 || !platform::IsValidUtf8(*nick)) {
        return TextReply(404, "no such shop\n");
    }
    const std::vector<std::uint32_t> items = m_index.ItemsOfSeller(*nick, kPageSize);
    if (items.empty()) return TextReply(404, "no such shop\n");
    std::string html = PageHead(*nick);
    const ItemView first = m_index.Item(items.front());
    html += "<h1>" + HtmlEscape(first.shopTitle.empty() ? std::string_view(*nick) : first.shopTitle) + "</h1>";
    html += "<p>卖家: " + HtmlEscape(*nick) + "</p><ul class=\"list\">";
    for (const std::uint32_t index : items) {
        const ItemView item = m_index.Item(index);
        html += "<li><a href=\"" + HtmlEscape(m_options.publicUrl + "item/" + std::to_string(item.numIid)) + "\">" +
                HtmlEscape(item.title) + "</a> ￥" + FormatCents(item.priceCents) + "</li>";
    }
    html += "</ul></body></html>";
    return HtmlReply(std::move(html));
}

HttpResponse CatalogueService::ReleaseFile(std::string_view rest) const {
    const auto name = httpd::PercentDecode(rest);
    // A bare file name only: no folder part in either separator, no dot names, no control
    // characters, so the request cannot leave the releases folder.
    auto bare = [](const std::string& text) {
        if (text.empty() || text == "." || text == ".." || text.size() > 255) return false;
        for (const char ch : text) {
            if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
        }
        return true;
    };
    if (!name || !bare(*name) || m_options.releasesDir.empty()) return TextReply(404, "no such file\n");
    const std::filesystem::path path = m_options.releasesDir / *name;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return TextReply(404, "no such file\n");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxReleaseBytes) return TextReply(404, "no such file\n");
    std::ifstream in(path, std::ios::binary);
    if (!in) return TextReply(404, "no such file\n");
    std::string body(static_cast<std::size_t>(size), '\0');
    if (!in.read(body.data(), static_cast<std::streamsize>(size))) return TextReply(503, "cannot read the file\n");
    HttpResponse response;
    response.contentType = name->ends_with(".zip") ? "application/zip" : "application/octet-stream";
    response.body = std::move(body);
    return response;
}

HttpResponse CatalogueService::HomePage() const {
    std::string html = PageHead("velmora-service");
    html += "<h1>velmora-service</h1><p>" + std::to_string(m_index.ItemCount()) +
            " items in the catalogue.</p><p><a href=\"taobao/I/count.html\">Statistics</a></p></body></html>";
    return HtmlReply(std::move(html));
}

}  // namespace velmora::server
