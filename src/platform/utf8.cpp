/*
 * Strictly decodes one UTF-8 sequence at a time. DecodeUtf8 returns a length of 0 for anything
 * malformed. IsValidUtf8 stops at the first such 0. DecodeCodePoints replaces each bad byte with
 * U+FFFD and goes on.
 */
#include "platform/utf8.h"

namespace velmora::platform {

std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* codePoint) {
    // The lambda reads relative to pos without a bounds check, so callers must pass pos <
    // text.size(); both loops below do.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // Lead bytes 0xC0 and 0xC1 can only start overlong two-byte forms. Bytes from 0xF5 up would
    // exceed U+10FFFF. Stray continuation bytes (0x80..0xBF) also fall to the else branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1Fu;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0Fu;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        // Every following byte must have the form 10xxxxxx.
        if ((b & 0xC0u) != 0x80u) {
            return 0;
        }
        // For E2 82 AC: cp starts at 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    *codePoint = cp;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, pos, &cp);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::vector<char32_t> DecodeCodePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    // A text never has more code points than bytes, so this reserve is enough.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(utf8, pos, &c);
        if (length == 0) {
            out.push_back(0xFFFD);
            // The loop moves on by one byte only, so a cut "E2 82" at the end gives two U+FFFD.
            ++pos;
        } else {
            out.push_back(c);
            pos += length;
        }
    }
    return out;
}

}  // namespace velmora::platform
