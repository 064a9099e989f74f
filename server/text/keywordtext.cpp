/*
 * Marks where a search keyword occurs in a title. SplitKeywordWords turns the keyword into lowered
 * words. HighlightSpans finds each word in the title's ASCII-lowered form with FindWord and joins
 * the hits into sorted, disjoint byte ranges. HighlightWords copies the title with each range
 * wrapped in the given markers. Folding changes only ASCII letters and keeps the length, so ranges
 * found in the folded text apply unchanged to the original.
 */
#include "text/keywordtext.h"

#include <algorithm>
#include <cstring>

namespace velmora::server {

char32_t FoldCodePoint(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::string FoldAscii(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    }
    return out;
}

std::size_t FindWord(std::string_view text, std::string_view word, std::size_t from) {
    // An empty word, a start past the end, or fewer bytes left than the word has all give npos;
    // this also keeps the pointer arithmetic below inside the text.
    if (word.empty() || from > text.size() || text.size() - from < word.size()) return std::string_view::npos;
    const std::size_t last = word.size() - 1;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // `at` is the earliest place the word's last byte can sit, and each hit of that byte is
    // checked against the `last` bytes before it. Example: for "ab" in "xxab", the scan starts at
    // index 1, memchr finds 'b' at 3, the byte at 2 matches, and the result is 2.
    for (const char* at = begin + from + last; at < end;) {
        const auto* hit = static_cast<const char*>(std::memchr(at, word[last], static_cast<std::size_t>(end - at)));
        if (hit == nullptr) return std::string_view::npos;
        if (std::memcmp(hit - last, word.data(), last) == 0) return static_cast<std::size_t>(hit - last - begin);
        at = hit + 1;
    }
    return std::string_view::npos;
}

std::vector<std::string> SplitKeywordWords(std::string_view keyword) {
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    std::vector<std::string> words;
    std::string current;
    std::size_t pos = 0;
    // Runs of separators, or separators at either end, leave `current` empty and so add no word.
    auto flush = [&] {
        if (!current.empty()) words.push_back(FoldAscii(current));
        current.clear();
    };
    while (pos < keyword.size()) {
        const char ch = keyword[pos];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v') {
            flush();
            ++pos;
        } else if (keyword.substr(pos, kIdeographicSpace.size()) == kIdeographicSpace) {
            flush();
            pos += kIdeographicSpace.size();
        } else {
            current.push_back(ch);
            ++pos;
        }
    }
    flush();
    return words;
}

bool HasAsciiCapital(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

std::vector<std::pair<std::size_t, std::size_t>> HighlightSpans(std::string_view title,
                                                                const std::vector<std::string>& foldedWords) {
    // Most titles have no capital letter and are their own folded form; a copy per title of
    // every reply was a measurable part of writing one.
    if (foldedWords.empty() || !HasAsciiCapital(title)) return HighlightSpansOfFolded(title, foldedWords);
    return HighlightSpansOfFolded(FoldAscii(title), foldedWords);
}

std::vector<std::pair<std::size_t, std::size_t>> HighlightSpansOfFolded(std::string_view folded,
                                                                        const std::vector<std::string>& foldedWords) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (foldedWords.empty()) return spans;
    for (const std::string& word : foldedWords) {
        if (word.empty()) continue;
        // The search resumes one byte past each start, so overlapping hits all become spans: "aa"
        // in "aaa" gives [0,2) and [1,3).
        for (std::size_t at = FindWord(folded, word); at != std::string_view::npos;
             at = FindWord(folded, word, at + 1)) {
            spans.emplace_back(at, at + word.size());
        }
    }
    if (spans.size() < 2) return spans;
    std::sort(spans.begin(), spans.end());
    std::size_t last = 0;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        // The spans are merged in place, and `last` is the range being grown. A span that starts
        // at or before its end joins it, so [0,2) and [2,4) become [0,4), while [0,2) and [3,5)
        // stay apart.
        if (spans[i].first <= spans[last].second) {
            spans[last].second = std::max(spans[last].second, spans[i].second);
        } else {
            spans[++last] = spans[i];
        }
    }
    spans.resize(last + 1);
    return spans;
}

std::string HighlightWords(std::string_view title, const std::vector<std::string>& foldedWords, std::string_view open,
                           std::string_view close) {
    const auto spans = HighlightSpans(title, foldedWords);
    if (spans.empty()) return std::string(title);
    std::string out;
    std::size_t pos = 0;
    for (const auto& [from, to] : spans) {
        out.append(title.substr(pos, from - pos));
        out.append(open);
        out.append(title.substr(from, to - from));
        out.append(close);
        pos = to;
    }
    out.append(title.substr(pos));
    return out;
}

}  // namespace velmora::server
