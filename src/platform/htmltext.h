#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// Appends one byte of text as HTML: the five characters that could end a text run or an
// attribute value (& < > " ') become references, every other byte is copied.
void AppendHtmlEscaped(std::string& out, char c);
void AppendHtmlEscaped(std::string& out, std::string_view text);
std::string HtmlEscape(std::string_view text);

// Text for XML element content and attribute values (&, <, >, " and ' escaped). Control
// characters that XML 1.0 cannot carry are dropped, and a byte that does not start valid
// UTF-8 (or U+FFFE, U+FFFF) becomes U+FFFD, so a stray byte in a title cannot make a whole
// reply unreadable.
void AppendXmlEscaped(std::string& out, std::string_view text);
std::string XmlEscape(std::string_view text);

}  // namespace velmora::platform
