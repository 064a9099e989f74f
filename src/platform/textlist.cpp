/*
 * Splits text at a separator into views of the caller's text, which must outlive them, and builds
 * comma lists from the pieces: one keeps each nonempty entry once in first-seen order, the other
 * trims spaces and drops entries left empty.
 */
#include "platform/textlist.h"

#include <algorithm>

namespace velmora::platform {

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    // Only empty text gives no pieces; otherwise every separator makes one, so "a,,b," gives "a",
    // "", "b", "".
    if (text.empty()) return pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string> SplitDistinctCommaList(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view piece : SplitAt(text, ',')) {
        if (!piece.empty() && std::find(out.begin(), out.end(), piece) == out.end()) out.emplace_back(piece);
    }
    return out;
}

std::vector<std::string> SplitTrimmedCommaList(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view piece : SplitAt(text, ',')) {
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        // Only spaces are trimmed; tabs stay.
        if (!piece.empty()) out.emplace_back(piece);
    }
    return out;
}

}  // namespace velmora::platform
