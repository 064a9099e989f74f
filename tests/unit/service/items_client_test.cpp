/*
 * Tests the item search client end to end against a local reply server. SetUp makes one good call
 * to learn the address of the client's own row array, then resets the out pointer to a sentinel.
 * Each test then sets the server's reply and calls GetItems. It checks the URL sent, the decoded
 * rows, the failure kind and its description, and whether a failure left the client's rows or the
 * out pointer alone. Because SetUp already sent one request, counts of server targets start at
 * one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/textcodec.h"
#include "replyserver.h"
#include "service/taobaoke_items.h"

namespace velmora::service {
namespace {

using testing::ReplyServer;
using namespace std::chrono_literals;

// A fixed stamp from the client's clock lets BuildItemsUrl(cond, {}, kStamp) reproduce the exact
// URL the client sends.
constexpr std::int32_t kStamp = 1262304000;

std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + text + "</" + name + ">";
}

// One item element with every default field, values derived from the row number.
std::string ItemXml(int i) {
    const std::string n = std::to_string(i);
    return "  <taobaoke_item>" + Element("nick", "卖家" + n) + Element("title", "商品 " + n) +
           Element("price", n + ".50") + Element("pic_url", "http://img.example/" + n + ".jpg") +
           Element("num_iid", std::to_string(1000 + i)) + Element("click_url", "http://s.example/click?i=" + n) +
           Element("commission", "1.00") + Element("commission_num", "3") + Element("commission_rate", "500.00") +
           Element("commission_volume", "2.00") + Element("shop_click_url", "http://s.example/shop?i=" + n) +
           Element("seller_credit_score", std::to_string(1 + i % 20)) + Element("item_location", "浙江 杭州") +
           Element("volume", std::to_string(7 * i)) + "</taobaoke_item>\n";
}

// The encoding goes only into the declaration; the bytes stay UTF-8 unless a test converts them.
std::string ItemsReply(int count, const std::string& total = "1234", const char* encoding = "UTF-8") {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                      "\"?>\n<taobaoke_items_get_response>\n<total_results>" + total + "</total_results>\n";
    xml += "<taobaoke_items>\n";
    for (int i = 0; i < count; ++i) {
        xml += ItemXml(i);
    }
    xml += "</taobaoke_items>\n</taobaoke_items_get_response>\n";
    return xml;
}

class ItemsClientTest : public ::testing::Test {
protected:
    // Sets both cid and keyword; RefusedConditionsSendNothing clears both to get a refusal.
    Tbk_Items_Cond Cond() const {
        Tbk_Items_Cond cond;
        cond.pid = "mm_10011550_0_0";
        cond.url = server.BaseUrl() + "taobao/tbk_items.php";
        cond.cid = "16";
        cond.keyword = "连衣裙";
        cond.area = "江苏,浙江,上海";
        cond.page_no = "1";
        return cond;
    }

    // An empty names record means the default element names; setting one field makes that field
    // read the element with the given name.
    bool Get(const Tbk_Items_Cond& cond, const Tbk_Items_Info& names = {}) {
        return client.GetItems(cond, names, items);
    }

    // Checks rows 0..count-1 against ItemXml and every later row for emptiness.
    void ExpectRows(int count, const std::string& total = "1234") {
        // A good call points the out pointer at the client's own rows, at the address SetUp
        // learned.
        ASSERT_EQ(items, clientRows);
        for (int i = 0; i < static_cast<int>(kItemRowCount); ++i) {
            const Tbk_Items_Info& row = (*items)[static_cast<std::size_t>(i)];
            if (i >= count) {
                EXPECT_EQ(row, Tbk_Items_Info{}) << "row " << i;
                continue;
            }
            const std::string n = std::to_string(i);
            EXPECT_EQ(row.nick, "卖家" + n);
            EXPECT_EQ(row.title, "商品 " + n);
            EXPECT_EQ(row.price, n + ".50");
            // The reply's single total_results is copied into every filled row, but never into
            // empty ones, which must equal Tbk_Items_Info{}.
            EXPECT_EQ(row.total_results, total);
            EXPECT_EQ(row.pic_url, "http://img.example/" + n + ".jpg");
            EXPECT_EQ(row.num_iid, std::to_string(1000 + i));
            EXPECT_EQ(row.shop_click_url, "http://s.example/shop?i=" + n);
            EXPECT_EQ(row.seller_credit_score, std::to_string(1 + i % 20));
            EXPECT_EQ(row.item_location, "浙江 杭州");
            EXPECT_EQ(row.volume, std::to_string(7 * i));
        }
    }

    ReplyServer server;
    TTaobaoke_Items client{[] { return kStamp; }};
    const ATbk_Items_Info sentinel{};
    const ATbk_Items_Info* items = &sentinel;
    // Set by SetUp; it lets a test inspect the client's rows after a failure, when the out pointer
    // still shows the sentinel.
    const ATbk_Items_Info* clientRows = nullptr;

    void SetUp() override {
        // Learn the address of the client's rows from a first good call, then reset the out
        // pointer, so later checks can tell "set on true" from "left alone on false".
        server.ReplyXml(ItemsReply(0));
        const ATbk_Items_Info* probe = nullptr;
        // This probe is the first request the server records.
        ASSERT_TRUE(client.GetItems(Cond(), {}, probe));
        clientRows = probe;
        items = &sentinel;
    }
};

TEST_F(ItemsClientTest, SendsExactlyTheBuiltUrlAndLeavesTheCallerRecordsAlone) {
    server.ReplyXml(ItemsReply(3));
    const Tbk_Items_Cond cond = Cond();
    const Tbk_Items_Cond before = cond;
    Tbk_Items_Info names;
    names.volume = "volume";
    const Tbk_Items_Info namesBefore = names;

    ASSERT_TRUE(Get(cond, names));
    // Neither the conditions nor the names record is changed by the call.
    EXPECT_EQ(cond, before);
    EXPECT_EQ(names, namesBefore);
    const auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 2u);  // the probe of SetUp, then this call
    // The URL matches one built with empty names, so the names record affects only how the reply
    // is read.
    EXPECT_EQ(server.Root() + targets.back(), BuildItemsUrl(cond, {}, kStamp));
    ExpectRows(3);
}

TEST_F(ItemsClientTest, UsesTheLongReadTimeOutByDefault) {
    EXPECT_EQ(client.Http().ReadTimeoutMs(), 15000);
    // A default-constructed client has the same time-outs as one given a clock.
    EXPECT_EQ(TTaobaoke_Items().Http().ReadTimeoutMs(), 15000);
    // However steadily a reply trickles in, it ends within a minute.
    EXPECT_EQ(client.Http().TotalTimeoutMs(), 60000);
    EXPECT_EQ(TTaobaoke_Items().Http().TotalTimeoutMs(), 60000);
}

TEST_F(ItemsClientTest, DecodesRepliesByTheirDeclaration) {
    // For GBK and GB2312 the whole body is converted to GBK, and ASSERT_NE proves the Chinese text
    // really changed bytes, so rows come back right only if the client decodes by the declaration.
    for (const char* encoding : {"UTF-8", "GBK", "GB2312"}) {
        std::string body = ItemsReply(5, "1234", encoding);
        if (std::string(encoding) != "UTF-8") {
            const auto converted = platform::Utf8ToGbk(body);
            ASSERT_TRUE(converted);
            ASSERT_NE(*converted, body);
            body = *converted;
        }
        server.ReplyXml(body);
        items = &sentinel;
        ASSERT_TRUE(Get(Cond())) << encoding << ": " << DescribeFailure(client.LastFailure());
        ExpectRows(5);
    }
}

TEST_F(ItemsClientTest, ResolvesCdataAndReferences) {
    // Covers a numeric reference (&#49;2 gives "12"), CDATA whose markup stays text, the five
    // named references, an empty element and a self-closing one.
    server.ReplyXml(
        "<r><total_results>&#49;2</total_results><taobaoke_items><i>"
        "<title><![CDATA[<span class=H>裙</span> & 1]]></title>"
        "<nick>A&amp;B&#x4E2D;&lt;&gt;&quot;&apos;</nick>"
        "<price></price><volume/>"
        "</i></taobaoke_items></r>");
    ASSERT_TRUE(Get(Cond())) << DescribeFailure(client.LastFailure());
    const Tbk_Items_Info& row = (*items)[0];
    EXPECT_EQ(row.title, "<span class=H>裙</span> & 1");
    EXPECT_EQ(row.nick, "A&B中<>\"'");
    EXPECT_EQ(row.total_results, "12");
    EXPECT_EQ(row.price, "");
    EXPECT_EQ(row.volume, "");
    EXPECT_EQ(row.pic_url, "");  // missing element: empty field
    // The reply has a single item, so row 1 stays empty.
    EXPECT_EQ((*items)[1], Tbk_Items_Info{});
}

TEST_F(ItemsClientTest, KeepsAtMostSixtyFourRowsAndEmptiesTheRest) {
    // Each call on the same client: a reply with fewer rows must clear what an earlier,
    // longer reply left behind.
    for (const int count : {64, 40, 70, 0, 1}) {
        server.ReplyXml(ItemsReply(count, std::to_string(count * 100)));
        items = &sentinel;
        ASSERT_TRUE(Get(Cond())) << count;
        ExpectRows(std::min(count, 64), std::to_string(count * 100));
    }
}

TEST_F(ItemsClientTest, ReplyWithoutItemListIsAnEmptyResult) {
    server.ReplyXml(ItemsReply(10));
    ASSERT_TRUE(Get(Cond()));
    // A reply with no item list still succeeds, and it must clear the ten rows the previous call
    // filled.
    server.ReplyXml("<?xml version=\"1.0\"?><resp><total_results>0</total_results></resp>");
    items = &sentinel;
    ASSERT_TRUE(Get(Cond()));
    ExpectRows(0);
}

TEST_F(ItemsClientTest, CallerSuppliedNamesAreReadFromTheReply) {
    // The second item_title holds an element but is never read, so it causes no ElementContent
    // failure.
    server.ReplyXml(
        "<r><total_results>1</total_results><taobaoke_items><i>"
        "<title>wrong</title><item_title>right</item_title><nick>n</nick>"
        "<item_title><b>only the first element of a name is read</b></item_title>"
        "</i></taobaoke_items></r>");
    Tbk_Items_Info names;
    names.title = "item_title";
    ASSERT_TRUE(Get(Cond(), names));
    EXPECT_EQ((*items)[0].title, "right");
    EXPECT_EQ((*items)[0].nick, "n");
}

TEST_F(ItemsClientTest, RefusedConditionsSendNothing) {
    Tbk_Items_Cond cond = Cond();
    // With both cid and keyword empty, the client refuses without sending anything.
    cond.cid.clear();
    cond.keyword.clear();
    EXPECT_FALSE(Get(cond));
    EXPECT_EQ(client.LastFailure().kind, FailureKind::RefusedConditions);
    EXPECT_EQ(items, &sentinel);
    EXPECT_EQ(server.Targets().size(), 1u);  // only the probe of SetUp
}

struct FailureCase {
    const char* name;
    httpd::HttpResponse response;
    FailureKind kind;
    bool rowsKept;  // false when the failure happens while the rows are being refilled
};

// Status defaults to 200 and the content type is text/xml.
httpd::HttpResponse Xml(std::string body, int status = 200) {
    httpd::HttpResponse response;
    response.status = status;
    response.contentType = "text/xml";
    response.body = std::move(body);
    return response;
}

httpd::HttpResponse Redirect(int status) {
    // A good body with a Location header; the client must report Redirect rather than follow it.
    httpd::HttpResponse response = Xml(ItemsReply(2), status);
    response.headers.emplace_back("Location", "/elsewhere");
    return response;
}

TEST_F(ItemsClientTest, EveryFailureAnswersFalseAndLeavesTheOutPointer) {
    // Item 0 is good and item 1 has an element in price, so the failure comes after row 0 was
    // refilled; that is why this case has rowsKept false.
    const std::string itemWithElementInPrice = "<r><total_results>2</total_results><taobaoke_items>" + ItemXml(0) +
                                               "<i><title>t</title><price><b>1</b></price></i></taobaoke_items></r>";
    const FailureCase cases[] = {
        {"no total_results", Xml("<r><taobaoke_items>" + ItemXml(0) + "</taobaoke_items></r>"),
         FailureKind::MissingElement, true},
        {"total_results deeper down", Xml("<r><x><total_results>1</total_results></x></r>"),
         FailureKind::MissingElement, true},
        {"element content in a field", Xml(itemWithElementInPrice), FailureKind::ElementContent, false},
        {"two nodes in a field",
         Xml("<r><total_results>1</total_results><taobaoke_items><i><title>a<!--c-->b"
             "</title></i></taobaoke_items></r>"),
         FailureKind::ElementContent, false},
        {"malformed", Xml("<r><total_results>1</total_results><taobaoke_items>"), FailureKind::NotXml, true},
        {"empty body", Xml(""), FailureKind::NotXml, true},
        {"not XML at all", Xml("<html>Not Found"), FailureKind::NotXml, true},
        {"301", Redirect(301), FailureKind::Redirect, true},
        {"302", Redirect(302), FailureKind::Redirect, true},
        {"404", Xml(ItemsReply(2), 404), FailureKind::Status, true},
        {"500", Xml(ItemsReply(2), 500), FailureKind::Status, true},
    };
    for (const FailureCase& c : cases) {
        // Each case starts from a good three-item reply, so a kept row 2 still reads 商品 2 after
        // the failure.
        server.ReplyXml(ItemsReply(3));
        ASSERT_TRUE(Get(Cond()));
        server.Reply(c.response);
        items = &sentinel;
        EXPECT_FALSE(Get(Cond())) << c.name;
        EXPECT_EQ(items, &sentinel) << c.name;
        EXPECT_EQ(client.LastFailure().kind, c.kind) << c.name << ": " << DescribeFailure(client.LastFailure());
        if (c.rowsKept) {
            EXPECT_EQ((*clientRows)[2].title, "商品 2") << c.name;
        }
    }
}

// The service says why it refused in the marketplace's error document; the reason travels
// with the failure, on one line.
TEST_F(ItemsClientTest, ARefusalKeepsTheServicesReason) {
    // Builds the service's error document with a fixed code and sub_code, and a given msg and
    // sub_msg.
    const auto refusal = [](int status, const std::string& msg, const std::string& subMsg) {
        return Xml("<?xml version=\"1.0\" encoding=\"utf-8\"?><error_response><code>41</code><msg>" + msg +
                       "</msg><sub_code>isv.invalid-parameter:page_no</sub_code><sub_msg>" + subMsg +
                       "</sub_msg></error_response>",
                   status);
    };
    // Expected descriptions: sub_msg is preferred and msg is used when sub_msg is empty; control
    // characters, whether written as references or as raw bytes, each become one space; a body
    // that is not an error document gives only the status; an error document under 200 fails for
    // missing total_results, with the reason appended.
    const struct {
        const char* name;
        httpd::HttpResponse response;
        const char* described;
    } cases[] = {
        {"400 with a reason", refusal(400, "Invalid Arguments", "page_no must be from 1 to 99"),
         "HTTP status 400: page_no must be from 1 to 99"},
        {"only the general message", refusal(400, "Invalid Signature", ""), "HTTP status 400: Invalid Signature"},
        {"lines and controls flattened",
         refusal(403, "x",
                 "one&#10;two&#9;three&#xD;\xC2\x9B"
                 "2J"),
         "HTTP status 403: one two three  2J"},
        {"no document", Xml("<html><body>Forbidden</body></html>", 403), "HTTP status 403"},
        {"not XML", Xml("page_no must be from 1 to 99", 400), "HTTP status 400"},
        {"an error document with status 200", refusal(200, "Invalid Arguments", "unknown sort key"),
         "missing element: reply has no \"total_results\" (the service says: unknown sort key)"},
    };
    for (const auto& c : cases) {
        server.Reply(c.response);
        EXPECT_FALSE(Get(Cond())) << c.name;
        EXPECT_EQ(DescribeFailure(client.LastFailure()), c.described) << c.name;
    }
}

TEST_F(ItemsClientTest, DocumentTypeDeclarationsFetchAndExpandNothing) {
    // The external entity names a file on this same server, so a fetch would show up as an extra
    // target.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"" + server.BaseUrl() +
                                 "evil.xml\">]><r><total_results>&x;</total_results></r>";
    // Each level repeats the one below ten times: a is 10 bytes and h would be 10^8.
    const std::string recursive =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<r><total_results>&h;</total_results><taobaoke_items><i><title>&h;</title></i></taobaoke_items></r>";
    const std::string selfReferring =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"&a;\">]>"
        "<r><total_results>&a;</total_results></r>";
    for (const std::string& body : {external, recursive, selfReferring}) {
        const std::size_t requestsBefore = server.Targets().size();
        server.ReplyXml(body);
        EXPECT_FALSE(Get(Cond()));
        EXPECT_EQ(client.LastFailure().kind, FailureKind::NotXml);
        // Exactly one new target, the call itself, shows the parser fetched nothing.
        EXPECT_EQ(server.Targets().size(), requestsBefore + 1) << "the parser fetched something";
        EXPECT_EQ(items, &sentinel);
    }
}

TEST_F(ItemsClientTest, StalledReplyFailsAfterTheReadTimeOut) {
    // At 300 ms, both a reply that stalls partway and one that starts late must fail as Timeout.
    client.Http().SetReadTimeoutMs(300);
    const httpd::HttpResponse stalled = httpd::testing::StalledReply(Xml(ItemsReply(3)), 20, 5s);
    const httpd::HttpResponse late = httpd::testing::DelayedReply(Xml(ItemsReply(3)), 5s);
    for (const auto& response : {stalled, late}) {
        server.Reply(response);
        EXPECT_FALSE(Get(Cond()));
        EXPECT_EQ(client.LastFailure().kind, FailureKind::Timeout) << DescribeFailure(client.LastFailure());
        EXPECT_EQ(items, &sentinel);
    }
}

TEST_F(ItemsClientTest, BodyOverTheCapFails) {
    std::string huge = ItemsReply(1);
    // The padding alone equals kDefaultMaxBodyBytes, so the whole body is over the cap and the
    // call fails with TooLarge.
    huge.insert(huge.find("</taobaoke_items_get_response>"),
                "<pad>" + std::string(platform::HttpClient::kDefaultMaxBodyBytes, 'x') + "</pad>");
    server.ReplyXml(huge);
    EXPECT_FALSE(Get(Cond()));
    EXPECT_EQ(client.LastFailure().kind, FailureKind::TooLarge) << DescribeFailure(client.LastFailure());
    EXPECT_EQ(items, &sentinel);
}

TEST(ItemsClientNoServer, ConnectionRefusedFails) {
    std::string url;
    {
        ReplyServer server;  // learn a free loopback port, then close it
        url = server.BaseUrl() + "taobao/tbk_items.php";
    }
    TTaobaoke_Items client([] { return kStamp; });
    // Only keyword is set; the failure kind Connect shows these conditions passed the check and a
    // connection was attempted.
    Tbk_Items_Cond cond;
    cond.pid = "mm_1_2_3";
    cond.url = url;
    cond.keyword = "x";
    const ATbk_Items_Info* items = nullptr;
    EXPECT_FALSE(client.GetItems(cond, {}, items));
    EXPECT_EQ(client.LastFailure().kind, FailureKind::Connect) << DescribeFailure(client.LastFailure());
    // On failure the out pointer keeps its null value.
    EXPECT_EQ(items, nullptr);
}

}  // namespace
}  // namespace velmora::service
