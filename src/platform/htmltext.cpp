#include "platform/htmltext.h"

#include "platform/utf8.h"

namespace velmora::platform {

namespace {

// The five characters that end a text run or an attribute value, as references; XML and HTML
// differ only in the apostrophe's. False for any other byte.
bool AppendMarkupReference(std::string& out, char c, std::string_view apostrophe) {
    switch (c) {
        case '&':
            out += "&amp;";
            return true;
        case '<':
            out += "&lt;";
            return true;
        case '>':
            out += "&gt;";
            return true;
        case '"':
            out += "&quot;";
            return true;
        case '\'':
            out += apostrophe;
            return true;
        default:
            return false;
    }
}

}  // namespace

void AppendHtmlEscaped(std::string& out, char c) {
    if (!AppendMarkupReference(out, c, "&#39;")) out += c;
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

namespace {

// Printable ASCII that XML carries as it is.
bool IsPlainXmlByte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && byte != '"' && byte != '\'';
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Titles and names are mostly plain: copy each plain stretch in one append.
        std::size_t end = pos;
        while (end < text.size() && IsPlainXmlByte(static_cast<unsigned char>(text[end]))) ++end;
        out.append(text.data() + pos, end - pos);
        pos = end;
        if (pos == text.size()) break;
        const char ch = text[pos];
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x80) {
            char32_t c = 0;
            const std::size_t len = DecodeUtf8(text, pos, &c);
            if (len == 0 || c == 0xFFFE || c == 0xFFFF) {
                out += kReplacement;
                pos += len == 0 ? 1 : len;
            } else {
                out.append(text.data() + pos, len);
                pos += len;
            }
            continue;
        }
        // Control characters that XML cannot carry are dropped; tab and line ends stay.
        if (!AppendMarkupReference(out, ch, "&apos;") && (ch == '\t' || ch == '\n' || ch == '\r')) out.push_back(ch);
        ++pos;
    }
}

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendXmlEscaped(out, text);
    return out;
}

}  // namespace velmora::platform
