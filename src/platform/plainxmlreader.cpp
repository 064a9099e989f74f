#include "platform/plainxmlreader.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::platform {
namespace {

// What an ASCII byte may be where. Bytes from 0x80 up are never in a class: they start a
// UTF-8 sequence, which is checked on its own. A carriage return is in no class, so a
// document with one is never plain: its line ends need the normalisation XmlDocument does.
enum : std::uint8_t {
    kTextByte = 1,    // character data outside markup: not '<', '&' or '>' (see ReadText)
    kValueByte = 2,   // inside an attribute value: not '<' or '&'
    kCDataByte = 4,   // inside a CDATA section
    kNameStart = 8,   // the first byte of a name; ':' is not one, names with a prefix are not plain
    kNameByte = 16,   // the other bytes of a name
    kSpaceByte = 32,  // space, tab, line feed
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int b = 0x20; b < 0x80; ++b) {
        classes[static_cast<std::size_t>(b)] = kTextByte | kValueByte | kCDataByte;
    }
    for (const char c : {'\t', '\n'}) {
        classes[static_cast<unsigned char>(c)] = kTextByte | kValueByte | kCDataByte;
    }
    for (const char c : {'\t', '\n', ' '}) {
        classes[static_cast<unsigned char>(c)] |= kSpaceByte;
    }
    classes['<'] &= static_cast<std::uint8_t>(~(kTextByte | kValueByte));
    classes['&'] &= static_cast<std::uint8_t>(~(kTextByte | kValueByte));
    classes['>'] &= static_cast<std::uint8_t>(~kTextByte);
    for (int b = 0; b < 128; ++b) {
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
        const bool other = (b >= '0' && b <= '9') || b == '-' || b == '.';
        if (letter) {
            classes[static_cast<std::size_t>(b)] |= kNameStart | kNameByte;
        } else if (other) {
            classes[static_cast<std::size_t>(b)] |= kNameByte;
        }
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = MakeByteClasses();

bool Is(char c, std::uint8_t byteClass) { return (kByteClasses[static_cast<unsigned char>(c)] & byteClass) != 0; }

// A character allowed in an XML document.
bool IsXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `p` when it encodes an XML character
// from U+0080 up, else 0: overlong forms, surrogates, U+FFFE, U+FFFF, values past U+10FFFF
// and cut sequences all give 0.
inline std::size_t XmlCharSequence(const char* p, const char* end) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const auto left = static_cast<std::size_t>(end - p);
    const unsigned char c0 = s[0];
    // Most of a Chinese text: three bytes led by E1 to EC, where every continuation is good.
    if (c0 - 0xE1u < 0x0Cu) {
        return left >= 3 && IsContinuation(s[1]) && IsContinuation(s[2]) ? 3 : 0;
    }
    if (c0 < 0xC2) {
        return 0;
    }
    if (c0 < 0xE0) {
        return left >= 2 && IsContinuation(s[1]) ? 2 : 0;
    }
    if (c0 < 0xF0) {
        if (left < 3 || !IsContinuation(s[1]) || !IsContinuation(s[2])) {
            return 0;
        }
        if ((c0 == 0xE0 && s[1] < 0xA0) || (c0 == 0xED && s[1] >= 0xA0) ||
            (c0 == 0xEF && s[1] == 0xBF && s[2] >= 0xBE)) {
            return 0;
        }
        return 3;
    }
    if (c0 < 0xF5) {
        if (left < 4 || !IsContinuation(s[1]) || !IsContinuation(s[2]) || !IsContinuation(s[3])) {
            return 0;
        }
        if ((c0 == 0xF0 && s[1] < 0x90) || (c0 == 0xF4 && s[1] >= 0x90)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

// Skips text bytes from 0x20 to 0x7F other than '<', '&' and '>', sixteen at a time, up to the
// first other byte or the last full block before `end`. Text is most of a reply, and this
// is where reading it spends its time.
const char* SkipPlainAsciiText(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed, bytes from 0x80 up are below the space too.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, amp)),
                                          _mm_or_si128(_mm_cmpeq_epi8(block, gt), _mm_cmplt_epi8(block, space)));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#else
    (void)end;
#endif
    return p;
}

// Skips characters: ASCII bytes of `byteClass` and well-formed UTF-8 sequences of XML
// characters. Stops at the first byte that is neither, or at `end`.
const char* SkipChars(const char* p, const char* end, std::uint8_t byteClass) {
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if ((kByteClasses[c] & byteClass) != 0) {
            ++p;
            continue;
        }
        if (c < 0x80) {
            return p;
        }
        const std::size_t length = XmlCharSequence(p, end);
        if (length == 0) {
            return p;
        }
        p += length;
    }
    return p;
}

// SkipChars for character data, with runs of plain ASCII taken sixteen bytes at a time.
const char* SkipText(const char* p, const char* end) {
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const std::size_t length = XmlCharSequence(p, end);
            if (length == 0) {
                return p;
            }
            p += length;
        } else if ((kByteClasses[c] & kTextByte) != 0) {
            p = SkipPlainAsciiText(p + 1, end);
        } else {
            return p;
        }
    }
    return p;
}

const char* SkipSpace(const char* p, const char* end) {
    while (p != end && Is(*p, kSpaceByte)) {
        ++p;
    }
    return p;
}

std::uint64_t Load8(const char* p) {
    std::uint64_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint32_t Load4(const char* p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Compares the short texts of names in a few word loads, where a call to memcmp would cost
// more than the comparison.
bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (Load8(a + i) != Load8(b + i)) {
                return false;
            }
        }
        return Load8(a + n - 8) == Load8(b + n - 8);
    }
    if (n >= 4) {
        return Load4(a) == Load4(b) && Load4(a + n - 4) == Load4(b + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Moves `p` past `word` when the bytes at `p` are that word.
bool SkipWord(const char*& p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || !SameBytes(p, word.data(), word.size())) {
        return false;
    }
    p += word.size();
    return true;
}

// The end of the plain name at `p` (ASCII letters, digits, '_', '-' and '.', not starting
// with a digit, '-' or '.'), or null when there is none or it is too long. The document's
// last byte other than whitespace is a '>' (the reader checks that first), which ends every
// name, so the scan needs no other bound.
const char* NameEnd(const char* p, const char* end) {
    if (p == end || !Is(*p, kNameStart)) {
        return nullptr;
    }
    const char* q = p + 1;
    while (Is(*q, kNameByte)) {
        ++q;
    }
    return static_cast<std::size_t>(q - p) <= PlainXmlReader::kMaxNameBytes ? q : nullptr;
}

struct NamedReference {
    std::string_view text;
    char character;
};
constexpr NamedReference kNamedReferences[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
};

// A character reference's value at `p` (after "&#"), with `p` moved past the ';'; 0 when it
// is not a reference to an XML character (0 itself is none).
std::uint32_t CharacterReference(const char*& p, const char* end) {
    const bool hex = p != end && *p == 'x';
    const char* q = hex ? p + 1 : p;
    const char* digits = q;
    std::uint32_t value = 0;
    for (; q != end; ++q) {
        const char c = *q;
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        value = value * (hex ? 16u : 10u) + digit;
        if (value > 0x10FFFF) {
            return 0;
        }
    }
    if (q == digits || q == end || *q != ';' || !IsXmlChar(value)) {
        return 0;
    }
    p = q + 1;
    return value;
}

// Moves `p` (at '&') past a predefined entity or character reference; false for any other.
bool SkipReference(const char*& p, const char* end) {
    for (const NamedReference& named : kNamedReferences) {
        if (SkipWord(p, end, named.text)) {
            return true;
        }
    }
    const char* q = p + 1;
    if (q == end || *q != '#') {
        return false;
    }
    ++q;
    if (CharacterReference(q, end) == 0) {
        return false;
    }
    p = q;
    return true;
}

// Writes `c` as UTF-8 at `out`; the number of bytes written.
std::size_t EncodeUtf8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Moves `p` past "=" and a quoted value with optional space around the "="; the value (without
// its quotes) in `value`. False when that is not what follows.
bool SkipQuotedValue(const char*& p, const char* end, std::string_view& value) {
    const char* q = SkipSpace(p, end);
    if (q == end || *q != '=') {
        return false;
    }
    q = SkipSpace(q + 1, end);
    if (q == end || (*q != '"' && *q != '\'')) {
        return false;
    }
    const char quote = *q++;
    const void* close = std::memchr(q, quote, static_cast<std::size_t>(end - q));
    if (close == nullptr) {
        return false;
    }
    const char* valueEnd = static_cast<const char*>(close);
    value = std::string_view(q, static_cast<std::size_t>(valueEnd - q));
    p = valueEnd + 1;
    return true;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

PlainXmlReader::PlainXmlReader(std::string_view document)
    : m_pos(document.data()), m_end(document.data() + document.size()) {
    // A well-formed document ends with the '>' of its root's end tag, then at most
    // whitespace; NameEnd relies on that '>'.
    const char* last = m_end;
    while (last != m_pos && Is(last[-1], kSpaceByte)) {
        --last;
    }
    if (document.size() > kMaxBytes || last == m_pos || last[-1] != '>') {
        m_state = State::Outside;
    }
}

PlainXmlReader::Token PlainXmlReader::Refuse() {
    m_state = State::Outside;
    return Token::Outside;
}

PlainXmlReader::Token PlainXmlReader::Next() {
    if (m_closePending) {
        m_closePending = false;
        if (--m_depth == 0) {
            m_state = State::Epilog;
        }
    }
    if (m_emptyPending) {
        m_emptyPending = false;
        m_closePending = true;
        return Token::EndElement;  // m_name still names the element
    }
    switch (m_state) {
        case State::Prolog: {
            if (!ReadDeclaration()) {
                return Refuse();
            }
            m_pos = SkipSpace(m_pos, m_end);
            // Only the root element may follow: a document type, comment or processing
            // instruction here is not plain.
            if (m_end - m_pos < 2 || *m_pos != '<' || !Is(m_pos[1], kNameStart)) {
                return Refuse();
            }
            m_state = State::Content;
            return ReadStartTag();
        }
        case State::Content:
            if (m_pos == m_end) {
                return Refuse();
            }
            if (*m_pos != '<') {
                return ReadText();
            }
            if (m_end - m_pos < 2) {
                return Refuse();
            }
            if (m_pos[1] == '/') {
                return ReadEndTag();
            }
            if (m_pos[1] == '!') {
                // A CDATA section; a comment is not plain.
                return std::string_view(m_pos, static_cast<std::size_t>(m_end - m_pos)).starts_with("<![CDATA[")
                           ? ReadCData()
                           : Refuse();
            }
            return ReadStartTag();
        case State::Epilog:
            if (SkipSpace(m_pos, m_end) != m_end) {
                return Refuse();
            }
            m_pos = m_end;
            m_state = State::Done;
            return Token::End;
        case State::Done:
            return Token::End;
        case State::Outside:
            return Token::Outside;
    }
    return Refuse();
}

// The XML declaration, when the document starts with one: version 1.0, encoding UTF-8 when
// it names one, standalone yes or no, in that order, and nothing else.
bool PlainXmlReader::ReadDeclaration() {
    const char* p = m_pos;
    if (!SkipWord(p, m_end, "<?xml")) {
        return true;
    }
    std::string_view value;
    const char* q = SkipSpace(p, m_end);
    if (q == p || !SkipWord(q, m_end, "version") || !SkipQuotedValue(q, m_end, value) || value != "1.0") {
        return false;
    }
    p = SkipSpace(q, m_end);
    if (p != q && SkipWord(p, m_end, "encoding")) {
        if (!SkipQuotedValue(p, m_end, value) || !EqualsIgnoringAsciiCase(value, "utf-8")) {
            return false;
        }
        q = p;
        p = SkipSpace(q, m_end);
    }
    if (p != q && SkipWord(p, m_end, "standalone")) {
        if (!SkipQuotedValue(p, m_end, value) || (value != "yes" && value != "no")) {
            return false;
        }
        p = SkipSpace(p, m_end);
    }
    if (!SkipWord(p, m_end, "?>")) {
        return false;
    }
    m_pos = p;
    return true;
}

PlainXmlReader::Token PlainXmlReader::ReadStartTag() {
    const char* p = m_pos + 1;
    const char* nameEnd = NameEnd(p, m_end);
    if (nameEnd == nullptr || m_depth == kMaxDepth) {
        return Refuse();
    }
    const std::string_view name(p, static_cast<std::size_t>(nameEnd - p));
    p = nameEnd;
    bool empty = false;
    if (p != m_end && *p == '>') {  // by far the most common case: no attributes
        ++p;
    } else if (!SkipAttributes(p, empty)) {
        return Refuse();
    }
    m_open[m_depth++] = name;
    m_name = name;
    m_pos = p;
    m_emptyPending = empty;
    return Token::StartElement;
}

// The rest of a start tag after its name: attributes, each after whitespace, with distinct
// plain names and values without references, then ">" or "/>" (`empty`).
bool PlainXmlReader::SkipAttributes(const char*& p, bool& empty) {
    std::array<std::string_view, kMaxAttributes> seen;
    std::size_t count = 0;
    while (p != m_end) {
        if (*p == '>') {
            ++p;
            empty = false;
            return true;
        }
        if (*p == '/') {
            if (m_end - p < 2 || p[1] != '>') {
                return false;
            }
            p += 2;
            empty = true;
            return true;
        }
        const char* name = SkipSpace(p, m_end);
        if (name == p) {
            return false;
        }
        if (name != m_end && (*name == '>' || *name == '/')) {
            p = name;
            continue;
        }
        const char* nameEnd = NameEnd(name, m_end);
        if (nameEnd == nullptr || count == kMaxAttributes) {
            return false;
        }
        const std::string_view attribute(name, static_cast<std::size_t>(nameEnd - name));
        // "xmlns" declares a namespace, which a plain document does not use.
        if (attribute == "xmlns") {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (seen[i] == attribute) {
                return false;
            }
        }
        seen[count++] = attribute;
        std::string_view value;
        p = nameEnd;
        if (!SkipQuotedValue(p, m_end, value) ||
            SkipChars(value.data(), value.data() + value.size(), kValueByte) != value.data() + value.size()) {
            return false;
        }
    }
    return false;
}

PlainXmlReader::Token PlainXmlReader::ReadEndTag() {
    const std::string_view open = m_open[m_depth - 1];
    const char* p = m_pos + 2;
    if (!SkipWord(p, m_end, open)) {
        return Refuse();
    }
    p = SkipSpace(p, m_end);
    if (p == m_end || *p != '>') {
        return Refuse();
    }
    m_pos = p + 1;
    m_name = open;
    m_closePending = true;
    return Token::EndElement;
}

PlainXmlReader::Token PlainXmlReader::ReadCData() {
    // Two sections in a row make one text node in XmlDocument's tree, not two.
    if (m_pos == m_cdataEnd) {
        return Refuse();
    }
    const char* content = m_pos + 9;  // after "<![CDATA["
    const std::string_view rest(content, static_cast<std::size_t>(m_end - content));
    const std::size_t close = rest.find("]]>");
    if (close == std::string_view::npos) {
        return Refuse();
    }
    const char* contentEnd = content + close;
    if (SkipChars(content, contentEnd, kCDataByte) != contentEnd) {
        return Refuse();
    }
    m_raw = std::string_view(content, close);
    m_hasReferences = false;
    m_pos = contentEnd + 3;
    m_cdataEnd = m_pos;
    return Token::CData;
}

PlainXmlReader::Token PlainXmlReader::ReadText() {
    const char* start = m_pos;
    const char* p = start;
    bool references = false;
    while (true) {
        p = SkipText(p, m_end);
        if (p == m_end) {
            return Refuse();
        }
        const char c = *p;
        if (c == '<') {
            break;
        }
        if (c == '&') {
            if (!SkipReference(p, m_end)) {
                return Refuse();
            }
            references = true;
        } else if (c == '>') {
            // "]]>" may not appear in text.
            if (p - start >= 2 && p[-1] == ']' && p[-2] == ']') {
                return Refuse();
            }
            ++p;
        } else {
            return Refuse();  // a control character or a byte that is not UTF-8
        }
    }
    m_raw = std::string_view(start, static_cast<std::size_t>(p - start));
    m_hasReferences = references;
    m_pos = p;
    return Token::Text;
}

bool PlainXmlReader::ReadSimpleContent() {
    if (m_state != State::Content || m_closePending) {
        return false;
    }
    if (m_emptyPending) {
        m_emptyPending = false;
        m_closePending = true;
        m_raw = {};
        m_hasReferences = false;
        return true;
    }
    const auto atEndTag = [this] { return m_end - m_pos >= 2 && m_pos[0] == '<' && m_pos[1] == '/'; };
    if (atEndTag()) {
        m_raw = {};
        m_hasReferences = false;
        return ReadEndTag() == Token::EndElement;
    }
    const char* const start = m_pos;
    Token content = Token::Outside;
    if (m_pos != m_end && *m_pos != '<') {
        content = ReadText();
    } else if (std::string_view(m_pos, static_cast<std::size_t>(m_end - m_pos)).starts_with("<![CDATA[")) {
        content = ReadCData();
    } else {
        return false;  // an element (or what Next() finds not plain)
    }
    if (content == Token::Outside) {
        return false;
    }
    if (atEndTag()) {
        return ReadEndTag() == Token::EndElement;
    }
    m_pos = start;  // more than one node: Next() reports them one by one
    return false;
}

bool PlainXmlReader::SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

bool PlainXmlReader::IsBlank() const {
    for (const char c : m_raw) {
        if (!Is(c, kSpaceByte)) {
            return false;
        }
    }
    return true;
}

void PlainXmlReader::AppendResolved(std::string_view raw, std::string& out) {
    // The text never grows in resolving, so it is written in place into room for all of it.
    const std::size_t base = out.size();
    out.resize(base + raw.size());
    char* w = out.data() + base;
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p != end) {
        const auto* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
        const char* runEnd = amp != nullptr ? amp : end;
        std::memcpy(w, p, static_cast<std::size_t>(runEnd - p));
        w += runEnd - p;
        p = runEnd;
        if (p == end) {
            break;
        }
        // The reader has checked every reference, so its first letters tell which it is.
        switch (p[1]) {
            case 'l':
                *w++ = '<';
                p += 4;
                break;
            case 'g':
                *w++ = '>';
                p += 4;
                break;
            case 'q':
                *w++ = '"';
                p += 6;
                break;
            case 'a':
                *w++ = p[2] == 'm' ? '&' : '\'';
                p += p[2] == 'm' ? 5 : 6;
                break;
            default:
                // A character reference is never shorter than its character in UTF-8.
                p += 2;  // "&#"
                w += EncodeUtf8(CharacterReference(p, end), w);
                break;
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace velmora::platform
