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

#include "httpd/httpresponse.h"
#include "platform/urltext.h"

namespace velmora::httpd {

struct HttpRequest {
    std::string method;
    std::string target;  // the request target exactly as received: path and raw query
    std::string path;    // target up to '?', not decoded
    std::string query;   // target after '?', not decoded; empty when there is none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string remoteAddress;
    std::uint16_t remotePort = 0;  // with the address, tells one connection of a peer from another

    // The first header with this name (case-insensitive), if any.
    std::optional<std::string> Header(const std::string& name) const;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port; Port() tells which
    unsigned threads = 4;    // worker threads of the pool
    // A connection that sends or takes nothing for this long while a request is read or a
    // reply is sent is closed.
    unsigned connectionTimeoutSeconds = 10;
    // A connection must deliver a whole request within this long of opening, and of each
    // reply when kept alive, however steadily it drips bytes; 0 turns it off. Honest
    // clients send their request in one piece at once, and a kept-alive client that was cut
    // simply connects again. A request may not have a body: one that announces a body is
    // refused (413) before any of it is read.
    unsigned requestTimeoutSeconds = 5;
    // Past nine tenths of this, each new connection closes the one that has waited longest
    // for a request, so peers that open connections and send nothing cannot fill the server.
    unsigned connectionLimit = 1000;
    // No one address may hold more connections than this, so one peer cannot fill the
    // connection limit and lock everyone else out; 0 means no limit of its own.
    unsigned perAddressConnectionLimit = 128;
    std::size_t connectionMemoryLimit = 64 * 1024;  // caps request line + headers
    // Called once per finished request (for a request log); may be empty. Requests that
    // the server refuses before the handler sees them (a request line or headers too
    // large, a broken request) are reported too, with the status sent and whatever of the
    // request was read: method and target may be empty then.
    std::function<void(const HttpRequest&, int status, std::chrono::microseconds elapsed)> onRequest;
};

// A small HTTP/1.1 server over GNU libmicrohttpd, serving GET and HEAD without a body through
// one handler.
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
