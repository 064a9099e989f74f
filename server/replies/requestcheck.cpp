/*
 * Parses and checks the signed query of the catalogue scripts. RequestParams holds the decoded
 * pairs in query order. The checks first confirm that pid, stamp and sign are present and well
 * formed. They then rebuild the condition text the client signed and compare a fresh signature
 * with sign. When asked, they finally compare the stamp to the clock.
 */
#include "replies/requestcheck.h"

#include "httpd/httpserver.h"
#include "platform/hextext.h"
#include "service/records.h"
#include "service/signing.h"
#include "service/taobaoke_items.h"
#include "text/numbertext.h"

namespace velmora::server {

bool IsPublisherId(std::string_view text) {
    // For example, mm_12_3_45 passes with two groups and digits left over at the end. mm_12__3
    // fails at the second underscore because digits is 0, and mm_1_2 ends with only one group.
    if (text.substr(0, 3) != "mm_") return false;
    text.remove_prefix(3);
    int groups = 0;
    std::size_t digits = 0;
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            if (++digits > 20) return false;
        } else if (ch == '_') {
            if (digits == 0 || ++groups > 2) return false;
            digits = 0;
        } else {
            return false;
        }
    }
    return groups == 2 && digits > 0;
}

bool RequestParams::Parse(std::string_view rawQuery) {
    auto pairs = httpd::ParseQuery(rawQuery);
    // A failed parse also clears earlier pairs, so a reused object never answers Find from a
    // previous query.
    m_wellFormed = pairs.has_value();
    if (pairs) {
        m_pairs = std::move(*pairs);
    } else {
        m_pairs.clear();
    }
    return m_wellFormed;
}

bool RequestParams::Parse(std::string_view rawQuery, const std::vector<std::string_view>& single,
                          std::string* problem) {
    Parse(rawQuery);
    return RefuseRepeats(single, problem);
}

bool RequestParams::RefuseRepeats(const std::vector<std::string_view>& single, std::string* problem) const {
    if (!m_wellFormed) {
        if (problem) *problem = "malformed percent-encoding in the query";
        return false;
    }
    for (const std::string_view name : single) {
        int seen = 0;
        for (const auto& [key, value] : m_pairs) {
            if (key == name) ++seen;
        }
        if (seen > 1) {
            if (problem) *problem = "parameter given more than once: " + std::string(name);
            return false;
        }
    }
    return true;
}

// Linear search in query order, so a repeated name yields its first value; only RefuseRepeats
// keeps the names in `single` from repeating.
const std::string* RequestParams::Find(std::string_view name) const {
    for (const auto& [key, value] : m_pairs) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::string RequestParams::Value(std::string_view name) const {
    const std::string* value = Find(name);
    return value ? *value : std::string();
}

const std::vector<std::string_view>& ItemConditionNames() {
    // Built once on the first call. The views point into the names of the client's condition field
    // list.
    static const std::vector<std::string_view> kNames = [] {
        std::vector<std::string_view> names;
        for (const char* name : service::Tbk_Items_Cond::kFields.names) {
            const std::string_view view(name);
            if (view != "url" && view != "pid") names.push_back(view);
        }
        return names;
    }();
    return kNames;
}

namespace {

// The condition text is computed by the client's own function, so the service can never
// disagree with the client about the signing order.
std::string ItemConditionText(const RequestParams& params, std::string_view keyword) {
    service::Tbk_Items_Cond cond;
    // Every condition field is filled from the query, and an absent one gets an empty string, so
    // an omitted parameter signs the same as an empty one.
    for (std::size_t i = 0; i < service::Tbk_Items_Cond::kFieldCount; ++i) {
        cond[i] = params.Value(service::Tbk_Items_Cond::kFields.names[i]);
    }
    cond.keyword = keyword;
    return service::ItemsConditionText(cond);
}

bool SignMatches(const RequestParams& params, const std::string& condition) {
    const std::string* sign = params.Find("sign");
    const std::string* stamp = params.Find("stamp");
    const std::string* pid = params.Find("pid");
    if (!sign || !stamp || !pid) return false;
    return service::SignRequest(*pid, *stamp, condition) == *sign;
}

// Publisher, stamp and signature are present and well-formed.
std::optional<ApiError> CheckCredentials(const RequestParams& params) {
    const std::string* pid = params.Find("pid");
    if (!pid || pid->empty()) return Missing("pid");
    if (!IsPublisherId(*pid)) return Invalid("pid", "pid must look like mm_1_2_3");
    const std::string* stamp = params.Find("stamp");
    if (!stamp || stamp->empty()) return Missing("stamp");
    std::int64_t value = 0;
    // A stamp outside the 32-bit range, for example 2147483648, is refused here.
    if (!ParseInt64(*stamp, &value) || value < INT32_MIN || value > INT32_MAX) {
        return Invalid("stamp", "stamp must be a 32-bit whole number of seconds");
    }
    const std::string* sign = params.Find("sign");
    if (!sign || sign->empty()) return Missing("sign");
    if (!platform::IsLowerHex(*sign, 32)) return Invalid("sign", "sign must be 32 lowercase hexadecimal digits");
    return std::nullopt;
}

}  // namespace

bool CheckItemSignature(const RequestParams& params, KeywordReading* reading) {
    if (const std::string* keyword = params.Find("keyword")) {
        *reading = KeywordReading::AsSent;
        return SignMatches(params, ItemConditionText(params, *keyword));
    }
    // Without the parameter, an empty keyword is tried first and the literal word second. Here
    // `reading` is written only on a match, while the sent-keyword path sets it before comparing.
    if (SignMatches(params, ItemConditionText(params, ""))) {
        *reading = KeywordReading::Absent;
        return true;
    }
    if (SignMatches(params, ItemConditionText(params, "keyword"))) {
        *reading = KeywordReading::LiteralKeyword;
        return true;
    }
    return false;
}

bool CheckCategorySignature(const RequestParams& params) {
    // The two values are joined with no separator, so cids=1 with parent_cid=23 signs the same as
    // cids=12 with parent_cid=3.
    return SignMatches(params, params.Value("cids") + params.Value("parent_cid"));
}

std::optional<ApiError> CheckSignature(const RequestParams& params, SignedScript script, KeywordReading* reading) {
    if (auto error = CheckCredentials(params)) return error;
    KeywordReading ignored = KeywordReading::Absent;
    const bool matches = script == SignedScript::ItemSearch
                             ? CheckItemSignature(params, reading != nullptr ? reading : &ignored)
                             : CheckCategorySignature(params);
    // Credential faults have already returned codes 40 or 41 before any signature was computed;
    // only a well-formed request that fails the comparison gets 25.
    if (!matches) return ApiError{25, "Invalid Signature", "isv.invalid-signature", "the signature does not match"};
    return std::nullopt;
}

std::optional<ApiError> CheckStampWindow(const RequestParams& params, std::int64_t windowSeconds, std::int64_t now) {
    std::int64_t stamp = 0;
    // The parse result is ignored because CheckSignature has already refused a stamp that is not a
    // number; called alone on a bad stamp, this measures from 0.
    ParseInt64(params.Value("stamp"), &stamp);
    // Distance in either direction: with now 1000 and a window of 60, stamp 940 passes and stamp
    // 939 fails.
    const std::int64_t distance = stamp > now ? stamp - now : now - stamp;
    if (distance <= windowSeconds) return std::nullopt;
    return ApiError{31, "Invalid Timestamp", "isv.invalid-timestamp", "the stamp is outside the accepted window"};
}

}  // namespace velmora::server
