#include "platform/htmltext.h"

namespace velmora::platform {

void AppendHtmlEscaped(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
            break;
    }
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        AppendHtmlEscaped(out, c);
    }
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendHtmlEscaped(out, text);
    return out;
}

}  // namespace velmora::platform
