#include "httpd/httpserver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "misbehavingreplies.h"
#include "rawclient.h"

namespace velmora::httpd {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;

std::string Get(std::uint16_t port, const std::string& request) {
    RawClient client(port);
    if (!client.Connected() || !client.Send(request)) {
        return {};
    }
    return client.ReadAll();
}

std::string BodyOf(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

class HttpServerTest : public ::testing::Test {
protected:
    void StartWith(HttpHandler handler, HttpServerOptions options = {}) {
        std::string error;
        ASSERT_TRUE(m_server.Start(options, std::move(handler), &error)) << error;
        ASSERT_NE(m_server.Port(), 0);
    }

    HttpServer m_server;
};

TEST_F(HttpServerTest, HandlerSeesTheRawTargetAndRequestDetails) {
    std::mutex mutex;
    HttpRequest seen;
    StartWith([&](const HttpRequest& request) {
        std::lock_guard lock(mutex);
        seen = request;
        HttpResponse reply;
        reply.body = "hello";
        reply.contentType = "text/xml; charset=gbk";
        reply.headers.emplace_back("X-Test", "1");
        return reply;
    });
    EXPECT_EQ(m_server.BaseUrl(), "http://127.0.0.1:" + std::to_string(m_server.Port()) + "/");

    const std::string reply = Get(m_server.Port(),
                                  "GET /taobao/tbk_items.php?keyword=%E4%B8%AD+a&fields=x,y&sign=%2F HTTP/1.1\r\n"
                                  "Host: 127.0.0.1\r\nX-Custom: Value\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-Type: text/xml; charset=gbk\r\n"), std::string::npos);
    EXPECT_NE(reply.find("X-Test: 1\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(reply), "hello");

    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/taobao/tbk_items.php?keyword=%E4%B8%AD+a&fields=x,y&sign=%2F");
    EXPECT_EQ(seen.path, "/taobao/tbk_items.php");
    EXPECT_EQ(seen.query, "keyword=%E4%B8%AD+a&fields=x,y&sign=%2F");
    EXPECT_EQ(seen.Header("x-custom"), std::optional<std::string>("Value"));
    EXPECT_EQ(seen.Header("X-Missing"), std::nullopt);
    EXPECT_EQ(seen.remoteAddress, "127.0.0.1");
}

TEST_F(HttpServerTest, PathWithoutQueryAndEncodedPath) {
    std::mutex mutex;
    std::vector<HttpRequest> seen;
    StartWith([&](const HttpRequest& request) {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        return HttpResponse{};
    });
    Get(m_server.Port(), "GET /a%20b/c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Get(m_server.Port(), "GET /p? HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/a%20b/c");
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[1].target, "/p?");
    EXPECT_EQ(seen[1].path, "/p");
    EXPECT_EQ(seen[1].query, "");
}

TEST_F(HttpServerTest, OnlyGetAndHeadReachTheHandler) {
    std::atomic<int> calls{0};
    StartWith([&](const HttpRequest&) {
        ++calls;
        HttpResponse reply;
        reply.body = "body-bytes";
        return reply;
    });
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
        const std::string reply = Get(m_server.Port(), std::string(method) +
                                                           " / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n"
                                                           "Connection: close\r\n\r\nabc");
        EXPECT_EQ(reply.rfind("HTTP/1.1 405", 0), 0u) << method << ": " << reply;
        EXPECT_NE(reply.find("Allow: GET, HEAD"), std::string::npos) << method;
    }
    EXPECT_EQ(calls.load(), 0);

    const std::string head = Get(m_server.Port(), "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: 10"), std::string::npos) << head;
    EXPECT_EQ(BodyOf(head), "");
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(HttpServerTest, ConnectionStaysOpenForTheNextRequest) {
    // Two requests on one connection: a server that closes after every reply would answer
    // only the first, and every client request would pay for a new connection.
    StartWith([](const HttpRequest& request) {
        HttpResponse reply;
        reply.body = request.path;
        return reply;
    });
    const std::string replies = Get(m_server.Port(),
                                    "GET /first HTTP/1.1\r\nHost: x\r\n\r\n"
                                    "GET /second HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::size_t second = replies.find("HTTP/1.1 200", 1);
    ASSERT_EQ(replies.rfind("HTTP/1.1 200", 0), 0u) << replies;
    ASSERT_NE(second, std::string::npos) << replies;
    EXPECT_EQ(replies.find("Connection: close"), replies.find("Connection: close", second)) << replies;
    EXPECT_EQ(BodyOf(replies.substr(second)), "/second");
}

TEST_F(HttpServerTest, HandlerExceptionGives500AndServerKeepsServing) {
    StartWith([](const HttpRequest& request) -> HttpResponse {
        if (request.path == "/throw") {
            throw std::runtime_error("boom");
        }
        return HttpResponse{};
    });
    const std::string failed = Get(m_server.Port(), "GET /throw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(failed.rfind("HTTP/1.1 500", 0), 0u) << failed;
    const std::string ok = Get(m_server.Port(), "GET /fine HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u) << ok;
}

TEST_F(HttpServerTest, RequestLogGetsMethodPathAndStatus) {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> log;
    HttpServerOptions options;
    options.onRequest = [&](const HttpRequest& request, int status, std::chrono::microseconds elapsed) {
        std::lock_guard lock(mutex);
        log.emplace_back(request.method + " " + request.path, status);
        EXPECT_GE(elapsed.count(), 0);
    };
    StartWith(
        [](const HttpRequest& request) {
            HttpResponse reply;
            reply.status = request.path == "/missing" ? 404 : 200;
            return reply;
        },
        options);
    Get(m_server.Port(), "GET /missing?x=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    Get(m_server.Port(), "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_server.Stop();  // joins the pool, so every completion has been reported
    std::lock_guard lock(mutex);
    const std::vector<std::pair<std::string, int>> expected{{"GET /missing", 404}, {"POST /p", 405}};
    EXPECT_EQ(log, expected);
}

TEST_F(HttpServerTest, StalledReplySendsPrefixThenCloses) {
    StartWith([](const HttpRequest&) {
        HttpResponse reply;
        reply.body = "0123456789";
        return testing::StalledReply(reply, 4, 200ms);
    });
    const std::string reply = Get(m_server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(reply.find("Content-Length: 10"), std::string::npos) << reply;
    EXPECT_EQ(BodyOf(reply), "0123");
}

TEST_F(HttpServerTest, TrickledReplyArrivesWhole) {
    StartWith([](const HttpRequest&) {
        HttpResponse reply;
        reply.body = "abcdef";
        return testing::TrickledReply(reply, 2, 20ms);
    });
    const std::string reply = Get(m_server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(BodyOf(reply), "abcdef");
}

TEST_F(HttpServerTest, WaitingRepliesHoldNoThreadAndStopEndsThem) {
    std::atomic<int> started{0};
    HttpServerOptions options;
    options.threads = 1;  // one event loop: a reply that blocked it would block everything
    StartWith(
        [&](const HttpRequest& request) {
            HttpResponse reply;
            reply.body = "0123456789";
            if (request.path == "/stall") {
                ++started;
                return testing::StalledReply(reply, 2, 60s);
            }
            if (request.path == "/delay") {
                ++started;
                return testing::DelayedReply(reply, 60s);
            }
            return reply;
        },
        options);
    RawClient stalled(m_server.Port());
    RawClient delayed(m_server.Port());
    ASSERT_TRUE(stalled.Send("GET /stall HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(delayed.Send("GET /delay HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string prefix;
    while (std::chrono::steady_clock::now() < deadline && BodyOf(prefix) != "01") {
        prefix += stalled.ReadAll(50ms);
    }
    while (std::chrono::steady_clock::now() < deadline && started.load() < 2) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(BodyOf(prefix), "01");
    ASSERT_EQ(started.load(), 2);

    auto normal = std::async(std::launch::async, [this] {
        return Get(m_server.Port(), "GET /normal HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
    ASSERT_EQ(normal.wait_for(10s), std::future_status::ready) << "a waiting reply blocked the event loop";
    EXPECT_EQ(BodyOf(normal.get()), "0123456789");

    auto stopped = std::async(std::launch::async, [this] { m_server.Stop(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "Stop hangs while replies wait";
    EXPECT_FALSE(m_server.IsRunning());
    // Both waiting connections were closed without their reply completing.
    EXPECT_EQ(BodyOf(prefix + stalled.ReadAll(2s)), "01");
    EXPECT_EQ(delayed.ReadAll(2s), "");
}

TEST_F(HttpServerTest, DelayedReplyArrivesAfterTheDelay) {
    StartWith([](const HttpRequest&) {
        HttpResponse reply;
        reply.status = 404;
        reply.body = "late";
        return testing::DelayedReply(reply, 100ms);
    });
    const std::string reply = Get(m_server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 404", 0), 0u) << reply;
    EXPECT_EQ(BodyOf(reply), "late");
}

TEST_F(HttpServerTest, SlowClientsDoNotBlockANormalRequest) {
    HttpServerOptions options;
    options.threads = 2;
    options.connectionTimeoutSeconds = 30;
    StartWith(
        [](const HttpRequest&) {
            HttpResponse reply;
            reply.body = "fast";
            return reply;
        },
        options);

    // Each slow client sends its request header one byte every 200 ms and never finishes
    // within the test.
    constexpr int kSlowClients = 100;
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.push_back(std::make_unique<RawClient>(m_server.Port()));
        ASSERT_TRUE(slow.back()->Connected());
    }
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        const std::string header = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: aaaaaaaaaaaaaaaaaaaaaaaa\r\n";
        for (std::size_t pos = 0; pos < header.size() && !done.load(); ++pos) {
            for (auto& client : slow) {
                client->Send(header.substr(pos, 1));
            }
            std::this_thread::sleep_for(200ms);
        }
    });

    std::this_thread::sleep_for(500ms);  // the slow clients are mid-header now
    auto normal = std::async(std::launch::async, [this] {
        return Get(m_server.Port(), "GET /normal HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    });
    const bool answered = normal.wait_for(5s) == std::future_status::ready;
    done = true;
    dripper.join();
    ASSERT_TRUE(answered) << "a normal request waited behind slow clients";
    const std::string reply = normal.get();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_EQ(BodyOf(reply), "fast");
}

TEST_F(HttpServerTest, BrokenRequestsDoNotReachTheHandler) {
    std::atomic<int> calls{0};
    HttpServerOptions options;
    options.connectionMemoryLimit = 16 * 1024;
    options.connectionTimeoutSeconds = 1;
    StartWith(
        [&](const HttpRequest&) {
            ++calls;
            return HttpResponse{};
        },
        options);
    {
        // Headers larger than the per-connection memory.
        const std::string reply =
            Get(m_server.Port(), "GET /big HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
        EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << reply.substr(0, 80);
    }
    {
        // Request line only, then the client goes away.
        RawClient gone(m_server.Port());
        ASSERT_TRUE(gone.Send("GET /gone?x=1 HTTP/1.1\r\nHost: x\r\n"));
    }
    {
        // Request line only, then silence until the connection time-out closes it.
        RawClient idle(m_server.Port());
        ASSERT_TRUE(idle.Send("GET /idle HTTP/1.1\r\n"));
        EXPECT_EQ(idle.ReadAll(10s).find("HTTP/1.1 200"), std::string::npos);
    }
    const std::string garbage = Get(m_server.Port(), "\x01\x02 nonsense\r\n\r\n");
    EXPECT_EQ(garbage.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(calls.load(), 0);

    const std::string ok = Get(m_server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ok.rfind("HTTP/1.1 200", 0), 0u) << ok;
}

// A temporary file that is removed with the fixture.
class TempFile final {
public:
    explicit TempFile(const std::string& content)
        : m_path(std::filesystem::temp_directory_path() / ("velmora-httpd-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

TEST_F(HttpServerTest, FileBodyIsSentFromTheOpenFile) {
    // Large enough to need many reads; every byte position distinct enough to catch a
    // piece sent twice or out of order.
    std::string content;
    for (int i = 0; content.size() < 3 * 1024 * 1024 + 17; ++i) {
        content += std::to_string(i) + ',';
    }
    TempFile file(content);
    std::optional<HttpResponse> reply = HttpResponse::FromFile(file.Path(), "application/zip");
    ASSERT_TRUE(reply.has_value());
    // The open file is what is served: the name may go away meanwhile.
    std::filesystem::remove(file.Path());
    StartWith([&](const HttpRequest&) { return *reply; });

    for (int round = 0; round < 2; ++round) {  // each reply reads the shared file afresh
        const std::string got = Get(m_server.Port(), "GET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_NE(got.find("Content-Type: application/zip\r\n"), std::string::npos) << got.substr(0, 200);
        EXPECT_NE(got.find("Content-Length: " + std::to_string(content.size()) + "\r\n"), std::string::npos);
        EXPECT_TRUE(BodyOf(got) == content) << "body of " << BodyOf(got).size() << " bytes differs";
    }
}

TEST(HttpResponse, FromFileRefusesWhatIsNotARegularFile) {
    EXPECT_FALSE(HttpResponse::FromFile("/nonexistent/velmora/file", "x").has_value());
    EXPECT_FALSE(HttpResponse::FromFile(std::filesystem::temp_directory_path(), "x").has_value());
    TempFile target("secret");
    const std::filesystem::path link = target.Path().string() + ".link";
    std::filesystem::create_symlink(target.Path(), link);
    EXPECT_FALSE(HttpResponse::FromFile(link, "x").has_value()) << "a link must not be followed";
    std::filesystem::remove(link);
}

TEST_F(HttpServerTest, StreamBodyIsReadInOrderAndAFailureCutsTheReply) {
    StartWith([](const HttpRequest& request) {
        HttpResponse reply;
        const bool failing = request.path == "/fail";
        reply.stream.size = 100000;
        reply.stream.open = [failing]() -> HttpBodyReader {
            return [failing, expected = std::uint64_t{0}](std::uint64_t offset, char* buffer,
                                                          std::size_t capacity) mutable {
                if (offset != expected) {
                    return HttpChunk::Fail();  // the server asked out of order
                }
                if (offset >= 100000) {
                    return HttpChunk::End();
                }
                if (failing && offset >= 50000) {
                    return HttpChunk::Fail();
                }
                const std::size_t n = std::min<std::size_t>({capacity, 100000 - offset, 1000});
                for (std::size_t i = 0; i < n; ++i) {
                    buffer[i] = static_cast<char>('a' + (offset + i) % 26);
                }
                expected += n;
                return HttpChunk::Data(n);
            };
        };
        return reply;
    });
    std::string expected(100000, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<char>('a' + i % 26);
    }
    for (int round = 0; round < 2; ++round) {  // a fresh reader per request
        EXPECT_TRUE(BodyOf(Get(m_server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) == expected);
    }
    const std::string cut = BodyOf(Get(m_server.Port(), "GET /fail HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_LT(cut.size(), 100000u);
    EXPECT_EQ(cut, expected.substr(0, cut.size()));
}

TEST(HttpServer, StartFailsOnBadAddressAndBusyPort) {
    HttpServer first;
    std::string error;
    ASSERT_TRUE(first.Start(
        {}, [](const HttpRequest&) { return HttpResponse{}; }, &error))
        << error;

    HttpServerOptions clash;
    clash.port = first.Port();
    HttpServer second;
    EXPECT_FALSE(second.Start(
        clash, [](const HttpRequest&) { return HttpResponse{}; }, &error));
    // The reason is the system's, after the address.
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": address already in use");
    EXPECT_FALSE(second.IsRunning());

    HttpServerOptions bad;
    bad.bindAddress = "not-an-address";
    error.clear();
    EXPECT_FALSE(second.Start(
        bad, [](const HttpRequest&) { return HttpResponse{}; }, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velmora::httpd
