/*
 * Converts text to and from percent-encoded form and checks web addresses. The two encoders write
 * each escaped byte as "%" plus the two digits from AppendUpperHexByte. The decoder reads the two
 * digits back with HexDigitValue and gives up on the first bad escape. IsWebAddress compares a
 * lower-cased copy of the scheme against fixed prefixes.
 */
#include "platform/urltext.h"

#include "platform/hextext.h"

namespace velmora::platform {

std::string PercentEncode(std::string_view text) {
    std::string encoded;
    // Each byte becomes exactly three characters, so this reserve is the final size.
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        encoded.push_back('%');
        AppendUpperHexByte(encoded, static_cast<unsigned char>(c));
    }
    return encoded;
}

std::string UrlComponentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // The test uses byte values, so a byte of 0x80 or above is always escaped; "a b" gives
        // "a%20b".
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '_' || b == '.' || b == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            AppendUpperHexByte(out, b);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // The two digits sit at i+1 and i+2, so i+2 must be a valid index. For "%4" (size 2,
            // i=0), 2 >= 2 gives nullopt.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // For "%2B", high=2 and low=11, giving 43.
            out += static_cast<char>(high * 16 + low);
            // This skips the two digits; the loop's ++i then moves past the escape.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsWebAddress(std::string_view url) {
    // Something must follow the scheme: "http://" alone names no host.
    const auto startsWith = [url](std::string_view prefix) {
        if (url.size() <= prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = url[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace velmora::platform
