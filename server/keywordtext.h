#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::server {

// How a keyword meets a title: Latin letters match either case, everything else byte for byte.

// ASCII letters lowered, every other byte unchanged: the byte length stays the same, so an
// offset found in the folded text is an offset in the original.
std::string FoldAscii(std::string_view text);
char32_t FoldCodePoint(char32_t c);

// Keyword split into words at ASCII white space and the ideographic space U+3000, each folded.
std::vector<std::string> SplitKeywordWords(std::string_view keyword);

// Byte ranges [from, to) of the title where the folded words occur, sorted, with overlapping
// or touching occurrences joined into one range.
std::vector<std::pair<std::size_t, std::size_t>> HighlightSpans(std::string_view title,
                                                                const std::vector<std::string>& foldedWords);

// The title with every occurrence of the folded words wrapped in `open` and `close`;
// overlapping or touching occurrences share one wrapper.
std::string HighlightWords(std::string_view title, const std::vector<std::string>& foldedWords, std::string_view open,
                           std::string_view close);

}  // namespace velmora::server
