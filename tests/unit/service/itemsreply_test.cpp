// The item search reply is read straight from its bytes when it is plain, and through the
// whole tree otherwise. These tests hold the two readings against each other: whatever the
// reply, GetItems's reading must give what the tree alone gives (rows, failure kind and
// reason), and the plain reading must either give the same rows or leave the rows alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plainxmlreader.h"
#include "platform/textcodec.h"
#include "platform/xmldocument.h"
#include "service/plainitemsreply.h"
#include "service/replyreader.h"
#include "service/taobaoke_items.h"

namespace velmora::service {
namespace {

// Rows as an earlier reply left them, so that a reading that does not touch them shows.
ATbk_Items_Info StaleRows() {
    ATbk_Items_Info rows;
    for (Tbk_Items_Info& row : rows) {
        for (std::size_t i = 0; i < Tbk_Items_Info::kFieldCount; ++i) {
            row[i] = "stale";
        }
    }
    return rows;
}

struct Reading {
    bool ok = false;
    ServiceFailure failure;
    ATbk_Items_Info rows = StaleRows();
};

// How every reply was read before the plain reading: parsed into a tree, then read from it.
Reading TreeReading(std::string_view body, const Tbk_Items_Info& names) {
    Reading reading;
    platform::XmlDocument xml;
    const platform::XmlNode root = detail::ParseReplyDocument(body, "total_results", xml, reading.failure);
    reading.ok = !root.IsNull() && ParseItemsReply(root, names, reading.rows, reading.failure);
    return reading;
}

// How GetItems reads a reply now.
Reading ClientReading(std::string_view body, const Tbk_Items_Info& names) {
    Reading reading;
    platform::XmlDocument xml;
    reading.ok = ReadItemsReply(body, names, reading.rows, xml, reading.failure);
    return reading;
}

// Both readings agree; the plain one either took the reply (then with the same rows) or left
// the rows alone. Returns whether the plain reading took it.
bool ExpectSameReading(std::string_view body, const Tbk_Items_Info& names) {
    const Reading tree = TreeReading(body, names);
    const Reading client = ClientReading(body, names);
    EXPECT_EQ(client.ok, tree.ok);
    EXPECT_EQ(client.failure.kind, tree.failure.kind) << FailureKindName(client.failure.kind);
    EXPECT_EQ(client.failure.detail, tree.failure.detail);
    EXPECT_EQ(client.failure.reason, tree.failure.reason);
    EXPECT_EQ(client.rows, tree.rows);

    ATbk_Items_Info plainRows = StaleRows();
    const bool plain = ReadPlainItemsReply(body, names, plainRows);
    if (plain) {
        EXPECT_TRUE(tree.ok) << "the plain reading took a reply that fails: " << DescribeFailure(tree.failure);
        EXPECT_EQ(plainRows, tree.rows);
    } else {
        EXPECT_EQ(plainRows, StaleRows()) << "the plain reading gave up but changed the rows";
    }
    return plain;
}

std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

// An item as the service writes it: every default field, the title's highlight escaped, the
// click addresses with "&amp;", an unknown credit as an empty element.
std::string ServiceItem(int i) {
    const std::string n = std::to_string(i);
    return "<taobaoke_item>" + Element("nick", "安安百货" + n) +
           Element("title", "三彩 名媛蕾丝&lt;span class=H&gt;连衣裙&lt;/span&gt; " + n) + Element("price", "360.00") +
           Element("pic_url", "http://127.0.0.1:8686/pic/52000020" + n) + Element("num_iid", "52000020" + n) +
           Element("click_url", "http://127.0.0.1:8686/click?pid=mm_10011550_0_0&amp;item=52000020" + n) +
           Element("commission", "48.24") + Element("commission_num", "1187") + Element("commission_rate", "1340.00") +
           Element("commission_volume", "57260.88") +
           Element("shop_click_url", "http://127.0.0.1:8686/click?pid=mm_10011550_0_0&amp;shop=%E5%AE%89" + n) +
           Element("seller_credit_score", i % 3 == 0 ? "" : std::to_string(i % 20 + 1)) +
           Element("item_location", "广东 深圳") + Element("volume", std::to_string(25 * i)) + "</taobaoke_item>";
}

// The service's reply: no indentation, the list first with an attribute, the total last.
std::string ServiceReply(int count) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><tbk_items_get_response><taobaoke_items list=\"true\">";
    for (int i = 0; i < count; ++i) {
        xml += ServiceItem(i);
    }
    return xml + "</taobaoke_items><total_results>524</total_results></tbk_items_get_response>";
}

// The marketplace's layout: indented, the total first, a title in CDATA.
std::string IndentedReply(int count, const char* encoding = "UTF-8") {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                      "\"?>\n<taobaoke_items_get_response>\n  <total_results>1234</total_results>\n"
                      "  <taobaoke_items>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += "    <taobaoke_item>\n      " + Element("nick", "卖家" + n) + "\n      " +
               Element("title", "<![CDATA[新款<span class=H>连衣裙</span>" + n + "]]>") + "\n      " +
               Element("price", n + ".50") + "\n      " + Element("volume", std::to_string(7 * i)) +
               "\n    </taobaoke_item>\n";
    }
    return xml + "  </taobaoke_items>\n</taobaoke_items_get_response>\n";
}

std::string Reply(const std::string& inside) { return "<r><total_results>7</total_results>" + inside + "</r>"; }
std::string Items(const std::string& items) { return Reply("<taobaoke_items>" + items + "</taobaoke_items>"); }

Tbk_Items_Info Names(std::initializer_list<std::pair<std::size_t, const char*>> given) {
    Tbk_Items_Info names;
    for (const auto& [at, name] : given) {
        names[at] = name;
    }
    return WithDefaultItemNames(names);
}

struct Case {
    std::string name;
    std::string body;
    bool plain;  // whether the plain reading takes it
    Tbk_Items_Info names = WithDefaultItemNames({});
};

TEST(ItemsReply, PlainAndTreeReadingsAgree) {
    const std::string gbk = platform::Utf8ToGbk(IndentedReply(3, "GBK")).value_or("");
    ASSERT_FALSE(gbk.empty());
    std::string crlf = IndentedReply(2);
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
        crlf.insert(at, "\r");
    }
    std::string sixtyFiveBad;
    for (int i = 0; i < 64; ++i) {
        sixtyFiveBad += ServiceItem(i);
    }
    sixtyFiveBad += "<i><title><b>the 65th item is never read</b></title></i>";

    const std::vector<Case> cases = {
        // The shapes replies come in.
        {"the service's full page", ServiceReply(40), true},
        {"the service's empty page", ServiceReply(0), true},
        {"the service's last rows", ServiceReply(7), true},
        {"64 items", ServiceReply(64), true},
        {"70 items, the first 64 read", ServiceReply(70), true},
        {"indented, CDATA titles", IndentedReply(5), true},
        {"no declaration", Items("<i><title>t</title></i>"), true},
        {"references and CDATA",
         Reply("<taobaoke_items><i><title><![CDATA[<span class=H>裙</span> & 1]]></title>"
               "<nick>A&amp;B&#x4E2D;&lt;&gt;&quot;&apos;&#49;</nick><price></price><volume/></i></taobaoke_items>"),
         true},
        {"fields in another order, some missing, others unknown",
         Items("<i><volume>5</volume><x><title>not a field here</title></x><title>t</title><extra a='1'/></i>"), true},
        {"only the first element of a name", Items("<i><title>first</title><title><b>second</b></title></i>"), true},
        {"an empty item element", Items("<i/><i><title>t</title></i>"), true},
        {"items of any name", Items("<a><title>1</title></a><b><title>2</title></b>"), true},
        {"indentation among the items is not an item", Items("\n  <i><title>t</title></i>\n  <i/>\n"), true},
        {"rows past the 64th are not read", Items(sixtyFiveBad), true},
        {"no item list", Reply(""), true},
        {"an empty item list", Reply("<taobaoke_items/>"), true},
        {"the first of two item lists",
         Reply("<taobaoke_items><i/></taobaoke_items><taobaoke_items><i/><i/>"
               "</taobaoke_items>"),
         true},
        {"the total after the list",
         "<r><taobaoke_items><i><title>t</title></i></taobaoke_items>"
         "<total_results>3</total_results></r>",
         true},
        {"the first of two totals",
         "<r><total_results>1</total_results><total_results>2</total_results>"
         "<taobaoke_items><i/></taobaoke_items></r>",
         true},
        {"a total in CDATA",
         "<r><total_results><![CDATA[12]]></total_results><taobaoke_items><i/>"
         "</taobaoke_items></r>",
         true},
        {"a total that is no text, and no rows to put it in",
         "<r><total_results><b>1</b></total_results><taobaoke_items/></r>", true},
        {"a list and items deeper down are not the list",
         Reply("<x><taobaoke_items><i><title>t</title></i></taobaoke_items></x>"), true},
        {"the caller's names", Items("<i><title>wrong</title><item_title>right</item_title><nick>n</nick></i>"), true,
         Names({{1, "item_title"}})},
        {"two fields named alike read the same element",
         Items("<i><nick>first</nick><title>t</title><nick>second</nick></i>"), true, Names({{1, "nick"}})},
        {"a name nothing has", Items("<i><title>t</title></i>"), true, Names({{1, "p:title"}})},
        // Failures, decided by the full parser.
        {"a field holding an element", Items("<i><title>t</title><price><b>1</b></price></i>"), false},
        {"a field holding text and an element", Items("<i><title>t<b/></title></i>"), false},
        {"a field holding text and CDATA", Items("<i><title>a<![CDATA[b]]></title></i>"), false},
        {"a field holding CDATA, space and CDATA", Items("<i><title><![CDATA[a]]> <![CDATA[b]]></title></i>"), false},
        {"a total that is no text, with rows",
         "<r><total_results>1<b/></total_results><taobaoke_items><i/>"
         "</taobaoke_items></r>",
         false},
        {"no total", "<r><taobaoke_items><i><title>t</title></i></taobaoke_items></r>", false},
        {"the total deeper down", "<r><x><total_results>1</total_results></x></r>", false},
        {"the total is the document element", "<total_results>1</total_results>", false},
        {"the service's refusal",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><error_response><code>41</code><msg>Invalid Arguments</msg>"
         "<sub_msg>page_no must be from 1 to 99</sub_msg></error_response>",
         false},
        {"cut short", ServiceReply(3).substr(0, 500), false},
        {"empty", "", false},
        {"an undefined entity", Items("<i><title>&nbsp;</title></i>"), false},
        {"a document type", "<!DOCTYPE r [<!ENTITY x \"y\">]>" + Items("<i><title>&x;</title></i>"), false},
        {"not UTF-8", Items("<i><title>\xFF</title></i>"), false},
        // Good replies that are not plain: the full parser reads them.
        {"in GBK", gbk, false},
        {"with carriage returns", crlf, false},
        {"a comment among the items is an item", Items("<i><title>t</title></i><!-- x --><i/>"), false},
        {"text among the items is an item", Items("<i><title>t</title></i>x<i/>"), false},
        {"CDATA among the items is an item", Items("<i><title>t</title></i><![CDATA[ ]]><i/>"), false},
        {"two CDATA sections make one text", Items("<i><title><![CDATA[a]]><![CDATA[b]]></title></i>"), false},
        {"a field with a prefix", Items("<i><p:title xmlns:p=\"urn:x\">t</p:title></i>"), false,
         Names({{1, "p:title"}})},
        {"a byte-order mark", "\xEF\xBB\xBF" + Items("<i><title>t</title></i>"), false},
        {"a comment in a field", Items("<i><title>t<!-- c --></title></i>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpectSameReading(c.body, c.names), c.plain);
    }
}

std::string Nested(std::size_t depth) {
    std::string open;
    std::string close;
    for (std::size_t k = 0; k < depth; ++k) {
        open += "<d>";
        close += "</d>";
    }
    return open + close;
}

// Hostile replies and replies at the plain reader's limits. Whatever the plain reader does not
// take goes to the full parser, whose protections (no document type, no entity of any kind,
// libxml2's depth limit, the size cap) decide; the reading must be theirs, byte for byte.
TEST(ItemsReply, HostileRepliesAndLimitsReadAsTheTreeReadsThem) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (char level = 'b'; level <= 'j'; ++level) {
        laughs += std::string("<!ENTITY ") + level + " \"";
        for (int k = 0; k < 10; ++k) laughs += std::string("&") + static_cast<char>(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>" + Items("<i><title>&j;</title></i>");
    std::string manyAttributes = "<i";
    for (std::size_t k = 0; k <= platform::PlainXmlReader::kMaxAttributes; ++k) {
        manyAttributes += " a" + std::to_string(k) + "=\"v\"";
    }
    manyAttributes += "><title>t</title></i>";
    const std::string longName(platform::PlainXmlReader::kMaxNameBytes + 1, 'n');
    // The service's page, padded with indentation to just over what the plain reader reads.
    std::string overPlainSize = ServiceReply(40);
    overPlainSize.insert(overPlainSize.find("<taobaoke_item>"),
                         std::string(platform::PlainXmlReader::kMaxBytes + 1 - overPlainSize.size(), '\n'));
    // The plain reader counts the document element as depth 1: the list and items are 2 and 3.
    const std::size_t plainDepthLeft = platform::PlainXmlReader::kMaxDepth - 3;

    const std::vector<Case> cases = {
        {"entities expanding to 10^10 bytes", laughs, false},
        {"a recursive entity", "<!DOCTYPE r [<!ENTITY a \"&a;\">]>" + Items("<i><title>&a;</title></i>"), false},
        {"an external entity",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + Items("<i><title>&x;</title></i>"), false},
        {"a parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/p\"> %p;]>" + Items("<i/>"),
         false},
        {"a document type alone", "<!DOCTYPE r>" + Items("<i><title>t</title></i>"), false},
        {"a processing instruction", Items("<?pi x?><i><title>t</title></i>"), false},
        {"nesting as deep as the plain reader goes", Items("<i><x>" + Nested(plainDepthLeft - 1) + "</x></i>"), true},
        {"nesting one deeper", Items("<i><x>" + Nested(plainDepthLeft) + "</x></i>"), false},
        {"nesting 100,000 deep", Items("<i>" + Nested(100000) + "</i>"), false},
        {"more attributes than the plain reader keeps", Items(manyAttributes), false},
        {"a name longer than the plain reader keeps",
         Items("<i><" + longName + ">x</" + longName + "><title>t</title></i>"), false},
        {"a page over the plain reader's size", overPlainSize, false},
        {"a reply over the parser's size cap",
         Items("<i><title>" + std::string(platform::XmlDocument::kMaxInputBytes, 'x') + "</title></i>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpectSameReading(c.body, c.names), c.plain);
    }
}

// The committed fuzz seeds are replies of every kind; they read the same both ways too.
TEST(ItemsReply, FuzzSeedsReadAlike) {
    const std::filesystem::path seeds = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/fuzz/corpus/itemsreply";
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        ExpectSameReading(body, WithDefaultItemNames({}));
        ++count;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace velmora::service
