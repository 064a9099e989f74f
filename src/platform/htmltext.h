#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// Appends one byte of text as HTML: the five characters that could end a text run or an
// attribute value (& < > " ') become references, every other byte is copied.
void AppendHtmlEscaped(std::string& out, char c);
void AppendHtmlEscaped(std::string& out, std::string_view text);
std::string HtmlEscape(std::string_view text);

}  // namespace velmora::platform
