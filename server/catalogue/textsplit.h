/*
 * Splits text at one separator into views into the caller's text, which must outlive them.
 */
#pragma once

#include <string_view>
#include <vector>

namespace velmora::server::catalogue {

// Pieces of `text` between separators; empty pieces are dropped.
inline std::vector<std::string_view> SplitText(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Empty pieces are skipped, so "a,,b" split at ',' gives "a" and "b".
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        // After the last piece, start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return parts;
}

}  // namespace velmora::server::catalogue
