/*
 * Tests HttpClient::Get against a real in-process httpd::HttpServer, and against two bare-socket
 * peers for cases that server cannot produce: a FullBacklogListener for the connect time-out, and
 * a one-shot server that sends a body with no length. Each HttpClientTest starts the server in
 * SetUp. Tests register replies per path with Serve, call Get on Url(target), then check the
 * HttpResult and the requests the server logged, read back through Received. The reply map and the
 * request log are touched by both the test thread and the server's handler, so one mutex guards
 * both. Stalled, delayed and trickled bodies from the misbehavingreplies helpers drive the
 * time-out, cap and cancel cases.
 */
#include "platform/httpclient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "fullbackloglistener.h"
#include "httpd/httpserver.h"
#include "misbehavingreplies.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// Serves by path: each test sets the reply for the paths it uses and reads back the
// targets the server received.
class HttpClientTest : public ::testing::Test {
protected:
    // Start takes options, a handler and an error out-parameter. On failure the message is
    // streamed into the assertion, and a fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.Start(
            {}, [this](const httpd::HttpRequest& request) { return Answer(request); }, &error))
            << error;
    }

    // Replaces any earlier reply for the same path, so a loop can serve one path again with a
    // different status, as NonSuccessStatusesFail does.
    void Serve(const std::string& path, httpd::HttpResponse reply) {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::move(reply);
    }

    // Returns a copy taken under the lock, so the caller can iterate over it while the server
    // thread keeps appending.
    std::vector<httpd::HttpRequest> Received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    // The target must start with '/'. That slash is dropped because BaseUrl() is joined straight
    // to the rest: '/a?x=1' becomes BaseUrl() + 'a?x=1'.
    std::string Url(const std::string& target) const { return m_server.BaseUrl() + target.substr(1); }

    httpd::HttpServer m_server;

private:
    // Runs on the server's thread for every request. The request is logged before the lookup, so
    // requests to unserved paths still show up in Received(); those get a 404 with a non-empty
    // body.
    httpd::HttpResponse Answer(const httpd::HttpRequest& request) {
        std::lock_guard lock(m_mutex);
        m_received.push_back(request);
        const auto it = m_replies.find(request.path);
        if (it == m_replies.end()) {
            httpd::HttpResponse missing;
            missing.status = 404;
            missing.body = "no such path";
            return missing;
        }
        return it->second;
    }

    // Guards m_replies and m_received, which the test thread and the handler both use.
    std::mutex m_mutex;
    std::map<std::string, httpd::HttpResponse> m_replies;
    std::vector<httpd::HttpRequest> m_received;
};

httpd::HttpResponse Reply(int status, std::string body) {
    httpd::HttpResponse reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

TEST_F(HttpClientTest, SendsExactlyTheUrlAndReturnsTheBody) {
    // The explicit length keeps the embedded NUL and the bytes after it. The body check then shows
    // that the client neither stops at a NUL nor re-encodes the bytes.
    const std::string body("<r>\xE4\xB8\xAD</r>\0tail", 13);
    Serve("/taobao/tbk_items.php", Reply(200, body));
    // Mixed-case percent escapes, reserved characters, '+' and an empty value must reach the
    // server byte for byte. The client may not normalise or re-escape the target.
    const std::string target =
        "/taobao/tbk_items.php?fields=num_iid,title,nick&keyword=%E4%B8%AD%e6%96%87&area=&sign=AB%2Fcd%2B"
        "&timestamp=2026-12-15+13:20:00&x=a%20b";
    HttpClient client;
    const HttpResult result = client.Get(Url(target));
    ASSERT_TRUE(result.ok()) << result.detail;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, body);
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, target);
    EXPECT_EQ(received[0].Header("User-Agent"), std::optional<std::string>("Velmora/1.0"));
}

TEST_F(HttpClientTest, LeavesDotSegmentsAndOddCharactersAlone) {
    const std::string targets[] = {
        "/a/../b/./c?x=%2e%2E&y=..%2F",
        "/p;params?q=a,b;c&r='quoted'&s=~!*()",
        "/%E4%B8%AD?%41=%61",
    };
    // The results are ignored: none of these paths is served, so each gets a 404. Only the targets
    // the server logged matter here.
    HttpClient client;
    for (const std::string& target : targets) {
        client.Get(Url(target));
    }
    const auto received = Received();
    ASSERT_EQ(received.size(), std::size(targets));
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].target, targets[i]);
    }
}

TEST_F(HttpClientTest, NonSuccessStatusesFail) {
    struct Case {
        int status;
        HttpError error;
    };
    // Codes 301 to 308 must map to Redirect, other non-2xx codes to Status, and 204 to success.
    // Every reply carries a Location header, so a followed redirect would show up in Received() as
    // a request for /never.
    const Case cases[] = {
        {301, HttpError::Redirect}, {302, HttpError::Redirect}, {303, HttpError::Redirect},
        {307, HttpError::Redirect}, {308, HttpError::Redirect}, {404, HttpError::Status},
        {500, HttpError::Status},   {503, HttpError::Status},   {204, HttpError::None},
    };
    for (const Case& c : cases) {
        // The 204 reply gets an empty body, since such a reply carries none.
        httpd::HttpResponse reply = Reply(c.status, c.status == 204 ? "" : "page");
        reply.headers.emplace_back("Location", Url("/never"));
        Serve("/s", reply);
        // A fresh client for each case, so no kept connection carries over from the previous
        // status.
        HttpClient client;
        const HttpResult result = client.Get(Url("/s"));
        EXPECT_EQ(result.error, c.error) << c.status << ": " << result.detail;
        EXPECT_EQ(result.status, c.status);
        // The body stays empty for every case, including the 204 success. Detail must be non-empty
        // every time, the success included.
        EXPECT_EQ(result.body, "");
        EXPECT_FALSE(result.detail.empty());
    }
    for (const auto& request : Received()) {
        EXPECT_EQ(request.path, "/s") << "a redirect was followed";
    }
}

// The status must be decided from the reply head, before the body is read. Otherwise a body past
// the 1000-byte cap, one that stalls past the 300 ms read time-out and one cut off after two bytes
// would come back as TooLarge, Timeout and Transport.
TEST_F(HttpClientTest, AFailingStatusIsReportedWhateverItsBodyDoes) {
    Serve("/huge", Reply(404, std::string(5000, 'x')));
    Serve("/stalled", httpd::testing::StalledReply(Reply(500, "0123456789"), 2, 30s));
    Serve("/cut", httpd::testing::StalledReply(Reply(302, "0123456789"), 2, 10ms));

    HttpClient client;
    client.SetMaxBodyBytes(1000);
    client.SetReadTimeoutMs(300);
    EXPECT_EQ(client.Get(Url("/huge")).error, HttpError::Status);
    EXPECT_EQ(client.Get(Url("/stalled")).error, HttpError::Status);
    EXPECT_EQ(client.Get(Url("/cut")).error, HttpError::Redirect);
}

// A refusal's body says why; the start of it is kept beside the failure, never as the body.
TEST_F(HttpClientTest, AFailingStatusKeepsTheStartOfItsBody) {
    // Failing replies keep at most this many bytes in errorBody. The /huge case expects exactly
    // the first cap bytes of a body of cap + 100000 bytes.
    const std::size_t cap = HttpResult::kMaxErrorBodyBytes;
    Serve("/refused", Reply(400, "page_no must be from 1 to 99"));
    Serve("/huge", Reply(404, std::string(cap, 'x') + std::string(100000, 'y')));
    Serve("/moved", Reply(302, "moved"));
    Serve("/stalled", httpd::testing::StalledReply(Reply(500, "0123456789"), 2, 30s));
    Serve("/fine", Reply(200, "fine"));

    HttpClient client;
    client.SetReadTimeoutMs(300);
    const struct {
        const char* path;
        HttpError error;
        std::string errorBody;
    } cases[] = {
        {"/refused", HttpError::Status, "page_no must be from 1 to 99"},
        {"/huge", HttpError::Status, std::string(cap, 'x')},
        {"/moved", HttpError::Redirect, "moved"},
        {"/stalled", HttpError::Status, "01"},
        {"/fine", HttpError::None, ""},
    };
    for (const auto& c : cases) {
        const HttpResult result = client.Get(Url(c.path));
        EXPECT_EQ(result.error, c.error) << c.path << ": " << result.detail;
        EXPECT_EQ(result.errorBody, c.errorBody) << c.path;
        // Body is filled only on success; a failure leaves it empty whatever arrived.
        EXPECT_EQ(result.body, c.error == HttpError::None ? "fine" : "") << c.path;
    }
}

TEST_F(HttpClientTest, ConnectionRefusedIsConnect) {
    // The URL is built before Stop, so it names the port of the server just stopped. Nothing
    // listens there, so the connect fails and no status (0) is reported.
    const std::string url = Url("/x");
    m_server.Stop();
    HttpClient client;
    const HttpResult result = client.Get(url);
    EXPECT_EQ(result.error, HttpError::Connect) << result.detail;
    EXPECT_EQ(result.status, 0);
}

TEST(HttpClient, ConnectTimeoutIsConnectNotReadTimeout) {
    FullBacklogListener listener;
    ASSERT_NE(listener.Port(), 0);
    HttpClient client;
    client.SetConnectTimeoutMs(300);
    // The read time-out is far shorter than the 300 ms connect time-out. A Connect result
    // therefore shows that the read timer never started during the connect.
    client.SetReadTimeoutMs(50);  // must not run while the connection is not up
    const HttpResult result = client.Get("http://127.0.0.1:" + std::to_string(listener.Port()) + "/");
    EXPECT_EQ(result.error, HttpError::Connect) << result.detail;
}

TEST(HttpClient, RefusesUrlsThatAreNotHttp) {
    HttpClient client;
    // Covers an empty string, other schemes, a missing scheme, a missing host and a space inside
    // the host.
    for (const char* url :
         {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "http://", "gopher://x/", "http://exa mple/"}) {
        EXPECT_EQ(client.Get(url).error, HttpError::InvalidUrl) << url;
    }
}

TEST_F(HttpClientTest, ReadTimeoutIsSilenceNotTotalTime) {
    Serve("/stall", httpd::testing::StalledReply(Reply(200, "0123456789"), 3, 30s));
    Serve("/silent", httpd::testing::DelayedReply(Reply(200, "late"), 30s));
    // One byte every 100 ms for a second: much longer than the time-out in total, but
    // never silent for long.
    Serve("/steady", httpd::testing::TrickledReply(Reply(200, "0123456789"), 1, 100ms));

    HttpClient client;
    // /stall sends three bytes and then pauses for 30 s, and /silent sends nothing for 30 s. Both
    // must fail within the 400 ms read time-out. /steady takes about a second in total but is
    // never silent that long, so it must succeed.
    client.SetReadTimeoutMs(400);
    const HttpResult stall = client.Get(Url("/stall"));
    EXPECT_EQ(stall.error, HttpError::Timeout) << stall.detail;
    // The three bytes received before the stall are dropped, not returned as a partial body.
    EXPECT_EQ(stall.body, "");
    const HttpResult quiet = client.Get(Url("/silent"));
    EXPECT_EQ(quiet.error, HttpError::Timeout) << quiet.detail;
    const HttpResult slow = client.Get(Url("/steady"));
    ASSERT_TRUE(slow.ok()) << slow.detail;
    EXPECT_EQ(slow.body, "0123456789");
}

TEST_F(HttpClientTest, TotalTimeoutEndsAReplyThatTricklesPastIt) {
    // One byte every 50 ms never trips the read time-out, so only the overall deadline can
    // end these replies: a long body, and an error page trickled just as slowly.
    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {{"/trickle", 200}, {"/trickled-error", 500}};
    for (const Case& c : cases) {
        // 200 bytes at one byte per 50 ms would take about 10 s. The 400 ms total time-out must
        // cut the 200 reply short as Timeout. The 500 reply is still Status, because the head
        // already decided the result.
        Serve(c.path, httpd::testing::TrickledReply(Reply(c.status, std::string(200, 'x')), 1, 50ms));
    }
    HttpClient client;
    client.SetReadTimeoutMs(2000);
    client.SetTotalTimeoutMs(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResult result = client.Get(Url(c.path));
        const HttpError expected = c.status == 200 ? HttpError::Timeout : HttpError::Status;
        EXPECT_EQ(result.error, expected) << result.detail;
        EXPECT_EQ(result.body, "");
    }
}

TEST(HttpClient, EveryClientHasABoundedTotalTimeout) {
    struct Case {
        int set;  // 0: leave the default
        int expected;
    };
    // 0 keeps the default and -1 falls back to it, so a client never ends up with a total time-out
    // of zero or below. Positive values are kept as given, up to an hour.
    const Case cases[] = {
        {0, 60000},
        {-1, 60000},
        {250, 250},
        {3600000, 3600000},
    };
    for (const Case& c : cases) {
        HttpClient client;
        if (c.set != 0) {
            client.SetTotalTimeoutMs(c.set);
        }
        EXPECT_EQ(client.TotalTimeoutMs(), c.expected) << "set " << c.set;
        EXPECT_GT(client.TotalTimeoutMs(), 0) << "set " << c.set;
    }
    // A client whose owner sets nothing still gives up on a silent peer, well before the
    // total time-out.
    const HttpClient defaults;
    EXPECT_GT(defaults.ReadTimeoutMs(), 0);
    EXPECT_LT(defaults.ReadTimeoutMs(), defaults.TotalTimeoutMs());
}

TEST_F(HttpClientTest, KeepsItsConnectionBetweenRequests) {
    Serve("/a", Reply(200, "a"));
    Serve("/stall", httpd::testing::StalledReply(Reply(200, "0123456789"), 2, 30s));
    HttpClient client;
    // Bounds the /stall request below: it stalls for 30 s after two bytes, and the read time-out
    // ends it after 300 ms.
    client.SetReadTimeoutMs(300);
    ASSERT_TRUE(client.Get(Url("/a")).ok());
    ASSERT_TRUE(client.Get(Url("/a")).ok());
    // A transfer that failed half-way leaves no broken connection behind for the next one.
    EXPECT_EQ(client.Get(Url("/stall")).error, HttpError::Timeout);
    ASSERT_TRUE(client.Get(Url("/a")).ok());
    HttpClient other;
    ASSERT_TRUE(other.Get(Url("/a")).ok());

    // remotePort stands for the client-side connection. Entries 0 and 1 are the two first /a
    // requests, entry 2 is /stall, entry 3 is the /a after it, and entry 4 comes from the second
    // client.
    const auto received = Received();
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].remotePort, received[1].remotePort) << "the second request opened a new connection";
    EXPECT_NE(received[3].remotePort, received[2].remotePort);
    EXPECT_NE(received[4].remotePort, received[3].remotePort) << "two clients shared a connection";
}

TEST(HttpClient, ReconnectsWhenTheServerClosedTheKeptConnection) {
    httpd::HttpServer server;
    httpd::HttpServerOptions options;
    // With the idle connection dropped after a second, the 1500 ms sleep below makes sure the kept
    // connection is gone before the next Get. The client must reconnect on its own and still
    // succeed.
    options.requestTimeoutSeconds = 1;  // the server drops idle kept-alive connections soon
    std::vector<std::uint16_t> ports;
    std::mutex mutex;
    ASSERT_TRUE(server.Start(options, [&](const httpd::HttpRequest& request) {
        std::lock_guard lock(mutex);
        ports.push_back(request.remotePort);
        return Reply(200, "fine");
    }));
    HttpClient client;
    for (int i = 0; i < 2; ++i) {
        const HttpResult result = client.Get(server.BaseUrl() + "x");
        EXPECT_TRUE(result.ok()) << "request " << i << ": " << result.detail;
        std::this_thread::sleep_for(1500ms);
    }
    server.Stop();
    ASSERT_EQ(ports.size(), 2u);
    // Different client ports show that the second request went out on a new connection.
    EXPECT_NE(ports[0], ports[1]);
}

TEST_F(HttpClientTest, ConnectionClosedMidBodyIsTransport) {
    // Four body bytes arrive, then the connection closes before the rest; the result must be
    // Transport and the partial body dropped.
    Serve("/cut", httpd::testing::StalledReply(Reply(200, "0123456789"), 4, 10ms));
    HttpClient client;
    const HttpResult result = client.Get(Url("/cut"));
    EXPECT_EQ(result.error, HttpError::Transport) << result.detail;
    EXPECT_EQ(result.body, "");
}

TEST_F(HttpClientTest, BodyOverTheCapIsTooLarge) {
    Serve("/big", Reply(200, std::string(1000, 'x')));
    HttpClient client;
    // The cap is inclusive: a 1000-byte body passes at 1000 and fails at 999.
    client.SetMaxBodyBytes(1000);
    EXPECT_TRUE(client.Get(Url("/big")).ok());
    client.SetMaxBodyBytes(999);
    const HttpResult result = client.Get(Url("/big"));
    EXPECT_EQ(result.error, HttpError::TooLarge) << result.detail;
    EXPECT_EQ(result.body, "");
}

// A one-shot server that answers without a length and then closes, so the cap can only
// be enforced while the body streams in.
class UnannouncedBodyServer final {
public:
    // The socket is bound to loopback with port 0, so the system picks a free port, which
    // getsockname then reads back. If any step fails, the constructor returns early with m_port
    // still 0 and no thread, which the test checks with ASSERT_NE.
    explicit UnannouncedBodyServer(std::size_t bodyBytes) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 1) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            return;
        }
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, bodyBytes] { Serve(bodyBytes); });
    }
    // Sets the stop flag before joining. The serving thread polls in 50 ms slices, so it sees the
    // flag even when no client ever connects. The listening socket is closed only after the join,
    // so the thread never polls a closed descriptor.
    ~UnannouncedBodyServer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    UnannouncedBodyServer(const UnannouncedBodyServer&) = delete;
    UnannouncedBodyServer& operator=(const UnannouncedBodyServer&) = delete;

    std::uint16_t Port() const { return m_port; }

private:
    // Accepts one client, reads whatever of the request arrives in one recv, and then sends a head
    // with no Content-Length. The only end of the body is the close.
    void Serve(std::size_t bodyBytes) {
        pollfd pfd{m_fd, POLLIN, 0};
        while (!m_stop && poll(&pfd, 1, 50) <= 0) {
        }
        if (m_stop) {
            return;
        }
        const int client = accept(m_fd, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        char request[4096];
        (void)recv(client, request, sizeof request, 0);
        std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(bodyBytes, 'y');
        (void)send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(client);
    }

    // The listening socket, negative if socket() failed; the destructor closes it only when it is
    // valid.
    int m_fd;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(HttpClient, CapAppliesToABodyWithoutLength) {
    // 200000 bytes against a cap of 1000, with no length header, so the cap must be applied while
    // the body streams in.
    UnannouncedBodyServer server(200000);
    ASSERT_NE(server.Port(), 0);
    HttpClient client;
    client.SetMaxBodyBytes(1000);
    const HttpResult result = client.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/");
    EXPECT_EQ(result.error, HttpError::TooLarge) << result.detail;
    EXPECT_EQ(result.body, "");
}

TEST_F(HttpClientTest, CancelFlagAbortsAStalledTransfer) {
    Serve("/stall", httpd::testing::StalledReply(Reply(200, "0123456789"), 2, 60s));

    std::atomic<bool> cancel{false};
    HttpClient client;
    // A read time-out of 0 is set so that only the cancel flag can end this transfer, which stalls
    // for 60 s after two bytes.
    client.SetReadTimeoutMs(0);  // only the flag can end this transfer
    client.SetCancelFlag(&cancel);
    auto pending = std::async(std::launch::async, [&] { return client.Get(Url("/stall")); });
    // Raise the flag once the request has reached the server.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Received().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(Received().empty());
    std::this_thread::sleep_for(100ms);
    cancel = true;
    // A ten-second bound stops the test from hanging on the 60 s stall if the flag goes unnoticed.
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready) << "the cancel flag was not noticed";
    const HttpResult result = pending.get();
    EXPECT_EQ(result.error, HttpError::Cancelled) << result.detail;
    EXPECT_EQ(result.body, "");

    // A flag that is already raised stops the next transfer before any request goes out.
    Serve("/ok", Reply(200, "fine"));
    // The flag is still raised, so this Get must fail as Cancelled before anything is sent.
    EXPECT_EQ(client.Get(Url("/ok")).error, HttpError::Cancelled);
    cancel = false;
    EXPECT_TRUE(client.Get(Url("/ok")).ok());
    const auto received = Received();
    // Two entries: the stalled request and the last /ok. The cancelled /ok never reached the
    // server.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].path, "/ok");
}

}  // namespace
}  // namespace velmora::platform
