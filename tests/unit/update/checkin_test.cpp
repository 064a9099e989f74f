/*
 * Tests TOK().CheckIn, which requests the given script address with the publisher id appended and
 * fills a SOFT_INFO from reply lines two to seven. Each case starts a ReplyServer with a canned
 * reply and checks both the boolean result and the record CheckIn leaves behind. A table covers
 * line endings, blank lines, equal signs, quoting, encodings, status codes, an empty id and a
 * refused connection. Two more tests cover a port that takes connections without accepting them
 * and a service that never answers, both ended by CheckIn's own time bound. A last test checks the
 * record's indexed field order.
 */
#include "update/checkin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fullbackloglistener.h"
#include "replyserver.h"

namespace velmora::update {
namespace {

using service::testing::ReplyServer;

constexpr const char* kScript = "taobao/I/ok_vm.php";
constexpr const char* kPid = "mm_10011550_0_0";

// The six fields in the order of the reply lines that fill them (lines 2 to 7).
SOFT_INFO FromLines(std::string l2, std::string l3, std::string l4, std::string l5, std::string l6, std::string l7) {
    SOFT_INFO info;
    info.extra_c = std::move(l2);
    info.extra_a = std::move(l3);
    info.package_name = std::move(l4);
    info.version = std::move(l5);
    info.download_url = std::move(l6);
    info.extra_b = std::move(l7);
    return info;
}

TEST(CheckIn, SevenLinesFillTheRecordInItsOwnOrder) {
    ReplyServer server;
    httpd::HttpResponse reply;
    // The first line "a=1" is a header that fills nothing; each later line gives its text right of
    // the equal sign, so "b=2" lands in extra_c and "g=7" in extra_b.
    reply.body = "a=1\r\nb=2\r\nc=3\r\nd=4\r\ne=5\r\nf=6\r\ng=7\r\n";
    server.Reply(reply);
    SOFT_INFO info;
    ASSERT_TRUE(TOK().CheckIn(server.BaseUrl() + kScript, kPid, info));
    EXPECT_EQ(info.extra_c, "2");
    EXPECT_EQ(info.extra_a, "3");
    EXPECT_EQ(info.package_name, "4");
    EXPECT_EQ(info.version, "5");
    EXPECT_EQ(info.download_url, "6");
    EXPECT_EQ(info.extra_b, "7");
    // The publisher id is appended as given, without encoding.
    EXPECT_EQ(server.Targets(), std::vector<std::string>{"/taobao/I/ok_vm.php?pid=mm_10011550_0_0"});
}

// One row of the reply table: the status and body the server answers with, the result CheckIn must
// give and the record it must leave. pid and serverStopped let a row test an empty publisher id or
// a port nobody listens on.
struct ReplyCase {
    const char* what;
    int status;
    std::string body;
    bool expected;
    SOFT_INFO info;
    std::string pid = kPid;
    bool serverStopped = false;
};

TEST(CheckIn, ReplyTable) {
    // Line one "h" is the skipped header, so k2 to k7 fill the six fields in FromLines order.
    const std::string lines = "h\nk2=v2\nk3=v3\nk4=v4\nk5=v5\nk6=v6\nk7=v7";
    const SOFT_INFO full = FromLines("v2", "v3", "v4", "v5", "v6", "v7");
    // Rows expecting {} show that a false result, an empty body, a body that is not UTF-8, and a
    // reply with no value lines all leave every field empty rather than stale. "error" counts as
    // the failure marker only when it is the whole body, spelt exactly so.
    const std::vector<ReplyCase> cases = {
        {"LF alone", 200, lines, true, full},
        {"CR alone", 200, "h\rk2=v2\rk3=v3\rk4=v4\rk5=v5\rk6=v6\rk7=v7", true, full},
        {"CR LF", 200, "h\r\nk2=v2\r\nk3=v3\r\nk4=v4\r\nk5=v5\r\nk6=v6\r\nk7=v7\r\n", true, full},
        {"blank lines do not count", 200, "\r\n\nh\n\n\r\nk2=v2\r\r\nk3=v3\n\nk4=v4\nk5=v5\n\n\nk6=v6\nk7=v7\n\n", true,
         full},
        {"lines after the seventh are ignored", 200, lines + "\nk8=v8\nk9=v9", true, full},
        {"fewer lines leave fields empty", 200, "h\nk2=v2\nk3=v3", true, FromLines("v2", "v3", "", "", "", "")},
        {"everything right of the first equal sign", 200, "h\nkey=a=b", true, FromLines("a=b", "", "", "", "", "")},
        {"nothing is trimmed", 200, "h\nkey = value \n\tk3\t=\tx", true, FromLines(" value ", "\tx", "", "", "", "")},
        {"a line without an equal sign is its own value", 200, "h\nno equals here\n=\nk4=", true,
         FromLines("no equals here", "", "", "", "", "")},
        {"an apostrophe swallows the rest", 200, "h\nk2=it's\nk3=v3\nk4=v4", true,
         FromLines("it's\nk3=v3\nk4=v4", "", "", "", "", "")},
        {"a closed quote keeps its line end", 200, "h\nk2=\"a\r\nb\"\nk3=v3", true,
         FromLines("\"a\r\nb\"", "v3", "", "", "", "")},
        {"UTF-8 text arrives as it is", 200, "h\nname=软件更新\n", true, FromLines("软件更新", "", "", "", "", "")},
        {"error alone is the failure marker", 200, "error", false, {}},
        {"error with a line break is a reply", 200, "error\r\n", true, {}},
        {"Error in another case is a reply", 200, "Error", true, {}},
        {"empty body", 200, "", true, {}},
        {"body that is not UTF-8", 200, "h\nk2=\xC4\xE3\xBA\xC3\nk3=v3", true, {}},
        {"not found", 404, lines, false, {}},
        {"server error", 500, lines, false, {}},
        {"redirect", 302, lines, false, {}},
        {"empty publisher id", 200, lines, false, {}, ""},
        {"connection refused", 200, lines, false, {}, kPid, true},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyServer server;
        httpd::HttpResponse reply;
        reply.status = c.status;
        reply.body = c.body;
        // Without a Location header a 302 would not be a redirect at all; the row expects false,
        // so CheckIn does not follow it.
        if (c.status == 302) reply.headers.emplace_back("Location", server.BaseUrl() + kScript);
        server.Reply(reply);
        const std::string url = server.BaseUrl() + kScript;
        // The address is taken before Stop, so the row still targets the server's former port,
        // where a connection is now refused.
        if (c.serverStopped) server.Stop();
        // Every field starts as "stale", so the record check shows that CheckIn overwrites or
        // clears all six fields, not just those the reply fills.
        SOFT_INFO info = FromLines("stale", "stale", "stale", "stale", "stale", "stale");
        EXPECT_EQ(TOK().CheckIn(url, c.pid, info), c.expected);
        EXPECT_EQ(info, c.info);
        // With an empty publisher id CheckIn must fail before sending any request.
        if (c.pid.empty()) {
            EXPECT_TRUE(server.Targets().empty());
        }
    }
}

TEST(CheckIn, GivesUpOnAnAddressThatSwallowsConnections) {
    platform::FullBacklogListener blackHole;
    // A zero port would mean no listener was bound, and the address below would not test a
    // swallowed connection.
    ASSERT_NE(blackHole.Port(), 0);
    SOFT_INFO info;
    info.version = "stale";
    EXPECT_FALSE(TOK().CheckIn("http://127.0.0.1:" + std::to_string(blackHole.Port()) + "/" + kScript, kPid, info));
    // Failure clears the record: the stale version must not survive a connection that never
    // completes.
    EXPECT_EQ(info, SOFT_INFO{});
}

TEST(CheckIn, GivesUpOnAServiceThatAcceptsButDoesNotAnswer) {
    ReplyServer server;
    httpd::HttpResponse reply;
    reply.body = "h\nk2=v2";
    // Far beyond the check-in's bound; the server's wait ends when it stops.
    server.Reply(httpd::testing::DelayedReply(reply, std::chrono::minutes(10)));
    SOFT_INFO info;
    // The reply is held far longer than CheckIn waits, so false here can only come from CheckIn's
    // own time bound.
    EXPECT_FALSE(TOK().CheckIn(server.BaseUrl() + kScript, kPid, info));
    EXPECT_EQ(info, SOFT_INFO{});
}

TEST(CheckIn, RecordIsWalkedInItsFieldOrder) {
    SOFT_INFO info = FromLines("c", "a", "p", "v", "d", "b");
    // Indexing walks the fields as extra_a, extra_b, download_url, package_name, extra_c, version,
    // which differs from the order the reply lines fill them.
    const std::vector<std::string> expected = {"a", "b", "d", "p", "c", "v"};
    for (std::size_t i = 0; i < SOFT_INFO::kFieldCount; ++i)
        EXPECT_EQ(info[i], expected[i]) << SOFT_INFO::kFields.names[i];
}

}  // namespace
}  // namespace velmora::update
