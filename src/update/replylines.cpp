#include "update/replylines.h"

namespace velmora::update {

std::vector<std::string> SplitReplyLines(std::string_view text) {
    // Text is UTF-8: bytes of a multi-byte character are all 0x80 or above, so scanning
    // byte by byte never takes part of a character for a line end or a quote.
    std::vector<std::string> lines;
    std::size_t i = 0;
    const auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && lineEnd(text[i])) ++i;
        const std::size_t start = i;
        char quote = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (lineEnd(c)) {
                break;
            } else if (c == '\'' || c == '"') {
                quote = c;
            }
            ++i;
        }
        if (i > start) lines.emplace_back(text.substr(start, i - start));
    }
    return lines;
}

}  // namespace velmora::update
