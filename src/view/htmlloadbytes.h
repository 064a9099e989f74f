#pragma once

#include <string>
#include <string_view>

namespace velmora::view {

// The bytes that loading a page text hands to the web view: the text split into lines at
// each CR LF, lone CR or lone LF, every line written followed by CR LF. A text that does
// not end in a line break therefore gains one CR LF; one that does keeps a single CR LF
// there (a break ends a line, it does not start an empty one), and an empty text stays
// empty. GBK never uses CR or LF inside a character, so this works on page bytes as well.
std::string HtmlLoadBytes(std::string_view text);

}  // namespace velmora::view
