#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replies/servicereply.h"

namespace velmora::server {

// "mm_" and three groups of decimal digits joined by "_", each group 1 to 20 digits.
bool IsPublisherId(std::string_view text);

// The decoded query of a request, parsed once when the request arrives. A recognised
// parameter given twice is refused by the script that reads it: the signature covers one
// value per name, and taking either copy silently would let a request carry a value that was
// never signed.
class RequestParams final {
public:
    // False when the query is not well-formed percent-encoding; the pairs are then empty.
    bool Parse(std::string_view rawQuery);
    // Parse, then RefuseRepeats.
    bool Parse(std::string_view rawQuery, const std::vector<std::string_view>& single, std::string* problem);

    bool WellFormed() const { return m_wellFormed; }
    // False with the reason when the query was malformed or a name in `single` is repeated.
    bool RefuseRepeats(const std::vector<std::string_view>& single, std::string* problem) const;

    const std::string* Find(std::string_view name) const;
    std::string Value(std::string_view name) const;  // empty when absent
    bool Has(std::string_view name) const { return Find(name) != nullptr; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    bool m_wellFormed = true;
};

// The item search's condition parameters (every condition field but `url` and `pid`).
const std::vector<std::string_view>& ItemConditionNames();

enum class KeywordReading { Absent, AsSent, LiteralKeyword };

// Checks `sign` against the item search's condition text. When the keyword parameter is
// missing the client may have had an empty keyword or the literal word "keyword" (which it
// signs but does not send), so both readings are tried; `reading` tells which one matched.
bool CheckItemSignature(const RequestParams& params, KeywordReading* reading);

// Checks `sign` against "cids" + "parent_cid".
bool CheckCategorySignature(const RequestParams& params);

enum class SignedScript { ItemSearch, CategoryList };

// Everything both catalogue scripts check before they answer, in this order: the publisher,
// the stamp and the signature are present and well-formed, the signature matches the
// script's condition text, and (when `stampWindowSeconds` is above 0) the stamp is within
// that many seconds of `now()`. nullopt when the request passes; `reading` is set for the
// item search.
template <typename Clock>
std::optional<ApiError> CheckSignedRequest(const RequestParams& params, SignedScript script,
                                           std::int64_t stampWindowSeconds, const Clock& now,
                                           KeywordReading* reading = nullptr);

// The part of CheckSignedRequest that needs no clock.
std::optional<ApiError> CheckSignature(const RequestParams& params, SignedScript script, KeywordReading* reading);
// The stamp window check; the stamp was checked to be a number by CheckSignature.
std::optional<ApiError> CheckStampWindow(const RequestParams& params, std::int64_t windowSeconds, std::int64_t now);

template <typename Clock>
std::optional<ApiError> CheckSignedRequest(const RequestParams& params, SignedScript script,
                                           std::int64_t stampWindowSeconds, const Clock& now, KeywordReading* reading) {
    if (auto error = CheckSignature(params, script, reading)) return error;
    if (stampWindowSeconds > 0) return CheckStampWindow(params, stampWindowSeconds, now());
    return std::nullopt;
}

}  // namespace velmora::server
