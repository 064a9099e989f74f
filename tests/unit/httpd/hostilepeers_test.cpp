// Peers that try to wear the server down: a flood of silent connections from one address,
// requests that never finish, requests the library refuses by itself. All on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "httpd/httpserver.h"
#include "rawclient.h"

namespace velmora::httpd {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;

constexpr const char* kNormalRequest = "GET /normal HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

HttpResponse Fine(const HttpRequest&) {
    HttpResponse reply;
    reply.body = "fine";
    return reply;
}

// One logged request: who, what, and the status.
struct Logged {
    std::string remote;
    std::string method;
    std::string target;
    std::string path;
    int status = 0;
};

class HostilePeersTest : public ::testing::Test {
protected:
    void Start(HttpServerOptions options) {
        options.onRequest = [this](const HttpRequest& request, int status, std::chrono::microseconds) {
            std::lock_guard lock(m_mutex);
            m_log.push_back({request.remoteAddress, request.method, request.target, request.path, status});
        };
        std::string error;
        ASSERT_TRUE(m_server.Start(options, Fine, &error)) << error;
    }
    std::vector<Logged> StopAndTakeLog() {
        m_server.Stop();  // joins the pool: every report has been made
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // The answer to a normal request from 127.0.0.1, or "" when none came within `limit`.
    std::string NormalRequest(std::chrono::milliseconds limit) {
        auto answer = std::async(std::launch::async, [this, limit] {
            RawClient client(m_server.Port(), "127.0.0.1");
            if (!client.Connected() || !client.Send(kNormalRequest)) {
                return std::string();
            }
            return client.ReadAll(limit);
        });
        return answer.get();
    }

    std::mutex m_mutex;
    std::vector<Logged> m_log;
    HttpServer m_server;  // last: stopped before the log its callback writes goes away
};

TEST_F(HostilePeersTest, AFloodFromOneAddressLeavesRoomForOthers) {
    // A small overall limit shows the fault at a tenth of the real numbers: one address
    // that holds every connection slot with silent connections locked everyone else out
    // until the library's time-out freed them.
    HttpServerOptions options;
    options.threads = 2;
    options.connectionLimit = 100;
    options.perAddressConnectionLimit = 20;
    options.connectionTimeoutSeconds = 30;
    options.requestTimeoutSeconds = 30;
    Start(options);

    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < 150; ++i) {
        flood.push_back(std::make_unique<RawClient>(m_server.Port(), "127.0.0.2"));
    }
    std::this_thread::sleep_for(300ms);  // the server has accepted what it will accept

    const auto started = std::chrono::steady_clock::now();
    const std::string reply = NormalRequest(5s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << "a normal client was locked out by the flood: " << reply;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // The server itself turned the excess away rather than leaving it queued.
    int refused = 0;
    for (auto& client : flood) {
        refused += client->ClosedWithin(10ms) ? 1 : 0;
    }
    EXPECT_GE(refused, 150 - 20 - 5) << "connections over the per-address limit were kept";
}

TEST_F(HostilePeersTest, FloodsFromManyAddressesLeaveRoomForOthers) {
    // Each address stays under its own limit, and together they hold more connections than
    // the server takes: without making room, the server stopped accepting and a normal
    // client waited behind them until the request deadline freed slots.
    HttpServerOptions options;
    options.threads = 2;
    options.connectionLimit = 100;
    options.perAddressConnectionLimit = 20;
    options.connectionTimeoutSeconds = 30;
    options.requestTimeoutSeconds = 30;
    Start(options);

    std::vector<std::unique_ptr<RawClient>> flood;
    for (int address = 2; address < 12; ++address) {
        const std::string from = "127.0.0." + std::to_string(address);
        for (int i = 0; i < 15; ++i) {
            flood.push_back(std::make_unique<RawClient>(m_server.Port(), from.c_str()));
        }
    }
    std::this_thread::sleep_for(300ms);  // the server has accepted what it will accept

    const std::string reply = NormalRequest(5s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << "a normal client was locked out by the flood: " << reply;
    // The room was made by closing the connections that had waited longest.
    int closedOfFirstTen = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        closedOfFirstTen += flood[i]->ClosedWithin(10ms) ? 1 : 0;
    }
    EXPECT_EQ(closedOfFirstTen, 10);
}

TEST_F(HostilePeersTest, ARequestWithABodyIsRefusedBeforeTheBodyIsRead) {
    HttpServerOptions options;
    options.connectionTimeoutSeconds = 60;  // the library's idle timer must not be what acts
    options.requestTimeoutSeconds = 2;
    std::atomic<int> handled{0};
    std::string error;
    ASSERT_TRUE(m_server.Start(
        options,
        [&](const HttpRequest&) {
            ++handled;
            return HttpResponse{};
        },
        &error))
        << error;
    struct Case {
        const char* name;
        std::string head;
    };
    const std::vector<Case> cases{
        {"announced length", "GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"},
        {"chunked", "GET /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"HEAD with a length", "HEAD /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n"},
    };
    for (const Case& c : cases) {
        RawClient client(m_server.Port());
        ASSERT_TRUE(client.Connected()) << c.name;
        ASSERT_TRUE(client.Send(c.head)) << c.name;
        // The body then trickles in, a byte at a time, well inside the library's idle time:
        // read, it held the connection for as long as the peer kept dripping.
        std::atomic<bool> done{false};
        std::thread dripper([&] {
            for (int i = 0; i < 60 && !done.load(); ++i) {
                if (!client.Send("1")) return;
                std::this_thread::sleep_for(100ms);
            }
        });
        const std::string reply = client.ReadAll(4s);
        done = true;
        dripper.join();
        EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << c.name << ": " << reply.substr(0, 60);
        EXPECT_TRUE(client.ClosedWithin(100ms)) << c.name << ": the connection stayed open";
    }
    EXPECT_EQ(handled.load(), 0);

    // An empty body announced as such is no body: the request is answered.
    EXPECT_EQ(NormalRequest(5s).rfind("HTTP/1.1 200", 0), 0u);
    RawClient zero(m_server.Port());
    ASSERT_TRUE(zero.Send("GET /z HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(zero.ReadAll(5s).rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(HostilePeersTest, ConnectionsWithoutAWholeRequestAreClosedInTime) {
    HttpServerOptions options;
    options.connectionTimeoutSeconds = 60;  // the library's idle timer must not be what acts
    options.requestTimeoutSeconds = 1;
    Start(options);

    RawClient silent(m_server.Port());
    RawClient dripping(m_server.Port());
    RawClient keptAlive(m_server.Port());
    ASSERT_TRUE(silent.Connected() && dripping.Connected() && keptAlive.Connected());
    ASSERT_TRUE(keptAlive.Send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n"));

    // One byte every 100 ms keeps an idle timer from ever firing; only a deadline on the
    // whole request ends it.
    std::atomic<bool> closed{false};
    std::thread dripper([&] {
        const std::string head = "GET /slow HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(200, 'a');
        for (std::size_t i = 0; i < head.size() && !closed.load(); ++i) {
            if (!dripping.Send(head.substr(i, 1))) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.ClosedWithin(5s)) << "a silent connection stayed open";
    EXPECT_TRUE(dripping.ClosedWithin(5s)) << "a dripping connection stayed open";
    const std::string first = keptAlive.ReadAll(4s);  // the reply, then the close for idleness
    closed = true;
    dripper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
    EXPECT_TRUE(keptAlive.ClosedWithin(1s)) << "an idle kept-alive connection stayed open";

    // A client that sends its request at once is not affected.
    EXPECT_EQ(NormalRequest(5s).rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(HostilePeersTest, RequestsRefusedByTheLibraryAreLogged) {
    HttpServerOptions options;
    options.connectionMemoryLimit = 16 * 1024;
    options.connectionTimeoutSeconds = 5;
    Start(options);
    const std::string longLine = "GET /" + std::string(32 * 1024, 'u') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // A target well under the size limit whose arguments alone outgrow the library's room
    // for them: it once queued a 431 that it never sent, and the connection hung.
    std::string manyParameters = "GET /q?p0=1";
    for (int i = 1; i < 1000; ++i) manyParameters += "&p" + std::to_string(i) + "=1";
    manyParameters += " HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        std::vector<int> statuses;  // the replies on the connection, each logged once
    };
    const std::vector<Case> cases{
        {"request line too long", longLine, {414}},
        {"headers too large",
         "GET /h HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(32 * 1024, 'h') + "\r\n\r\n",
         {431}},
        {"HTTP/0.9", "GET /old\r\n\r\n", {400}},
        {"too many query parameters", manyParameters, {414}},
        {"refused after a kept-alive request", "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n" + longLine, {200, 414}},
    };
    std::vector<int> expected;
    for (const Case& c : cases) {
        RawClient client(m_server.Port(), "127.0.0.3");
        ASSERT_TRUE(client.Connected()) << c.name;
        client.Send(c.request);
        const std::string reply = client.ReadAll(3s);
        const int last = c.statuses.back();
        EXPECT_NE(reply.find("HTTP/1.1 " + std::to_string(last)), std::string::npos)
            << c.name << ": " << reply.substr(0, 60);
        EXPECT_TRUE(client.ClosedWithin(100ms)) << c.name << ": the connection was left open";
        expected.insert(expected.end(), c.statuses.begin(), c.statuses.end());
    }
    // A refusal before any request line is reported when its connection closes, which
    // may come after later requests: the order of the lines is not fixed, their set is.
    const std::vector<Logged> log = StopAndTakeLog();
    std::vector<int> logged;
    for (const Logged& line : log) {
        logged.push_back(line.status);
        EXPECT_EQ(line.remote, "127.0.0.3") << line.status;
        if (line.status == 431) {
            EXPECT_EQ(line.target, "/h") << "the request line was read, so its target is known";
            EXPECT_EQ(line.path, "/h");
        }
        if (line.status == 414 && !line.target.empty()) {
            EXPECT_EQ(line.path, "/q") << "only the refusal of the many parameters has a target";
        }
    }
    std::sort(logged.begin(), logged.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace velmora::httpd
