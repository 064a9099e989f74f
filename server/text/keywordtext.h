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

// The first occurrence of a non-empty `word` in `text` starting at or after `from`, or npos:
// what text.find(word, from) gives, found faster for Chinese. find scans for the word's first
// byte, and nearly every character of a Chinese title starts with one of a handful of bytes
// (E4..E9), so it stopped and compared at almost every character; this scans for the last
// byte, a continuation byte spread over 64 values, and compares backwards from each hit.
std::size_t FindWord(std::string_view text, std::string_view word, std::size_t from = 0);

// Keyword split into words at ASCII white space and the ideographic space U+3000, each folded.
std::vector<std::string> SplitKeywordWords(std::string_view keyword);

// Byte ranges [from, to) of the title where the folded words occur, sorted, with overlapping
// or touching occurrences joined into one range.
std::vector<std::pair<std::size_t, std::size_t>> HighlightSpans(std::string_view title,
                                                                const std::vector<std::string>& foldedWords);
// The same for a title known to have no ASCII capital letter, which is then its own folded
// form and is not looked through for one.
std::vector<std::pair<std::size_t, std::size_t>> HighlightSpansOfFolded(std::string_view foldedTitle,
                                                                        const std::vector<std::string>& foldedWords);

// Whether the text has an ASCII capital letter, i.e. differs from its folded form.
bool HasAsciiCapital(std::string_view text);

// The title with every occurrence of the folded words wrapped in `open` and `close`;
// overlapping or touching occurrences share one wrapper.
std::string HighlightWords(std::string_view title, const std::vector<std::string>& foldedWords, std::string_view open,
                           std::string_view close);

}  // namespace velmora::server
