/*
 * Rewrites every line break as CR LF, copying each line's bytes as one run.
 */
#include "view/htmlloadbytes.h"

namespace velmora::view {

std::string HtmlLoadBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        out.append(text.substr(lineStart, i - lineStart));
        out += "\r\n";
        // Example: in "a\r\nb" the CR at index 1 is followed by LF, so both bytes are skipped as
        // one break; "a\r\rb" gives two breaks.
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        lineStart = i;
    }
    if (lineStart < text.size()) {
        out.append(text.substr(lineStart));
        out += "\r\n";
    }
    return out;
}

}  // namespace velmora::view
