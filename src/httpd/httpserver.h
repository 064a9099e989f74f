#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/urltext.h"

namespace velmora::httpd {

struct HttpRequest {
    std::string method;
    std::string target;  // the request target exactly as received: path and raw query
    std::string path;    // target up to '?', not decoded
    std::string query;   // target after '?', not decoded; empty when there is none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string remoteAddress;

    // The first header with this name (case-insensitive), if any.
    std::optional<std::string> Header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Test knobs for misbehaving peers. A waiting reply holds no server thread (its
    // connection is suspended), and every wait ends early when the server stops.
    std::chrono::milliseconds delayBeforeReply{0};  // wait before the status line is sent
    std::optional<std::size_t> stallAfterBytes;     // send this many body bytes, then go silent
    std::chrono::milliseconds stallFor{0};          // ...for this long, then close
    std::size_t trickleBytes = 0;                   // when > 0: send the body in pieces this big...
    std::chrono::milliseconds trickleEvery{0};      // ...with this pause between them
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port; Port() tells which
    unsigned threads = 4;    // worker threads of the pool
    unsigned connectionTimeoutSeconds = 10;  // idle or slow connections are closed after this
    unsigned connectionLimit = 1000;
    std::size_t connectionMemoryLimit = 64 * 1024;  // caps request line + headers
    // Called once per finished request (for a request log); may be empty.
    std::function<void(const HttpRequest&, int status, std::chrono::microseconds elapsed)> onRequest;
};

// A small HTTP/1.1 server over GNU libmicrohttpd, serving GET and HEAD through one handler.
// It runs its own threads; Start returns once the socket listens, Stop (and the destructor)
// closes it and joins every thread. The handler runs on pool threads, concurrently.
class HttpServer final {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // False with a reason in `error` when the address cannot be bound.
    bool Start(const HttpServerOptions& options, HttpHandler handler, std::string* error = nullptr);
    void Stop();
    bool IsRunning() const;
    std::uint16_t Port() const;

    // "http://127.0.0.1:PORT/" for a running server.
    std::string BaseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Percent-decodes a query component strictly: '+' becomes a space, "%XY" a byte; a '%' not
// followed by two hex digits gives nullopt.
using platform::PercentDecode;

// Splits a raw query "a=1&b=2" into decoded name/value pairs; nullopt on bad encoding.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query);

}  // namespace velmora::httpd
