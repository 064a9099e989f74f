/*
 * Tests PlainXmlReader, a pull reader whose Next() yields tokens for a restricted plain form of
 * XML and reports Outside for anything beyond it, against XmlDocument. TokenLine flattens the
 * token stream into one string. ReaderSummary and TreeSummary reduce a document to the same
 * per-element line, one from the reader's tokens and one from XmlDocument's tree, so equal lines
 * show that both read the document alike. Tables then list documents the reader must finish and
 * documents it must hand over with Outside; further tests cover ReadSimpleContent, IsBlank and
 * SameName.
 */
#include "platform/plainxmlreader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/xmldocument.h"

namespace velmora::platform {
namespace {

using Token = PlainXmlReader::Token;

// The reader's tokens as one line: S(name) and E(name) for elements, T(text) with the
// references resolved, C(text) for CDATA, then "end" or "outside".
std::string TokenLine(std::string_view document) {
    PlainXmlReader reader(document);
    std::string line;
    // The guard caps the loop at 100000 tokens. A reader that never reaches End or Outside then
    // yields 'endless' instead of hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        switch (reader.Next()) {
            case Token::StartElement:
                line += "S(" + std::string(reader.Name()) + ")";
                break;
            case Token::EndElement:
                line += "E(" + std::string(reader.Name()) + ")";
                break;
            case Token::Text: {
                std::string text;
                // Text is shown with its references resolved, but CDATA below is shown raw. This
                // lets the expected lines tell the two apart.
                PlainXmlReader::AppendResolved(reader.Raw(), text);
                line += "T(" + text + ")";
                break;
            }
            case Token::CData:
                line += "C(" + std::string(reader.Raw()) + ")";
                break;
            case Token::End:
                return line + "end";
            case Token::Outside:
                return line + "outside";
        }
    }
    return line + "endless";
}

// What the clients read of a document, element by element in document order: the name, the
// number of child nodes that XmlNode counts (indentation not counted) and the element's text
// as XmlNode::Text gives it ("-" for none).
struct ElementSummary {
    std::string name;
    // Counts child nodes the way XmlNode does: text made only of whitespace is left out.
    std::size_t children = 0;
    std::size_t nodes = 0;  // every child node, indentation too
    // Starts as an empty string, so an element with no child nodes reads as '' rather than '-'.
    // For example, '<b/>' gives "b[0]=''".
    std::optional<std::string> text = std::string();
};

std::string Line(const std::vector<ElementSummary>& elements) {
    std::string line;
    for (const ElementSummary& e : elements) {
        // Each element becomes "name[children]='text' ", or "name[children]=- " when there is no
        // single text. The nodes field is never printed.
        line += e.name + "[" + std::to_string(e.children) + "]=" + (e.text ? "'" + *e.text + "'" : "-") + " ";
    }
    return line;
}

// The summary as the reader sees it, or "outside".
std::string ReaderSummary(std::string_view document) {
    PlainXmlReader reader(document);
    std::vector<ElementSummary> elements;
    std::vector<std::size_t> open;
    // Adds a child node to the innermost open element. Text survives only while that element has
    // exactly one node; a second node of any kind clears it. For example, '<r>x<a/>y</r>' ends
    // with nodes 3, children 3 and text nullopt, so it prints 'r[3]=-'.
    const auto addChild = [&](std::optional<std::string> text, bool counted) {
        ElementSummary& parent = elements[open.back()];
        ++parent.nodes;
        parent.children += counted ? 1 : 0;
        parent.text = parent.nodes == 1 ? std::move(text) : std::nullopt;
    };
    while (true) {
        switch (reader.Next()) {
            case Token::StartElement:
                // The root has no parent, so only nested start tags count as children.
                if (!open.empty()) {
                    addChild(std::nullopt, true);
                }
                open.push_back(elements.size());
                elements.push_back({std::string(reader.Name())});
                break;
            case Token::EndElement:
                open.pop_back();
                break;
            case Token::Text: {
                std::string text;
                PlainXmlReader::AppendResolved(reader.Raw(), text);
                // XmlNode does not count text of whitespace alone, however it was written.
                const bool blank = text.find_first_not_of(" \t\n\r") == std::string::npos;
                addChild(text, !blank);
                break;
            }
            case Token::CData:
                addChild(std::string(reader.Raw()), true);
                break;
            case Token::End:
                return Line(elements);
            case Token::Outside:
                return "outside";
        }
    }
}

// Walks the tree in pre-order, the same order in which the reader meets start tags. It indexes
// through `at` instead of holding a reference, because the recursive push_back can reallocate the
// vector. Only element children are recursed into.
void Summarise(XmlNode element, std::vector<ElementSummary>& elements) {
    const std::size_t at = elements.size();
    // nodes is left 0, because Line never prints it.
    elements.push_back({element.Name(), element.ChildCount(), 0, element.Text()});
    for (std::size_t i = 0; i < elements[at].children; ++i) {
        const XmlNode child = element.Child(i);
        if (child.IsElement()) {
            Summarise(child, elements);
        }
    }
}

// The same summary from XmlDocument's tree.
std::string TreeSummary(std::string_view document) {
    XmlDocument xml;
    if (xml.Parse(document) != XmlError::None) {
        // This string never matches a reader summary, so a document the tree rejects fails the
        // comparison.
        return "not parsed";
    }
    std::vector<ElementSummary> elements;
    Summarise(xml.DocumentElement(), elements);
    return Line(elements);
}

TEST(PlainXmlReader, ReportsTheTokensOfADocument) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<r list=\"true\" n='1'>\n"
        "  <a>x &amp; y&#20013;&#x4E2D;&lt;&gt;&quot;&apos;</a><b/><c></c>\n"
        "  <d><![CDATA[<b>&amp;</b>]]></d><e >\xE4\xB8\xAD</e >\n"
        "</r>\n";
    // The XML declaration yields no token. Whitespace between elements comes back as Text, and
    // '<b/>' gives the same pair of tokens as '<c></c>'. References in CDATA stay unresolved, and
    // a space before '>' in a tag is accepted.
    EXPECT_EQ(TokenLine(document),
              "S(r)T(\n  )S(a)T(x & y中中<>\"')E(a)S(b)E(b)S(c)E(c)T(\n  )S(d)C(<b>&amp;</b>)E(d)S(e)T(中)E(e)T(\n)"
              "E(r)end");
}

// Everything the reader reads to the end reads the same through XmlDocument. The table holds
// the service's own shapes and the corners of the plain form.
TEST(PlainXmlReader, ReadsWhatItReadsAsXmlDocumentDoes) {
    // Exactly kMaxAttributes, kMaxDepth and kMaxNameBytes. The one-past versions in the next test
    // go Outside, so each limit is inclusive.
    const std::string manyAttributes = [] {
        std::string tag = "<r";
        for (int i = 0; i < static_cast<int>(PlainXmlReader::kMaxAttributes); ++i) {
            tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        }
        return tag + "/>";
    }();
    const std::string deep = [] {
        std::string open;
        std::string close;
        for (std::size_t i = 0; i < PlainXmlReader::kMaxDepth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return open + "x" + close;
    }();
    const std::string longName = "<" + std::string(PlainXmlReader::kMaxNameBytes, 'n') + "/>";
    const char* const documents[] = {
        "<r/>",
        "<r></r>",
        "  \n<r>\t</r>\n\n",
        "<?xml version=\"1.0\"?><r/>",
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<r/>",
        "<?xml version=\"1.0\"  encoding=\"Utf-8\"  standalone=\"no\"  ?><r/>",
        "<?xml version=\"1.0\" standalone=\"yes\"?><r/>",
        "<r><total_results>12</total_results><taobaoke_items list=\"true\"><taobaoke_item><title>a&lt;span "
        "class=H&gt;b&lt;/span&gt;</title><click_url>http://x/c?pid=mm_1_2_3&amp;item=1</click_url>"
        "<seller_credit_score/></taobaoke_item></taobaoke_items></r>",
        "<r>\n  <a>  </a>\n  <b> x </b>\n</r>",
        "<r>x<a/>y</r>",
        "<r><a>x<b>y</b></a><c><![CDATA[]]></c><d>x<![CDATA[y]]>z</d></r>",
        "<r><a><![CDATA[x]]> <![CDATA[y]]></a></r>",
        "<r><a><![CDATA[]]]]></a><b><![CDATA[<![CDATA[]]></b><c>]]&gt;]</c><d>] ]> ]]</d></r>",
        "<r>&#9;&#10;&#13;&#32;&#x10FFFF;&#xFFFD;&#xE000;&#xD7FF;&#0000065;</r>",
        "<r>&#x20;<a/></r>",
        "<r a=\"x>y\" b='\"' c=\"'\" d=\"\t\n\" e=\"\xE4\xB8\xAD\"/>",
        "<r\n  a = \"1\"\n  b\t=\t'2'\n/>",
        "<r><a></a ><b></b\n></r>",
        "<_a-b.c9 x.y-z_=\"1\"><A/></_a-b.c9>",
        "<xmlfoo xmlnsx=\"1\"/>",
        "<r>\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF</r>",
        "<r>\x7F~</r>",
        "<r><a>1</a><a>2</a><b><a>3</a></b></r>",
    };
    // Each document must be read to the end, not handed over, and must summarise as XmlDocument's
    // tree does.
    for (const char* document : documents) {
        const std::string reader = ReaderSummary(document);
        EXPECT_NE(reader, "outside") << document;
        EXPECT_EQ(reader, TreeSummary(document)) << document;
    }
    // A separate loop, since these are built at run time. Failure output is cut to 80 characters
    // because the documents are long.
    for (const std::string& document : {manyAttributes, deep, longName}) {
        const std::string reader = ReaderSummary(document);
        EXPECT_NE(reader, "outside") << document.substr(0, 80);
        EXPECT_EQ(reader, TreeSummary(document)) << document.substr(0, 80);
    }
}

// Whatever is not plain ends the reading with Outside, well-formed or not; XmlDocument then
// decides. `parsed` says what it decides, so the table cannot drift into claiming the wrong
// thing.
TEST(PlainXmlReader, LeavesEverythingElseToXmlDocument) {
    struct Case {
        std::string document;
        bool parsed;
    };
    const std::string tooDeep = [] {
        std::string open;
        std::string close;
        for (std::size_t i = 0; i <= PlainXmlReader::kMaxDepth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return open + close;
    }();
    const std::string tooManyAttributes = [] {
        std::string tag = "<r";
        for (int i = 0; i <= static_cast<int>(PlainXmlReader::kMaxAttributes); ++i) {
            tag += " a" + std::to_string(i) + "=\"\"";
        }
        return tag + "/>";
    }();
    // Content of kMaxBytes bytes plus the tags puts the whole document past kMaxBytes.
    const std::string tooLarge = "<r>" + std::string(PlainXmlReader::kMaxBytes, 'x') + "</r>";
    const Case cases[] = {
        // XmlDocument reads these (or refuses them for its own reasons), but they are not plain.
        {"\xEF\xBB\xBF<r/>", true},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6\xD0</r>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF8\"?><r/>", true},
        {"<!DOCTYPE r><r/>", false},
        {"<!-- c --><r/>", true},
        {"<r><!-- c --></r>", true},
        {"<r/><!-- c -->", true},
        {"<?pi x?><r/>", true},
        {"<r><?pi x?></r>", true},
        {"<?xml-stylesheet href=\"a\"?><r/>", true},
        {"<p:r xmlns:p=\"urn:x\"/>", true},
        {"<r xmlns=\"urn:x\"/>", true},
        {"<r p:a=\"1\" xmlns:p=\"urn:x\"/>", true},
        {"<r>\r\n</r>", true},
        {"<r>a\rb</r>", true},
        {"<r a=\"&amp;\"/>", true},
        {"<\xE4\xB8\xAD/>", true},
        {"<r><a><![CDATA[x]]><![CDATA[y]]></a></r>", true},  // one text node in the tree
        {tooDeep, true},
        {tooManyAttributes, true},
        {"<" + std::string(PlainXmlReader::kMaxNameBytes + 1, 'n') + "/>", true},
        {tooLarge, true},
        {"<?xml version=\"1.1\"?><r/>", true},
        // Not well-formed.
        {"", false},
        {"   ", false},
        {"x<r/>", false},
        {"<r>", false},
        {"<r></s>", false},
        {"<r></rr>", false},
        {"<rr></r>", false},
        {"<r/><r/>", false},
        {"<r/>x", false},
        {"<r>&undefined;</r>", false},
        {"<r>&lt</r>", false},
        {"<r>&#0;</r>", false},
        {"<r>&#xD800;</r>", false},
        {"<r>&#xFFFE;</r>", false},
        {"<r>&#x110000;</r>", false},
        {"<r>&#99999999999999999999;</r>", false},
        {"<r>&#X41;</r>", false},
        {"<r>&#;</r>", false},
        {"<r>a]]>b</r>", false},
        {"<r>\x01</r>", false},
        {std::string("<r>\0</r>", 8), false},
        {"<r>\xFF</r>", false},
        {"<r>\xC0\xAF</r>", false},          // overlong '/'
        {"<r>\xE0\x80\xAF</r>", false},      // overlong '/'
        {"<r>\xED\xA0\x80</r>", false},      // a surrogate
        {"<r>\xEF\xBF\xBE</r>", false},      // U+FFFE
        {"<r>\xF4\x90\x80\x80</r>", false},  // past U+10FFFF
        {"<r>\xE4\xB8</r>", false},          // cut short
        {"<r a=\"1\" a=\"2\"/>", false},
        {"<r a=\"1\"b=\"2\"/>", false},
        {"<r a=\"<\"/>", false},
        {"<r a=1/>", false},
        {"<r a/>", false},
        {"<r/ >", false},
        {"<1r/>", false},
        {"<r><![CDATA[x]></r>", false},
        {"<![CDATA[x]]><r/>", false},
        {"<?xml version=\"1.0\"encoding=\"utf-8\"?><r/>", false},
        {"<?xml encoding=\"utf-8\"?><r/>", false},
        {"<?xml version=\"1.0\" standalone=\"maybe\"?><r/>", false},
        {" <?xml version=\"1.0\"?><r/>", false},
        {"<r>\xE4\xB8\xAD", false},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control and high bytes. Keeping the first 60 characters makes
        // failure messages readable for binary and very long cases.
        const std::string shown = testing::PrintToString(c.document.substr(0, 60));
        const std::string line = TokenLine(c.document);
        EXPECT_TRUE(line.ends_with("outside")) << shown << " read as " << line;
        XmlDocument xml;
        EXPECT_EQ(xml.Parse(c.document) == XmlError::None, c.parsed) << shown;
    }
}

TEST(PlainXmlReader, BlankTextIsSpacesTabsAndLineFeedsAsWritten) {
    const struct {
        const char* document;
        bool blank;
    } cases[] = {{"<r> \t\n<a/></r>", true}, {"<r> x <a/></r>", false}, {"<r>&#32;<a/></r>", false}};
    for (const auto& c : cases) {
        PlainXmlReader reader(c.document);
        ASSERT_EQ(reader.Next(), Token::StartElement);
        ASSERT_EQ(reader.Next(), Token::Text);
        EXPECT_EQ(reader.IsBlank(), c.blank) << c.document;
    }
}

TEST(PlainXmlReader, ReadsSimpleContentThroughTheEndTag) {
    PlainXmlReader reader(
        "<r><a>x &amp; y</a><b/><c></c><d><![CDATA[<>]]></d><e>x<f/></e><g>x<![CDATA[y]]></g><h><i/></h>"
        "<j>&bad;</j></r>");
    const auto start = [&](std::string_view name) {
        ASSERT_EQ(reader.Next(), Token::StartElement);
        ASSERT_EQ(reader.Name(), name);
    };
    start("r");
    const struct {
        const char* name;
        const char* raw;
        bool references;
    } simple[] = {{"a", "x &amp; y", true}, {"b", "", false}, {"c", "", false}, {"d", "<>", false}};
    for (const auto& s : simple) {
        start(s.name);
        ASSERT_TRUE(reader.ReadSimpleContent()) << s.name;
        EXPECT_EQ(reader.Raw(), s.raw);
        EXPECT_EQ(reader.HasReferences(), s.references);
    }
    // More than one node: nothing is taken, Next() reports the content.
    start("e");
    // Returning false leaves the position unchanged, so Next() resumes at e's first child.
    EXPECT_FALSE(reader.ReadSimpleContent());
    EXPECT_EQ(reader.Next(), Token::Text);
    EXPECT_EQ(reader.Raw(), "x");
    EXPECT_EQ(reader.Next(), Token::StartElement);
    EXPECT_EQ(reader.Next(), Token::EndElement);
    EXPECT_EQ(reader.Next(), Token::EndElement);
    start("g");
    EXPECT_FALSE(reader.ReadSimpleContent());
    EXPECT_EQ(reader.Next(), Token::Text);
    EXPECT_EQ(reader.Next(), Token::CData);
    EXPECT_EQ(reader.Next(), Token::EndElement);
    start("h");
    EXPECT_FALSE(reader.ReadSimpleContent());
    start("i");
    EXPECT_EQ(reader.Next(), Token::EndElement);
    EXPECT_EQ(reader.Next(), Token::EndElement);
    // A fault ends the reading.
    start("j");
    // '&bad;' is not a reference the reader resolves. It returns false, and every later Next()
    // reports Outside.
    EXPECT_FALSE(reader.ReadSimpleContent());
    EXPECT_EQ(reader.Next(), Token::Outside);
    EXPECT_EQ(reader.Next(), Token::Outside);
}

TEST(PlainXmlReader, NamesCompareByEveryByte) {
    const std::string a = "seller_credit_score";
    // For each prefix length from 0 up, including the empty name, a one-byte change at any
    // position and a one-byte extension must both compare unequal.
    for (std::size_t length = 0; length <= a.size(); ++length) {
        const std::string name = a.substr(0, length);
        EXPECT_TRUE(PlainXmlReader::SameName(name, std::string(name))) << name;
        for (std::size_t i = 0; i < length; ++i) {
            std::string other = name;
            other[i] = '#';
            EXPECT_FALSE(PlainXmlReader::SameName(name, other)) << name << " at " << i;
        }
        EXPECT_FALSE(PlainXmlReader::SameName(name, name + "x")) << name;
    }
}

}  // namespace
}  // namespace velmora::platform
