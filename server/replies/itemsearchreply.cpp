/*
 * Handles the item-search script. Answer refuses repeated single-valued parameters and checks the
 * signature, which also reports how the keyword was read. It then looks for a cached reply under a
 * key built from every parameter that decides the reply. On a miss, ParseItemSearch turns the
 * parameters into an index query and a field list, the index searches, and the ItemReplyWriter
 * writes the XML. The body is stored in the cache when caching is on. The cache is mutable so that
 * the const Answer can fill it.
 */
#include "replies/itemsearchreply.h"

#include <algorithm>
#include <utility>

#include "platform/textlist.h"
#include "platform/utf8.h"
#include "service/creditlevels.h"
#include "service/searchvalues.h"
#include "text/keywordtext.h"
#include "text/numbertext.h"

namespace velmora::server {

namespace {

using httpd::HttpResponse;

// A fixed page size: page_no 3 starts at offset 80.
constexpr std::size_t kPageSize = 40;
constexpr std::size_t kMaxKeywordBytes = 256;
constexpr std::size_t kMaxAreaBytes = 2048;

// Built once, in ItemField order, from itemxml's names, so the default list matches the fields the
// writer knows.
const std::vector<std::string>& DefaultItemFields() {
    static const std::vector<std::string> kFields = [] {
        std::vector<std::string> fields;
        for (std::size_t f = 0; f < kItemFieldCount; ++f) {
            fields.emplace_back(ItemFieldName(static_cast<ItemField>(f)));
        }
        return fields;
    }();
    return kFields;
}

// The item conditions plus four request-level names. This one list both refuses repeats and builds
// the cache key, so any name added here also becomes part of the key.
std::vector<std::string_view> SingleValuedNames() {
    std::vector<std::string_view> single = ItemConditionNames();
    single.insert(single.end(), {"fields", "stamp", "pid", "sign"});
    return single;
}

// Everything but the stamp and the signature decides the reply, and both were checked
// before; values are length-prefixed so that no two searches share a key.
std::string CacheKey(const RequestParams& params, KeywordReading reading, const std::vector<std::string_view>& single) {
    // The keyword reading comes first in the key, so that one query read two ways never shares a
    // reply. Each name is followed by "!" when absent, or by its length and value, so pid=mm_1_2_3
    // adds "pid:8:mm_1_2_3". The pid is kept in the key because the click addresses in the body
    // carry it.
    std::string key(1, static_cast<char>('0' + static_cast<int>(reading)));
    for (const std::string_view name : single) {
        if (name == "stamp" || name == "sign") continue;
        const std::string* value = params.Find(name);
        key += name;
        key += value == nullptr ? std::string("!") : ':' + std::to_string(value->size()) + ':' + *value;
    }
    return key;
}

// The price and credit bounds; a reversed pair is swapped rather than refused.
std::optional<ApiError> ParseBounds(const RequestParams& params, ItemQuery& query) {
    // An empty value leaves the bound unset. start_price=20 and end_price=5.5 parse to 2000 and
    // 550 cents, which are then swapped to 550..2000.
    for (const auto& [name, target] :
         {std::pair<const char*, std::optional<std::int64_t>*>{"start_price", &query.minPriceCents},
          std::pair<const char*, std::optional<std::int64_t>*>{"end_price", &query.maxPriceCents}}) {
        const std::string text = params.Value(name);
        if (text.empty()) continue;
        std::int64_t cents = 0;
        if (!ParseYuanToCents(text, &cents)) return Invalid(name, "a price is yuan with at most two decimals");
        *target = cents;
    }
    if (query.minPriceCents && query.maxPriceCents && *query.minPriceCents > *query.maxPriceCents) {
        std::swap(query.minPriceCents, query.maxPriceCents);
    }
    for (const auto& [name, target] : {std::pair<const char*, int*>{"start_credit", &query.minCredit},
                                       std::pair<const char*, int*>{"end_credit", &query.maxCredit}}) {
        const std::string text = params.Value(name);
        if (text.empty()) continue;
        *target = service::CreditLevelScore(text);
        // CreditLevelScore gives 0 for an unknown name, and 0 also means "no bound" in the swap
        // check below, so an unknown level must be refused here.
        if (*target == 0) {
            return Invalid(name, "a credit level is a name from " + std::string(service::kCreditLevelNames.front()) +
                                     " to " + std::string(service::kCreditLevelNames.back()));
        }
    }
    if (query.minCredit != 0 && query.maxCredit != 0 && query.minCredit > query.maxCredit) {
        std::swap(query.minCredit, query.maxCredit);
    }
    return std::nullopt;
}

}  // namespace

std::variant<ItemSearchRequest, ApiError> ParseItemSearch(const RequestParams& params, KeywordReading reading) {
    ItemSearchRequest request;
    ItemQuery& query = request.query;
    query.limit = kPageSize;
    if (const std::string cid = params.Value("cid"); !cid.empty()) {
        if (!ParseInt64(cid, &query.cid) || query.cid < 0) return Invalid("cid", "cid must be a category id");
    }
    std::string keyword;
    // With Absent the keyword stays empty. With LiteralKeyword the word "keyword" is searched
    // instead of the sent value, following how the signature matched.
    if (reading == KeywordReading::AsSent) keyword = params.Value("keyword");
    if (reading == KeywordReading::LiteralKeyword) keyword = "keyword";
    if (keyword.size() > kMaxKeywordBytes || !platform::IsValidUtf8(keyword)) {
        return Invalid("keyword", "keyword must be UTF-8 text of at most 256 bytes");
    }
    query.words = SplitKeywordWords(keyword);
    const std::string area = params.Value("area");
    if (area.size() > kMaxAreaBytes || !platform::IsValidUtf8(area)) {
        return Invalid("area", "area must be UTF-8 place names separated by commas");
    }
    query.areas = platform::SplitTrimmedCommaList(area);
    if (const std::string sort = params.Value("sort"); !sort.empty()) {
        const auto key = ParseSortKey(sort);
        if (!key) return Invalid("sort", "unknown sort key");
        query.sort = *key;
    }
    std::int64_t page = 1;
    if (const std::string pageText = params.Value("page_no"); !pageText.empty()) {
        if (!ParseInt64(pageText, &page) || page < 1 || page > service::kLastPageNo) {
            return Invalid("page_no", "page_no must be from 1 to 99");
        }
    }
    // page is 1..99 here, so the offset is at most 98 × 40 = 3920.
    query.offset = static_cast<std::size_t>(page - 1) * kPageSize;
    if (auto error = ParseBounds(params, query)) return *error;
    if (const std::string guarantee = params.Value("guarantee"); guarantee == "true") {
        query.guaranteeOnly = true;
    } else if (!guarantee.empty() && guarantee != "false") {
        return Invalid("guarantee", "guarantee must be true or false");
    }
    request.fields = DefaultItemFields();
    // A given list replaces the default. Unknown names pass through and are skipped later by the
    // writer's plan.
    if (const std::string* given = params.Find("fields")) request.fields = platform::SplitDistinctCommaList(*given);
    return request;
}

ItemSearchReply::ItemSearchReply(const ServiceContext& context)
    : m_context(context),
      m_replies(context.options.replyCacheEntries, context.options.replyCacheBytes),
      m_writer(context.index, context.options.publicUrl, context.options.itemPieceBytes) {}

HttpResponse ItemSearchReply::Answer(const RequestParams& params) const {
    // A function-local static, so it is built once, on the first call.
    static const std::vector<std::string_view> kSingle = SingleValuedNames();
    std::string problem;
    if (!params.RefuseRepeats(kSingle, &problem)) return ErrorReply(Invalid("query", problem));
    KeywordReading reading = KeywordReading::Absent;
    if (auto error = CheckSignedRequest(
            params, SignedScript::ItemSearch, m_context.options.stampWindowSeconds, [this] { return m_context.Now(); },
            &reading)) {
        return ErrorReply(*error);
    }

    const std::string cacheKey = CacheKey(params, reading, kSingle);
    // A hit skips parsing and searching. This is sound only because the key covers every parameter
    // that shapes the body.
    if (const auto cached = m_replies.Find(cacheKey)) return XmlReply(*cached);

    auto parsed = ParseItemSearch(params, reading);
    if (const auto* error = std::get_if<ApiError>(&parsed)) return ErrorReply(*error);
    const ItemSearchRequest& search = std::get<ItemSearchRequest>(parsed);
    const ItemQueryResult found = m_context.index.Search(search.query);
    std::string body = m_writer.Write(found, search.fields, search.query.words, params.Value("pid"));
    // The copy for the cache is skipped when the cache is off (load tests, and services that
    // expect no repeated searches).
    if (m_context.options.replyCacheEntries > 0) m_replies.Store(cacheKey, body);
    return XmlReply(std::move(body));
}

}  // namespace velmora::server
