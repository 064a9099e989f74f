#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform {

// A pull reader for XML documents in the plain form that services write: UTF-8, an optional
// XML declaration, elements with plain attributes, text with the predefined entity and
// character references, CDATA sections. It reads straight from the bytes, allocates nothing
// and keeps nothing but the names of the open elements, which makes it several times faster
// than building a document tree.
//
// It is strict: everything it reports comes from a well-formed document, and it reads only
// documents that XmlDocument parses to the same elements and text nodes, one token per node.
// Anything else (another encoding, a byte-order mark, a document type declaration, comments,
// processing instructions, namespaces, carriage returns, any other reference, a name outside
// ASCII, two CDATA sections in a row, an ill-formed or truncated document) ends the reading
// with Outside, after which the
// caller hands the whole document to XmlDocument, which reads or refuses it with its full
// rules and protections. The reader never decides that a document is bad: it only knows
// when a document is not its kind.
//
// Tokens come in document order. A document is complete when End arrives, after its root
// element has closed and nothing but whitespace followed; tokens before End are
// provisional, since a fault further on still turns the document into Outside.
class PlainXmlReader final {
public:
    enum class Token {
        StartElement,  // Name(); an empty element gives StartElement and EndElement
        EndElement,    // Name()
        Text,          // Raw(): a run of text between markup, references as written
        CData,         // Raw(): a CDATA section's content
        End,           // the document is complete
        Outside,       // not a plain document (or not well-formed): read it with XmlDocument
    };

    // Larger documents go to XmlDocument, which applies its own limits on one text, name
    // or depth; no honest reply comes near these.
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxDepth = 64;
    static constexpr std::size_t kMaxNameBytes = 256;
    static constexpr std::size_t kMaxAttributes = 16;

    explicit PlainXmlReader(std::string_view document);
    PlainXmlReader(const PlainXmlReader&) = delete;
    PlainXmlReader& operator=(const PlainXmlReader&) = delete;

    Token Next();

    // Right after a StartElement: when the element holds nothing, one run of text or one
    // CDATA section, reads through its end tag and answers true, with the text in Raw()
    // (references as written, HasReferences() telling whether it has any); the element's
    // EndElement is then not reported. Otherwise answers false having reported nothing, and
    // Next() goes on with the element's content (or Outside).
    bool ReadSimpleContent();

    // The element a token belongs to, counted from the root (1): for StartElement and
    // EndElement the element itself, for Text and CData the element around them.
    std::size_t Depth() const { return m_depth; }
    std::string_view Name() const { return m_name; }
    std::string_view Raw() const { return m_raw; }
    // For Text (and ReadSimpleContent): whether Raw() holds references that AppendResolved
    // turns into characters.
    bool HasReferences() const { return m_hasReferences; }
    // For Text: only spaces, tabs and line feeds, the indentation between elements.
    bool IsBlank() const;

    // Appends the text of a Text token's Raw() with its references resolved. Only for text
    // that this reader has reported, whose references it has checked.
    static void AppendResolved(std::string_view raw, std::string& out);

    // Whether two names are the same, compared as this reader compares them.
    static bool SameName(std::string_view a, std::string_view b);

private:
    enum class State { Prolog, Content, Epilog, Done, Outside };

    Token Refuse();
    bool ReadDeclaration();
    Token ReadStartTag();
    Token ReadEndTag();
    Token ReadCData();
    Token ReadText();
    bool SkipAttributes(const char*& p, bool& empty);

    const char* m_pos;
    const char* m_end;
    State m_state = State::Prolog;
    std::array<std::string_view, kMaxDepth> m_open{};
    std::size_t m_depth = 0;
    bool m_closePending = false;       // an EndElement was reported; its element is still counted
    bool m_emptyPending = false;       // an empty element's StartElement was reported
    const char* m_cdataEnd = nullptr;  // just after the last CDATA section
    std::string_view m_name;
    std::string_view m_raw;
    bool m_hasReferences = false;
};

}  // namespace velmora::platform
