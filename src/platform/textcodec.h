#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"  // IsValidUtf8, which callers of the conversions use with them

namespace velmora::platform {

// Text in this program is UTF-8. GBK appears at two edges: the generated result pages
// (written in GBK) and service replies that declare GBK (decoded by the XML parser).

// Converts between any two iconv character sets; nullopt when the input is not valid in
// `from` or a character has no equivalent in `to`.
std::optional<std::string> ConvertCharset(std::string_view text, const char* from, const char* to);

// UTF-8 to GBK where a character that GBK cannot hold becomes a decimal numeric character
// reference ("&#128512;"), so a page still shows it. Invalid UTF-8 bytes become U+FFFD's
// reference. Throws std::bad_alloc when memory runs out; never returns part of the page.
std::string Utf8ToGbkWithReferences(std::string_view utf8);

std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace velmora::platform
