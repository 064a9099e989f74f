#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

// Splits the check-in reply into its non-empty lines. CR, LF and CR LF all end a line and
// blank lines vanish, but a single or double quote opens a stretch, closed only by the same
// quote character, in which line ends do not count; the quotes stay in the line. A stray
// apostrophe therefore swallows the rest of the reply into its line. The service relies on
// this exact rule, quirk included, so it is kept as it is.
std::vector<std::string> SplitReplyLines(std::string_view text);

}  // namespace velmora::update
