#pragma once

#include <string>
#include <string_view>

namespace velmora::view {

// Row texts come from the service and end up inside generated pages, so each one is
// written in the one form that cannot change the page's structure: text is escaped,
// addresses must be web addresses, and a title keeps only the highlight markup that the
// service puts around matched words. Ordinary texts and addresses come out unchanged,
// which keeps the generated pages byte for byte in their defined layout.

// Escapes &, <, >, " and ' so the text shows as itself in element content.
void AppendEscapedText(std::string& out, std::string_view text);

// Keeps <span class=NAME> (NAME a plain class name, quoted or not), </span>, <b> and </b>
// in any letter case, escapes everything else. A closing tag without its opening tag is
// escaped and tags left open are closed at the end, so the highlight cannot reach beyond
// the title's own element.
void AppendTitleMarkup(std::string& out, std::string_view title);

// The title as the page shows it, as plain text: the highlight tags that AppendTitleMarkup
// keeps are removed, everything else (other tags included) stays as it is.
std::string PlainTitle(std::string_view title);

// Appends the address when it is an http or https address, with ", <, >, backslash,
// space and control bytes percent-encoded; appends nothing for any other address
// (javascript:, data:, relative ...), which leaves the attribute empty.
void AppendSafeUrl(std::string& out, std::string_view url);

std::string EscapeText(std::string_view text);
std::string SafeTitle(std::string_view title);
std::string SafeUrl(std::string_view url);

}  // namespace velmora::view
