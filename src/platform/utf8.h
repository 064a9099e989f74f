#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Length of the well-formed UTF-8 sequence at `pos` and its code point; 0 when the bytes
// there are not one (overlong forms, surrogates, values past U+10FFFF and cut sequences
// included). The one decoder of the program: the charset conversion, the service's escapes
// and its title index all go by it, so they agree on what a broken byte is.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* codePoint);

bool IsValidUtf8(std::string_view text);

// Code points of a UTF-8 text; a byte that does not start a valid sequence counts as U+FFFD,
// so titles from an import with stray bytes still index and never stop a scan.
std::vector<char32_t> DecodeCodePoints(std::string_view utf8);

}  // namespace velmora::platform
