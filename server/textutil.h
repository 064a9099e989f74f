#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/htmltext.h"

namespace velmora::server {

// Code points of a UTF-8 text; a byte that does not start a valid sequence counts as U+FFFD,
// so titles from an import with stray bytes still index and never stop a scan.
std::vector<char32_t> DecodeCodePoints(std::string_view utf8);

// ASCII letters lowered, every other byte unchanged: the byte length stays the same, so an
// offset found in the folded text is an offset in the original.
std::string FoldAscii(std::string_view text);
char32_t FoldCodePoint(char32_t c);

// Keyword split into words at ASCII white space and the ideographic space U+3000, each folded.
std::vector<std::string> SplitKeywordWords(std::string_view keyword);

// Text for XML element content and attribute values (&, <, >, " and ' escaped). Control
// characters that XML 1.0 cannot carry are dropped, so a stray byte in a title cannot make
// the whole reply unreadable.
void AppendXmlEscaped(std::string& out, std::string_view text);
std::string XmlEscape(std::string_view text);

// Text for HTML content and quoted attribute values.
using platform::HtmlEscape;

// Every byte outside the unreserved set as %XX, for a value inside a URL we give out.
std::string UrlComponentEncode(std::string_view text);

// Text safe to write to a log or a terminal: every byte outside printable ASCII, and the
// backslash that introduces the escapes, becomes \xNN, so a request cannot move the cursor,
// recolour the screen or start a forged line. Input past `maxBytes` is left out and the cut
// is marked with "...".
std::string LogSafe(std::string_view text, std::size_t maxBytes);

// One line of the request log, newline included; the method and the path come from the peer.
inline constexpr std::size_t kLogTargetBytes = 512;
inline constexpr std::size_t kLogMethodBytes = 32;
std::string RequestLogLine(std::string_view method, std::string_view path, int status, std::int64_t elapsedMicros);

// 558000 -> "5580.00"; negative values keep their sign.
std::string FormatCents(std::int64_t cents);

// Strict decimal parsers for request values: digits only (an optional leading '-' where
// noted), no spaces, bounded length, so an absurd number is refused rather than wrapped.
bool ParseInt64(std::string_view text, std::int64_t* value);
// "12", "12.5", "12.34" (yuan) -> cents; more than two decimals or more than 12 digits are refused.
bool ParseYuanToCents(std::string_view text, std::int64_t* cents);

}  // namespace velmora::server

namespace velmora::server {

// The title with every occurrence of the folded words wrapped in `open` and `close`;
// overlapping or touching occurrences share one wrapper.
std::string HighlightWords(std::string_view title, const std::vector<std::string>& foldedWords, std::string_view open,
                           std::string_view close);

}  // namespace velmora::server
