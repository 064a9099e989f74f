#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::server {

// "mm_" and three groups of decimal digits joined by "_", each group 1 to 20 digits.
bool IsPublisherId(std::string_view text);

// "1heart" .. "5goldencrown" -> 1 .. 20; 0 for anything else.
int CreditLevelScore(std::string_view name);

// The decoded query of a request. A recognised parameter given twice is refused: the
// signature covers one value per name, and taking either copy silently would let a request
// carry a value that was never signed.
class RequestParams final {
public:
    // False when the query is not well-formed percent-encoding or repeats a name in `single`.
    bool Parse(std::string_view rawQuery, const std::vector<std::string_view>& single, std::string* problem);

    const std::string* Find(std::string_view name) const;
    std::string Value(std::string_view name) const;  // empty when absent
    bool Has(std::string_view name) const { return Find(name) != nullptr; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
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

}  // namespace velmora::server
