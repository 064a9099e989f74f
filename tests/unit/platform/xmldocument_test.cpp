/*
 * Tests for the XML document wrapper. They cover parsing a UTF-8 reply into a node tree,
 * transcoding declared GBK-family encodings to UTF-8, and the rule for when an element's Text()
 * has a value. They also check that malformed, oversized and DOCTYPE-bearing input is refused, and
 * that several threads can parse at once. Each refused Parse must leave the document empty and
 * write nothing to stderr. A local HTTP server counts requests, so a fetch of an external entity
 * or DTD made by the parser would be noticed.
 */
#include "platform/xmldocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "httpd/httpserver.h"

namespace velmora::platform {
namespace {

// The reply mixes several features, each checked by one case below: indentation whitespace, named
// and numeric references, a CDATA section holding '&' and '<', a comment between items, and a
// self-closing empty title.
constexpr const char* kUtf8Reply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<taobaoke_items_get_response>\n"
    "  <total_results>2</total_results>\n"
    "  <taobaoke_items>\n"
    "    <taobaoke_item>\n"
    "      <title>\xE4\xB8\xAD\xE6\x96\x87 &amp; &lt;b&gt; &#20013;&#x6587;</title>\n"
    "      <price>12.50</price>\n"
    "      <pic_url><![CDATA[http://img.example/a.jpg?x=1&y=<2>]]></pic_url>\n"
    "    </taobaoke_item>\n"
    "    <!-- a comment is a node too -->\n"
    "    <taobaoke_item><title/></taobaoke_item>\n"
    "  </taobaoke_items>\n"
    "</taobaoke_items_get_response>\n";

TEST(XmlDocument, ReadsAnIndentedUtf8Reply) {
    XmlDocument doc;
    ASSERT_EQ(doc.Parse(kUtf8Reply), XmlError::None);
    const XmlNode root = doc.DocumentElement();
    ASSERT_TRUE(root.IsElement());
    EXPECT_EQ(root.Name(), "taobaoke_items_get_response");
    // Whitespace-only text between tags is not kept as a node, while the comment inside the list
    // is. So the root has two children and the list has three.
    EXPECT_EQ(root.ChildCount(), 2u);  // indentation is not counted
    EXPECT_EQ(root.FirstChildElement("total_results").Text(), std::optional<std::string>("2"));

    const XmlNode list = root.FirstChildElement("taobaoke_items");
    ASSERT_EQ(list.ChildCount(), 3u);
    EXPECT_EQ(list.Child(0).Name(), "taobaoke_item");
    EXPECT_FALSE(list.Child(1).IsElement());  // the comment
    EXPECT_EQ(list.Child(2).Name(), "taobaoke_item");
    // An index past the last child gives a null node rather than failing.
    EXPECT_TRUE(list.Child(3).IsNull());

    const XmlNode first = list.Child(0);
    EXPECT_EQ(first.FirstChildElement("title").Text(),
              std::optional<std::string>("\xE4\xB8\xAD\xE6\x96\x87 & <b> \xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_EQ(first.FirstChildElement("price").Text(), std::optional<std::string>("12.50"));
    EXPECT_EQ(first.FirstChildElement("pic_url").Text(),
              std::optional<std::string>("http://img.example/a.jpg?x=1&y=<2>"));
    EXPECT_TRUE(first.FirstChildElement("nick").IsNull());
    // A missing element gives a null node whose Text() is nullopt. This is distinct from the empty
    // string an empty element gives below.
    EXPECT_EQ(first.FirstChildElement("nick").Text(), std::nullopt);
    EXPECT_EQ(list.Child(2).FirstChildElement("title").Text(), std::optional<std::string>(""));
    EXPECT_EQ(list.Child(1).Text(), std::nullopt);  // not an element
}

TEST(XmlDocument, DecodesByTheDeclaration) {
    // 中文 in GBK is D6 D0 CE C4; 镕 (E9 46) is in GBK but not in GB2312 proper, which a
    // reply labelled gb2312 may still contain.
    struct Case {
        const char* encoding;
        std::string body;
        std::string text;
    };
    // Encoding names match in any case. A gb2312 label is decoded with the wider table, so bytes
    // it does not strictly cover still convert. Each body must come out as the UTF-8 in the third
    // field.
    const Case cases[] = {
        {"GBK", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"gbk", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"gb2312", "\xD6\xD0\xCE\xC4\xE9\x46", "\xE4\xB8\xAD\xE6\x96\x87\xE9\x95\x95"},
        {"GB2312", "\xE9\x46", "\xE9\x95\x95"},
        {"GB18030", "\xD6\xD0\x81\x30\x81\x30", "\xE4\xB8\xAD\xC2\x80"},
        {"UTF-8", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        const std::string bytes =
            std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>\n<r><t>" + c.body + "</t></r>";
        XmlDocument doc;
        ASSERT_EQ(doc.Parse(bytes), XmlError::None) << c.encoding;
        EXPECT_EQ(doc.DocumentElement().FirstChildElement("t").Text(), std::optional<std::string>(c.text))
            << c.encoding;
    }
    XmlDocument undeclared;
    // With no declaration, the bytes are read as UTF-8 unchanged.
    ASSERT_EQ(undeclared.Parse("<r>\xE4\xB8\xAD</r>"), XmlError::None);
    EXPECT_EQ(undeclared.DocumentElement().Text(), std::optional<std::string>("\xE4\xB8\xAD"));
}

TEST(XmlNodeText, OnlyEmptyOrOneTextNodeIsText) {
    struct Case {
        const char* xml;
        std::optional<std::string> text;
    };
    // Text() has a value only when the element has no children, or exactly one text or CDATA
    // child. Lone whitespace counts, but any element, comment or processing instruction gives
    // nullopt. So does text split across two nodes, such as text followed by CDATA.
    const Case cases[] = {
        {"<a/>", std::string()},
        {"<a></a>", std::string()},
        {"<a>x</a>", std::string("x")},
        {"<a>  </a>", std::string("  ")},
        {"<a>a &amp; b &#20013;</a>", std::string("a & b \xE4\xB8\xAD")},
        {"<a>&lt;&gt;&quot;&apos;&#x4E2D;</a>", std::string("<>\"'\xE4\xB8\xAD")},
        {"<a><![CDATA[<b>&amp;</b>]]></a>", std::string("<b>&amp;</b>")},
        {"<a><![CDATA[]]></a>", std::string()},
        {"<a><b/></a>", std::nullopt},
        {"<a>x<b>y</b></a>", std::nullopt},
        {"<a>\n  <b>y</b>\n</a>", std::nullopt},
        {"<a>x<!-- c --></a>", std::nullopt},
        {"<a><!-- c --></a>", std::nullopt},
        {"<a>x<![CDATA[y]]></a>", std::nullopt},
        {"<a><?pi data?></a>", std::nullopt},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        ASSERT_EQ(doc.Parse(c.xml), XmlError::None) << c.xml;
        EXPECT_EQ(doc.DocumentElement().Text(), c.text) << c.xml;
    }
}

TEST(XmlDocument, RefusesBrokenInputAndLeavesTheDocumentEmpty) {
    struct Case {
        std::string bytes;
        XmlError error;
    };
    const Case cases[] = {
        {"", XmlError::Empty},
        {"   ", XmlError::Malformed},
        {"not xml", XmlError::Malformed},
        {"<a>", XmlError::Malformed},
        {"<a></b>", XmlError::Malformed},
        {"<a/><b/>", XmlError::Malformed},
        {"<a>&undefined;</a>", XmlError::Malformed},
        {"<a>\xFF\xFE</a>", XmlError::Malformed},                                      // not UTF-8
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xD6</a>", XmlError::Malformed},  // cut GBK
        {"<?xml version=\"1.0\" encoding=\"no-such\"?><a/>", XmlError::Malformed},
        {std::string(XmlDocument::kMaxInputBytes + 1, ' '), XmlError::TooLarge},
    };
    for (const Case& c : cases) {
        XmlDocument doc;
        // A good document is parsed first, so the checks below show that a failed Parse clears the
        // earlier result rather than keeping it.
        ASSERT_EQ(doc.Parse("<ok/>"), XmlError::None);
        // The parser must report failures only through its return value, never by printing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(doc.Parse(c.bytes), c.error) << testing::PrintToString(c.bytes.substr(0, 60));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the parser wrote to stderr";
        EXPECT_TRUE(doc.IsEmpty());
        EXPECT_TRUE(doc.DocumentElement().IsNull());
    }
}

// A server that counts the requests it gets: an external entity or DTD that the parser
// fetched would show up here.
class DoctypeTest : public ::testing::Test {
protected:
    // Every request gets an entity declaration as its body, so a DTD the parser fetched would also
    // define `leak`.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.Start(
            {},
            [this](const httpd::HttpRequest&) {
                // Atomic, since the handler runs on the server's threads while the test thread
                // reads the count.
                ++m_requests;
                httpd::HttpResponse reply;
                reply.body = "<!ENTITY leak \"LEAKED\">";
                return reply;
            },
            &error))
            << error;
    }

    httpd::HttpServer m_server;
    std::atomic<int> m_requests{0};
};

TEST_F(DoctypeTest, AnyDocumentTypeIsRefusedWithoutNetworkAccess) {
    const std::string base = m_server.BaseUrl();
    // Internal subsets, external DTDs, parameter entities, local file entities and a bare DOCTYPE
    // with nothing in it are all refused. So refusal depends on a DOCTYPE being present, not on
    // what it declares.
    const std::string documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"" + base + "x\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"" + base + "dtd\"><r/>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + base + "p\"> %p;]><r>&leak;</r>",
        "<!DOCTYPE r [<!ENTITY x \"inner\">]><r>&x;</r>",
        "<!DOCTYPE r><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
    };
    for (const std::string& xml : documents) {
        XmlDocument doc;
        EXPECT_EQ(doc.Parse(xml), XmlError::DocumentTypeRefused) << xml;
        EXPECT_TRUE(doc.IsEmpty());
    }
    m_server.Stop();  // joins the server, so a late request would have been counted
    EXPECT_EQ(m_requests.load(), 0);
}

TEST(XmlDocument, RefusesAnEntityBomb) {
    // Each level lolN refers ten times to the level below it, so &lol9; would expand to 10^9
    // copies of "lol", about 3 GB. Refusing the DOCTYPE stops this before any expansion.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            bomb += "&lol" + std::to_string(i - 1) + ";";
        }
        bomb += "\">\n";
    }
    bomb += "]>\n<lolz>&lol9;</lolz>\n";
    XmlDocument doc;
    EXPECT_EQ(doc.Parse(bomb), XmlError::DocumentTypeRefused);
    EXPECT_TRUE(doc.IsEmpty());
}

TEST(XmlDocument, ParsesOnSeveralThreadsAtOnce) {
    const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?><r><t>\xD6\xD0\xCE\xC4</t></r>";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                XmlDocument doc;
                // Every third iteration, offset per thread, parses cut-short input, so failures
                // and successes interleave across threads. Any decoder or error state shared
                // between documents would show as a wrong result.
                const bool broken = (i + t) % 3 == 0;
                const XmlError error = doc.Parse(broken ? std::string("<r><t>") : gbk);
                if (broken ? error != XmlError::Malformed
                           : (error != XmlError::None ||
                              doc.DocumentElement().FirstChildElement("t").Text() != "\xE4\xB8\xAD\xE6\x96\x87")) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmora::platform
