#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The pieces of `text` between separators, empty pieces included; no pieces for an empty text.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// A comma list as request parameters carry it: the non-empty names, each once, in first-seen order.
std::vector<std::string> SplitDistinctCommaList(std::string_view text);

// A comma list of names that may have spaces around them: each trimmed, empty ones left out.
std::vector<std::string> SplitTrimmedCommaList(std::string_view text);

}  // namespace velmora::platform
