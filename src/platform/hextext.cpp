/*
 * Converts between bytes and hexadecimal text with two 16-entry digit tables indexed by a nibble.
 * Decoding goes through HexDigitValue, so it accepts either case, while HexEncode writes lower
 * case, e.g. byte 0xA7 becomes "a7".
 */
#include "platform/hextext.h"

namespace velmora::platform {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The mask keeps any value inside the table, e.g. 0x1F gives 'F'.
char UpperHexDigit(unsigned value) { return kUpperDigits[value & 0x0F]; }

char LowerHexDigit(unsigned value) { return kLowerDigits[value & 0x0F]; }

void AppendUpperHexByte(std::string& out, unsigned char byte) {
    out.push_back(kUpperDigits[byte >> 4]);
    out.push_back(kUpperDigits[byte & 0x0F]);
}

std::string HexEncode(std::string_view bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        hex += kLowerDigits[value >> 4];
        hex += kLowerDigits[value & 0x0F];
    }
    return hex;
}

std::optional<std::string> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    // The even length checked above guarantees that i + 1 is always in range.
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "a7": 10 << 4 | 7 = 167, the byte 0xA7.
        bytes += static_cast<char>((high << 4) | low);
    }
    return bytes;
}

bool IsLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char ch : text) {
        // Upper-case digits are refused here, unlike in HexDecode.
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    }
    return true;
}

}  // namespace velmora::platform
