/*
 * Formats cents as a decimal amount and parses strict integer and yuan text. Each parser returns
 * false on input it refuses.
 */
#include "text/numbertext.h"

#include <charconv>

namespace velmora::server {

void AppendCents(std::string& out, std::int64_t cents) {
    const bool negative = cents < 0;
    // Work in unsigned so that the most negative value does not overflow on negation.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
    char buf[32];
    // The whole part comes first, then always two fraction digits. For example, -5 has magnitude 5
    // and becomes "0" then ".05", and the sign gives "-0.05".
    char* end = std::to_chars(buf, buf + sizeof buf, magnitude / 100).ptr;
    const auto fraction = static_cast<unsigned>(magnitude % 100);
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    *end++ = static_cast<char>('0' + fraction % 10);
    if (negative) out.push_back('-');
    out.append(buf, end);
}

std::string FormatCents(std::int64_t cents) {
    std::string out;
    AppendCents(out, cents);
    return out;
}

bool ParseInt64(std::string_view text, std::int64_t* value) {
    // The 19-byte cap counts the '-', so a negative number has at most 18 digits. A 19-digit value
    // above the int64 maximum fails through from_chars's range error.
    if (text.empty() || text.size() > 19) return false;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseYuanToCents(std::string_view text, std::int64_t* cents) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Twelve whole digits keep value * 100 + 99 far inside int64. A second dot lands in `fraction`
    // and fails its length or digit check.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 2) return false;
    if (dot != std::string_view::npos && fraction.empty()) return false;
    std::int64_t value = 0;
    for (const char ch : whole) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    std::int64_t fractionCents = 0;
    // A missing second digit counts as '0': "12.5" gives 12 * 100 + 50 = 1250.
    for (std::size_t i = 0; i < 2; ++i) {
        const char ch = i < fraction.size() ? fraction[i] : '0';
        if (ch < '0' || ch > '9') return false;
        fractionCents = fractionCents * 10 + (ch - '0');
    }
    *cents = value * 100 + fractionCents;
    return true;
}

}  // namespace velmora::server
