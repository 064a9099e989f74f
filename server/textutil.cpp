/*
 * Text helpers for replies and logs: UTF-8 validation and decoding, XML and URL escaping, amount
 * formatting, strict number parsing, keyword splitting and highlighting, and escaped request log
 * lines. Utf8SequenceLength is the shared decoder. DecodeCodePoints and AppendXmlEscaped both put
 * U+FFFD in place of each byte it rejects. HighlightWords relies on FoldAscii keeping byte
 * offsets, so spans found in the lowered title are cut from the original.
 */
#include "textutil.h"

#include <charconv>
#include <cstdio>

namespace velmora::server {

namespace {

// Length of the valid UTF-8 sequence at `pos`, 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos, char32_t* cp) {
    // This requires pos < s.size(). The lead byte's high bits give the sequence length and its low
    // bits start the code point. `min` is the smallest code point that length may encode.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms (below `min`), values past U+10FFFF and UTF-16 surrogates are rejected.
    // Example: E3 80 80 builds 0x3, then 0xC0, then 0x3000, which is at least 0x800 and is
    // accepted.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::vector<char32_t> DecodeCodePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    // Every code point takes at least one byte, so the byte count bounds the output.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        const std::size_t len = Utf8SequenceLength(utf8, pos, &c);
        // An invalid sequence costs one byte and one U+FFFD. Decoding resumes at the next byte,
        // which may begin a valid sequence.
        if (len == 0) {
            out.push_back(0xFFFD);
            ++pos;
        } else {
            out.push_back(c);
            pos += len;
        }
    }
    return out;
}

char32_t FoldCodePoint(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::string FoldAscii(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    }
    return out;
}

std::vector<std::string> SplitKeywordWords(std::string_view keyword) {
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    std::vector<std::string> words;
    std::string current;
    std::size_t pos = 0;
    auto flush = [&] {
        if (!current.empty()) words.push_back(FoldAscii(current));
        current.clear();
    };
    while (pos < keyword.size()) {
        const char ch = keyword[pos];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v') {
            flush();
            ++pos;
        } else if (keyword.substr(pos, kIdeographicSpace.size()) == kIdeographicSpace) {
            flush();
            pos += kIdeographicSpace.size();
        } else {
            current.push_back(ch);
            ++pos;
        }
    }
    flush();
    return words;
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char ch = text[pos];
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x80) {
            char32_t c = 0;
            const std::size_t len = Utf8SequenceLength(text, pos, &c);
            // U+FFFE and U+FFFF are well-formed UTF-8 but are not XML characters, so they are
            // replaced like invalid bytes.
            if (len == 0 || c == 0xFFFE || c == 0xFFFF) {
                out += kReplacement;
                pos += len == 0 ? 1 : len;
            } else {
                out.append(text.substr(pos, len));
                pos += len;
            }
            continue;
        }
        // Escaping both quote kinds makes the output usable in element text and in attributes
        // quoted either way.
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Other control bytes below 0x20 are not XML 1.0 characters and are dropped with
                // no replacement. 0x7F passes through.
                if (byte >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') out.push_back(ch);
                break;
        }
        ++pos;
    }
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendXmlEscaped(out, text);
    return out;
}

std::string UrlComponentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // This is the RFC 3986 unreserved set. Every other byte, including space and each byte of
        // a multi-byte character, becomes %XX in uppercase hex: "a b" gives "a%20b".
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '_' || b == '.' || b == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string FormatCents(std::int64_t cents) {
    const bool negative = cents < 0;
    // Work in unsigned so that the most negative value does not overflow on negation.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
    // Example: -5 prints as "-0.05" and 123 as "1.23". For INT64_MIN the magnitude is 2^63,
    // nineteen digits, which fits the buffer with sign and fraction.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
    return buf;
}

bool ParseInt64(std::string_view text, std::int64_t* value) {
    // The cap counts the sign, so negatives have at most 18 digits. An out-of-range 19-digit value
    // fails through from_chars.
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
    // Twelve whole digits keep the cents far inside int64. A second dot leaves `fraction` too long
    // or non-numeric, so the text is refused.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 2) return false;
    if (dot != std::string_view::npos && fraction.empty()) return false;
    std::int64_t value = 0;
    for (const char ch : whole) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    std::int64_t fractionCents = 0;
    // A single decimal is padded with '0': "12.5" gives 1250 cents.
    for (std::size_t i = 0; i < 2; ++i) {
        const char ch = i < fraction.size() ? fraction[i] : '0';
        if (ch < '0' || ch > '9') return false;
        fractionCents = fractionCents * 10 + (ch - '0');
    }
    *cents = value * 100 + fractionCents;
    return true;
}

}  // namespace velmora::server

#include <algorithm>
#include <utility>

namespace velmora::server {

std::string HighlightWords(std::string_view title, const std::vector<std::string>& foldedWords, std::string_view open,
                           std::string_view close) {
    // Every title is copied and folded here. Offsets in `folded` index `title` because folding
    // keeps the length.
    const std::string folded = FoldAscii(title);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::string& word : foldedWords) {
        if (word.empty()) continue;
        // The search restarts one byte past each hit, so overlapping occurrences all become spans.
        for (std::size_t at = folded.find(word); at != std::string::npos; at = folded.find(word, at + 1)) {
            spans.emplace_back(at, at + word.size());
        }
    }
    if (spans.empty()) return std::string(title);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& span : spans) {
        // Touching spans also merge, so [0,2) and [2,4) share one wrapper over [0,4).
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, span.second);
        } else {
            merged.push_back(span);
        }
    }
    std::string out;
    std::size_t pos = 0;
    for (const auto& [from, to] : merged) {
        out.append(title.substr(pos, from - pos));
        out.append(open);
        out.append(title.substr(from, to - from));
        out.append(close);
        pos = to;
    }
    out.append(title.substr(pos));
    return out;
}

std::string LogSafe(std::string_view text, std::size_t maxBytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool cut = text.size() > maxBytes;
    if (cut) text = text.substr(0, maxBytes);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // The backslash is escaped so that input text cannot pass for an escape. 0x7F and every
        // byte from 0x80 up are escaped, so UTF-8 text appears as \xNN bytes.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    if (cut) out += "...";
    return out;
}

std::string RequestLogLine(std::string_view method, std::string_view path, int status, std::int64_t elapsedMicros) {
    char timing[48];
    std::snprintf(timing, sizeof timing, " %d %.1fms\n", status, static_cast<double>(elapsedMicros) / 1000.0);
    // An empty method or path gives an empty column, leaving two spaces in the line.
    return LogSafe(method, kLogMethodBytes) + " " + LogSafe(path, kLogTargetBytes) + timing;
}

}  // namespace velmora::server
