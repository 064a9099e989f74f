#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Every byte as "%" and two upper-case hexadecimal digits, unreserved characters included
// (the form the item search client sends its keyword in).
std::string PercentEncode(std::string_view text);

// Every byte outside the unreserved set (A-Z a-z 0-9 - _ . ~) as %XX, for a value inside an
// address we give out.
std::string UrlComponentEncode(std::string_view text);

// Percent-decodes a query component strictly: '+' becomes a space, "%XY" a byte; a '%' not
// followed by two hex digits gives nullopt.
std::optional<std::string> PercentDecode(std::string_view text);

// True for an address whose scheme is http or https, in any letter case (schemes are
// case-insensitive), with something after "://": the one rule for every link or picture the
// program shows or follows.
bool IsWebAddress(std::string_view url);

}  // namespace velmora::platform
