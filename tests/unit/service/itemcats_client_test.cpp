/*
 * Tests the item category client against a local reply server. Each test loads the server with a
 * canned reply and calls GetItemcats with fixed conditions and a clock that always returns kStamp.
 * It then checks the request target the server recorded, the rows behind the out pointer, and the
 * failure kind. The out pointer starts at an empty sentinel array, so a test can tell whether a
 * call replaced it or left it alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "replyserver.h"
#include "service/taobao_itemcats.h"

namespace velmora::service {
namespace {

using testing::ReplyServer;
using namespace std::chrono_literals;

// The client's clock returns this value, so the stamp and sign parameters are the same on every
// run; the exact target expected below depends on it.
constexpr std::int32_t kStamp = 1262304000;

// Item i gets cid 100+i, sort_order i and parent_cid 0; for i=2 the name is written 类目&amp;2,
// which the client must decode to 类目&2.
std::string CatsReply(int count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<itemcats_get_response>\n<item_cats>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += "  <item_cat><cid>" + std::to_string(100 + i) + "</cid><name>类目&amp;" + n +
               "</name><status>normal</status><is_parent>true</is_parent><sort_order>" + n +
               "</sort_order><parent_cid>0</parent_cid></item_cat>\n";
    }
    return xml + "</item_cats>\n</itemcats_get_response>\n";
}

class ItemcatsClientTest : public ::testing::Test {
protected:
    // Returns fresh conditions on every call, so a test can compare a used copy against them to
    // show GetItemcats left its input unchanged.
    Tb_Itemcats_Cond Cond() const { return {"mm_10011550_0_0", server.BaseUrl() + "taobao/tb_itemcats.php", "", "0"}; }

    // Rows below count must match CatsReply; every later row must be default-constructed, so
    // anything left over from a longer earlier reply shows up.
    void ExpectRows(int count) {
        for (int i = 0; i < static_cast<int>(kCategoryRowCount); ++i) {
            const Tb_Itemcats_Info& row = (*cats)[static_cast<std::size_t>(i)];
            if (i >= count) {
                EXPECT_EQ(row, Tb_Itemcats_Info{}) << "row " << i;
                continue;
            }
            const std::string n = std::to_string(i);
            const Tb_Itemcats_Info expected{std::to_string(100 + i), "类目&" + n, "normal", "true", n, "0"};
            EXPECT_EQ(row, expected) << "row " << i;
        }
    }

    ReplyServer server;
    TTaobao_Itemcats client{[] { return kStamp; }};
    // A successful call must point cats away from this array; a failing one must leave it here.
    const ATb_Itemcats_Info sentinel{};
    const ATb_Itemcats_Info* cats = &sentinel;
};

TEST_F(ItemcatsClientTest, ProgramRequestIsSentExactly) {
    EXPECT_EQ(client.Http().ReadTimeoutMs(), 15000);
    EXPECT_EQ(client.Http().TotalTimeoutMs(), 60000);
    server.ReplyXml(CatsReply(3));
    const Tb_Itemcats_Cond cond = Cond();
    ASSERT_TRUE(client.GetItemcats(cond, {}, cats)) << DescribeFailure(client.LastFailure());
    // Shows GetItemcats took the conditions without changing them.
    EXPECT_EQ(cond, Cond());
    const auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 1u);
    // Compared byte for byte, including parameter order and the sign, so any change in how the URL
    // is built fails here.
    EXPECT_EQ(targets[0],
              "/taobao/tb_itemcats.php?fields=cid,name,status,is_parent,sort_order,parent_cid"
              "&parent_cid=0&stamp=1262304000&pid=mm_10011550_0_0&sign=a29eafc5ccf83450a032d861391c4c85");
    ExpectRows(3);
}

TEST_F(ItemcatsClientTest, KeepsAtMostOneHundredAndOneRowsAndEmptiesTheRest) {
    // 120 and 101 test the cap of 101 rows; 7 and then 0 follow longer replies on the same client,
    // so rows they do not fill must have been cleared.
    for (const int count : {120, 101, 7, 0}) {
        server.ReplyXml(CatsReply(count));
        // Resetting the pointer before each call lets ASSERT_NE prove that this call set it.
        cats = &sentinel;
        ASSERT_TRUE(client.GetItemcats(Cond(), {}, cats)) << count;
        ASSERT_NE(cats, &sentinel);
        ExpectRows(std::min(count, 101));
    }
}

TEST_F(ItemcatsClientTest, FailuresAnswerFalseAndLeaveTheOutPointer) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        FailureKind kind;
    };
    const Case cases[] = {
        {"no item_cats", "<?xml version=\"1.0\"?><r><total_results>1</total_results></r>", 200,
         FailureKind::MissingElement},
        {"element content", "<r><item_cats><c><cid>1</cid><name><b>x</b></name></c></item_cats></r>", 200,
         FailureKind::ElementContent},
        {"malformed", "<r><item_cats>", 200, FailureKind::NotXml},
        {"404", CatsReply(2), 404, FailureKind::Status},
    };
    for (const Case& c : cases) {
        httpd::HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        server.Reply(response);
        EXPECT_FALSE(client.GetItemcats(Cond(), {}, cats)) << c.name;
        // A failing call leaves the out pointer where it was.
        EXPECT_EQ(cats, &sentinel) << c.name;
        EXPECT_EQ(client.LastFailure().kind, c.kind) << c.name << ": " << DescribeFailure(client.LastFailure());
    }

    Tb_Itemcats_Cond refused = Cond();
    // With parent_cid empty the client refuses before sending, and the unchanged target count
    // proves no request went out.
    refused.parent_cid.clear();
    const std::size_t requests = server.Targets().size();
    EXPECT_FALSE(client.GetItemcats(refused, {}, cats));
    EXPECT_EQ(client.LastFailure().kind, FailureKind::RefusedConditions);
    EXPECT_EQ(server.Targets().size(), requests);
}

TEST_F(ItemcatsClientTest, StalledReplyFailsAfterTheReadTimeOut) {
    // The read time-out is shortened so that the server's held-back reply fails quickly as a
    // Timeout.
    client.Http().SetReadTimeoutMs(300);
    httpd::HttpResponse response;
    response.body = CatsReply(3);
    server.Reply(httpd::testing::StalledReply(response, 10, 5s));
    EXPECT_FALSE(client.GetItemcats(Cond(), {}, cats));
    EXPECT_EQ(client.LastFailure().kind, FailureKind::Timeout) << DescribeFailure(client.LastFailure());
}

}  // namespace
}  // namespace velmora::service
