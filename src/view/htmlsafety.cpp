/*
 * Writes service texts into page markup. Plain text is escaped in runs, using a byte table to find
 * the special bytes. Titles are walked tag by tag, so only well-formed highlight tags pass, and
 * they are kept balanced. Addresses are written only when platform::IsWebAddress accepts them,
 * with table-marked bytes percent-encoded. The Append functions write into the caller's buffer,
 * and the string-returning wrappers start from an empty one.
 */
#include "view/htmlsafety.h"

#include <array>
#include <cstddef>
#include <vector>

#include "platform/hextext.h"
#include "platform/htmltext.h"
#include "platform/urltext.h"

namespace velmora::view {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text side is folded to lower case, so each prefix passed here must already be
        // lower case.
        if (LowerAscii(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Bytes that text escaping replaces; a table keeps the scan over long titles tight.
constexpr std::array<bool, 256> MakeTable(std::string_view bytes, bool controls) {
    std::array<bool, 256> table{};
    for (const char c : bytes) {
        table[static_cast<unsigned char>(c)] = true;
    }
    if (controls) {
        // This covers every byte from 0x00 through space, so spaces in an address are encoded
        // along with the controls.
        for (std::size_t b = 0; b <= 0x20; ++b) {
            table[b] = true;
        }
        table[0x7F] = true;
    }
    return table;
}

constexpr std::array<bool, 256> kTextSpecial = MakeTable("&<>\"'", false);
constexpr std::array<bool, 256> kUrlSpecial = MakeTable("\"<>\\", true);

bool IsTextSpecial(char c) { return kTextSpecial[static_cast<unsigned char>(c)]; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsClassNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void SkipSpaces(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
}

enum class HighlightTag { None, OpenB, CloseB, OpenSpan, CloseSpan };

// Matches one of the kept tags at the start of `text` (which begins with '<') and returns
// its kind and length. Anything unusual, such as a second attribute, makes it no match.
HighlightTag MatchHighlightTag(std::string_view text, std::size_t& length) {
    // Index 0 is the '<' the caller guarantees; a '/' right after it marks a closing tag.
    std::size_t pos = 1;
    const bool closing = pos < text.size() && text[pos] == '/';
    if (closing) {
        ++pos;
    }
    const std::string_view rest = text.substr(pos);
    HighlightTag kind = HighlightTag::None;
    // span is tried before b. A tag such as "<br>" matches "b" here but then fails the '>' check
    // below, so it stays text.
    if (StartsWithNoCase(rest, "span")) {
        pos += 4;
        kind = closing ? HighlightTag::CloseSpan : HighlightTag::OpenSpan;
    } else if (StartsWithNoCase(rest, "b")) {
        pos += 1;
        kind = closing ? HighlightTag::CloseB : HighlightTag::OpenB;
    } else {
        return HighlightTag::None;
    }
    if (kind == HighlightTag::OpenSpan) {
        const std::size_t before = pos;
        SkipSpaces(text, pos);
        // At least one space must separate span from class, so "<spanclass=h>" and a bare "<span>"
        // are no match.
        if (pos == before || !StartsWithNoCase(text.substr(pos), "class")) {
            return HighlightTag::None;
        }
        pos += 5;
        SkipSpaces(text, pos);
        if (pos >= text.size() || text[pos] != '=') {
            return HighlightTag::None;
        }
        ++pos;
        SkipSpaces(text, pos);
        char quote = 0;
        // The quote is optional but must pair. class="h' fails, because the byte after the name
        // differs from the opening quote.
        if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
            quote = text[pos++];
        }
        const std::size_t nameStart = pos;
        while (pos < text.size() && IsClassNameChar(text[pos])) {
            ++pos;
        }
        if (pos == nameStart) {
            return HighlightTag::None;
        }
        if (quote != 0) {
            if (pos >= text.size() || text[pos] != quote) {
                return HighlightTag::None;
            }
            ++pos;
        }
    }
    SkipSpaces(text, pos);
    if (pos >= text.size() || text[pos] != '>') {
        return HighlightTag::None;
    }
    // length runs from '<' through '>' inclusive, e.g. 14 for "<span class=h>".
    length = pos + 1;
    return kind;
}

}  // namespace

void AppendEscapedText(std::string& out, std::string_view text) {
    // Bytes between special bytes are copied in runs, not one by one.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsTextSpecial(c)) {
            out.append(text.substr(runStart, i - runStart));
            platform::AppendHtmlEscaped(out, c);
            runStart = i + 1;
        }
    }
    out.append(text.substr(runStart));
}

namespace {

// Walks a title the way the page shows it: `onText` gets each run that shows as text,
// `onTag` each kept highlight tag. A closing tag without its opening tag is text; the tags
// left open are closed through `onTag` at the end.
template <typename OnText, typename OnTag>
void WalkTitle(std::string_view title, OnText onText, OnTag onTag) {
    // Each entry records whether the open tag was a span. A closing tag is kept only when it
    // matches the innermost open kind, so "</b>" directly inside a span stays text.
    std::vector<bool> openIsSpan;  // the kept tags still open, innermost last
    std::size_t runStart = 0;
    std::size_t i = title.find('<');
    while (i != std::string_view::npos) {
        std::size_t length = 0;
        const HighlightTag tag = MatchHighlightTag(title.substr(i), length);
        bool kept = false;
        switch (tag) {
            case HighlightTag::OpenB:
            case HighlightTag::OpenSpan:
                openIsSpan.push_back(tag == HighlightTag::OpenSpan);
                kept = true;
                break;
            case HighlightTag::CloseB:
            case HighlightTag::CloseSpan:
                if (!openIsSpan.empty() && openIsSpan.back() == (tag == HighlightTag::CloseSpan)) {
                    openIsSpan.pop_back();
                    kept = true;
                }
                break;
            case HighlightTag::None:
                break;
        }
        if (kept) {
            onText(title.substr(runStart, i - runStart));
            onTag(title.substr(i, length));
            runStart = i + length;
            i = title.find('<', runStart);
        } else {
            // A '<' that is not kept stays inside the current run, so onText receives it as text.
            // The search resumes one byte later.
            i = title.find('<', i + 1);
        }
    }
    onText(title.substr(runStart));
    // Example: "<b>x<span class=h>y" ends with "</span></b>", innermost first.
    for (auto it = openIsSpan.rbegin(); it != openIsSpan.rend(); ++it) {
        onTag(*it ? "</span>" : "</b>");
    }
}

}  // namespace

void AppendTitleMarkup(std::string& out, std::string_view title) {
    WalkTitle(
        title, [&out](std::string_view text) { AppendEscapedText(out, text); },
        [&out](std::string_view tag) { out.append(tag); });
}

std::string PlainTitle(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    WalkTitle(
        title, [&out](std::string_view text) { out.append(text); }, [](std::string_view) {});
    return out;
}

void AppendSafeUrl(std::string& out, std::string_view url) {
    // A refused address writes no bytes at all, not a partial address.
    if (!platform::IsWebAddress(url)) {
        return;
    }
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        // Each marked byte becomes '%' followed by the byte in hex, written by
        // platform::AppendUpperHexByte; the bytes around it are copied in runs.
        if (kUrlSpecial[byte]) {
            out.append(url.substr(runStart, i - runStart));
            out += '%';
            platform::AppendUpperHexByte(out, byte);
            runStart = i + 1;
        }
    }
    out.append(url.substr(runStart));
}

std::string EscapeText(std::string_view text) {
    std::string out;
    AppendEscapedText(out, text);
    return out;
}

std::string SafeTitle(std::string_view title) {
    std::string out;
    AppendTitleMarkup(out, title);
    return out;
}

std::string SafeUrl(std::string_view url) {
    std::string out;
    AppendSafeUrl(out, url);
    return out;
}

}  // namespace velmora::view
