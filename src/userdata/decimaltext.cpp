/*
 * Converts plain decimal text to a scaled integer, and a count of hundredths back to text with two
 * decimals.
 */
#include "userdata/decimaltext.h"

namespace velmora::userdata::detail {

namespace {

// More integer digits than this could overflow once scaled; no price or rate has them.
constexpr std::size_t kMaxIntegerDigits = 15;
// 15 integer digits plus 3 decimals make 18 digits, below the int64 limit of about 9.2e18 even
// after rounding up.
constexpr int kMaxDecimals = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> ParseScaledDecimal(std::string_view text, int decimals) {
    if (decimals < 0 || decimals > kMaxDecimals) return std::nullopt;
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > kMaxIntegerDigits || !AllDigits(whole)) return std::nullopt;
    // A point needs digits after it, so "3." is refused; with no point the fraction stays empty.
    if (point != std::string_view::npos && (fraction.empty() || !AllDigits(fraction))) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : whole) value = value * 10 + (c - '0');
    const auto kept = static_cast<std::size_t>(decimals);
    // Missing places are padded with zeros: ("3.2", 2) gives 3, then 32, then 320.
    for (std::size_t i = 0; i < kept; ++i) value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // Half up on the first digit dropped.
    if (fraction.size() > kept && fraction[kept] >= '5') ++value;
    return value;
}

std::string HundredthsText(std::int64_t hundredths) {
    const std::int64_t cents = hundredths % 100;
    // 305 gives "3" and 5, which needs the ".0" to read "3.05".
    return std::to_string(hundredths / 100) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

}  // namespace velmora::userdata::detail
