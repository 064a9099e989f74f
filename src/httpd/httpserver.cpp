#include "httpd/httpserver.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace velmora::httpd {
namespace {

using Clock = std::chrono::steady_clock;

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            auto name = PercentDecode(piece.substr(0, eq));
            auto value = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                                      : PercentDecode(piece.substr(eq + 1));
            if (!name || !value) {
                return std::nullopt;
            }
            pairs.emplace_back(std::move(*name), std::move(*value));
        }
        start = end + 1;
    }
    return pairs;
}

namespace {

// Replies that wait (the test knobs) must not hold a pool thread: each pool thread runs
// the event loop of many connections. A waiting connection is suspended instead, and this
// one timer thread resumes it when its time is up, or at once when the server stops.
struct ServerCore {
    HttpServerOptions options;
    HttpHandler handler;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
    std::string host;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<std::pair<Clock::time_point, MHD_Connection*>> sleepers;
    std::thread timer;

    bool Stopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Suspends `connection` (from its own callback) until `duration` has passed. False
    // when the server is stopping, in which case nothing was suspended.
    bool Sleep(MHD_Connection* connection, std::chrono::milliseconds duration)
    {
        if (Stopping()) {
            return false;
        }
        MHD_suspend_connection(connection);
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                sleepers.emplace_back(Clock::now() + duration, connection);
                wake.notify_all();
                return true;
            }
        }
        // Stop began in between and will not see this connection: wake it here, and its
        // next callback sees the stop.
        MHD_resume_connection(connection);
        return true;
    }

    void RunTimer()
    {
        std::unique_lock lock(mutex);
        while (true) {
            std::vector<MHD_Connection*> due;
            const auto now = Clock::now();
            auto next = Clock::time_point::max();
            for (auto it = sleepers.begin(); it != sleepers.end();) {
                if (stopping || it->first <= now) {
                    due.push_back(it->second);
                    it = sleepers.erase(it);
                } else {
                    next = std::min(next, it->first);
                    ++it;
                }
            }
            if (!due.empty()) {
                // MHD takes its own locks in resume; never call it under ours.
                lock.unlock();
                for (MHD_Connection* connection : due) {
                    MHD_resume_connection(connection);
                }
                lock.lock();
                continue;
            }
            if (stopping) {
                return;
            }
            if (next == Clock::time_point::max()) {
                wake.wait(lock);
            } else {
                wake.wait_until(lock, next);
            }
        }
    }
};

// One per request: created when the request line arrives (so the raw target is kept),
// freed when MHD reports the request finished.
struct RequestContext {
    ServerCore* impl = nullptr;
    HttpRequest request;
    Clock::time_point start = Clock::now();
    int status = 0;
    bool headersSeen = false;              // the first access call has been answered
    std::optional<HttpResponse> delayed;  // a reply held back by delayBeforeReply
};

// The body of a reply that misbehaves on purpose: it sends a prefix and then goes silent,
// or trickles in small pieces.
struct SlowBody {
    ServerCore* core = nullptr;
    MHD_Connection* connection = nullptr;
    std::string body;
    std::optional<std::size_t> stallAfterBytes;
    std::chrono::milliseconds stallFor{0};
    bool stalled = false;
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleEvery{0};
    std::uint64_t pausedAt = 0;  // the position of the last trickle pause
};

// Returning 0 with the connection suspended tells MHD "no data yet"; it calls again
// with the same position once the connection is resumed.
ssize_t ReadSlowBody(void* cls, std::uint64_t pos, char* buf, std::size_t max)
{
    auto* slow = static_cast<SlowBody*>(cls);
    if (slow->core->Stopping()) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    if (slow->stallAfterBytes && pos >= *slow->stallAfterBytes) {
        if (!slow->stalled) {
            slow->stalled = true;
            if (slow->core->Sleep(slow->connection, slow->stallFor)) {
                return 0;
            }
        }
        // The peer sees the connection close before the announced length arrived.
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    if (pos >= slow->body.size()) {
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
    std::size_t n = std::min<std::size_t>(max, slow->body.size() - static_cast<std::size_t>(pos));
    if (slow->stallAfterBytes) {
        n = std::min<std::size_t>(n, *slow->stallAfterBytes - static_cast<std::size_t>(pos));
    }
    if (slow->trickleBytes > 0) {
        if (pos > 0 && slow->pausedAt != pos) {
            slow->pausedAt = pos;
            return slow->core->Sleep(slow->connection, slow->trickleEvery) ? 0 : MHD_CONTENT_READER_END_WITH_ERROR;
        }
        n = std::min(n, slow->trickleBytes);
    }
    std::memcpy(buf, slow->body.data() + pos, n);
    return static_cast<ssize_t>(n);
}

void FreeSlowBody(void* cls)
{
    delete static_cast<SlowBody*>(cls);
}

void* OnUri(void* cls, const char* uri, MHD_Connection*)
{
    try {
        auto* context = new RequestContext;
        context->impl = static_cast<ServerCore*>(cls);
        context->request.target = uri != nullptr ? uri : "";
        return context;
    } catch (...) {
        return nullptr;
    }
}

void OnCompleted(void* cls, MHD_Connection*, void** conCls, MHD_RequestTerminationCode)
{
    auto* impl = static_cast<ServerCore*>(cls);
    std::unique_ptr<RequestContext> context(static_cast<RequestContext*>(*conCls));
    *conCls = nullptr;
    if (!context || context->status == 0 || !impl->options.onRequest) {
        return;
    }
    try {
        impl->options.onRequest(context->request, context->status,
                                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - context->start));
    } catch (...) {
        // A failing log must not take the server down.
    }
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* request = static_cast<HttpRequest*>(cls);
    request->headers.emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    return MHD_YES;
}

std::string RemoteAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* addr = info->client_addr;
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
    }
    return text;
}

MHD_Result Queue(MHD_Connection* connection, RequestContext* context, const HttpResponse& reply)
{
    MHD_Response* response = nullptr;
    if (reply.stallAfterBytes || reply.trickleBytes > 0) {
        auto slow = std::make_unique<SlowBody>();
        slow->core = context->impl;
        slow->connection = connection;
        slow->body = reply.body;
        slow->stallAfterBytes = reply.stallAfterBytes;
        slow->stallFor = reply.stallFor;
        slow->trickleBytes = reply.trickleBytes;
        slow->trickleEvery = reply.trickleEvery;
        response = MHD_create_response_from_callback(reply.body.size(), 4096, ReadSlowBody, slow.get(), FreeSlowBody);
        if (response != nullptr) {
            slow.release();
        }
    } else {
        response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr) {
        return MHD_NO;
    }
    if (!reply.contentType.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    }
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const int status = (reply.status >= 100 && reply.status <= 999) ? reply.status : 500;
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    if (queued == MHD_YES) {
        context->status = status;
    }
    return queued;
}

HttpResponse PlainReply(int status, std::string body)
{
    HttpResponse reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

MHD_Result OnAccess(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                    const char*, std::size_t* uploadSize, void** conCls)
{
    auto* impl = static_cast<ServerCore*>(cls);
    try {
        auto* context = static_cast<RequestContext*>(*conCls);
        if (context == nullptr) {
            // Only when the request-line hook could not allocate.
            context = new RequestContext;
            context->impl = impl;
            context->request.target = url != nullptr ? url : "";
            *conCls = context;
        }
        if (context->delayed) {
            // Resumed after the delay (or by a stop).
            if (impl->Stopping()) {
                return MHD_NO;
            }
            const HttpResponse reply = std::move(*context->delayed);
            context->delayed.reset();
            return Queue(connection, context, reply);
        }
        if (context->status != 0) {
            // A reply is already queued; any request body is dropped.
            *uploadSize = 0;
            return MHD_YES;
        }
        HttpRequest& request = context->request;
        if (!context->headersSeen) {
            context->headersSeen = true;
            request.method = method != nullptr ? method : "";
            const std::size_t question = request.target.find('?');
            request.path = request.target.substr(0, question);
            request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &request);
            request.remoteAddress = RemoteAddress(connection);
            if (request.method != "GET" && request.method != "HEAD") {
                // Refused at once, before any body is read; the connection closes after it.
                HttpResponse reply = PlainReply(405, "method not allowed\n");
                reply.headers.emplace_back("Allow", "GET, HEAD");
                return Queue(connection, context, reply);
            }
            // libmicrohttpd closes the connection after a reply queued from the first call,
            // before it knows whether a body follows; answering once the request is complete
            // keeps the connection alive for the client's next request.
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            // A body sent with a GET is read and dropped.
            *uploadSize = 0;
            return MHD_YES;
        }

        HttpResponse reply;
        try {
            reply = impl->handler(request);
        } catch (...) {
            reply = PlainReply(500, "internal server error\n");
        }
        if (reply.delayBeforeReply.count() > 0) {
            const auto delay = reply.delayBeforeReply;
            context->delayed = std::move(reply);
            return impl->Sleep(connection, delay) ? MHD_YES : MHD_NO;
        }
        return Queue(connection, context, reply);
    } catch (...) {
        return MHD_NO;
    }
}

}  // namespace

struct HttpServer::Impl final : ServerCore {};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer()
{
    Stop();
}

bool HttpServer::Start(const HttpServerOptions& options, HttpHandler handler, std::string* error)
{
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        Stop();  // undoes whatever part of the start succeeded
        return false;
    };
    try {
        Stop();
        if (!handler) {
            return fail("no handler");
        }
        m_impl = std::make_unique<Impl>();
        m_impl->options = options;
        m_impl->handler = std::move(handler);

        sockaddr_storage storage{};
        unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (inet_pton(AF_INET, options.bindAddress.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(options.port);
            m_impl->host = options.bindAddress == "0.0.0.0" ? "127.0.0.1" : options.bindAddress;
        } else if (inet_pton(AF_INET6, options.bindAddress.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(options.port);
            flags |= MHD_USE_IPv6;
            m_impl->host = options.bindAddress == "::" ? "[::1]" : "[" + options.bindAddress + "]";
        } else {
            return fail("not a numeric address: " + options.bindAddress);
        }

        const unsigned threads = std::max(1u, options.threads);
        // The callbacks get the core through void*, so hand them exactly that type.
        ServerCore* core = m_impl.get();
        m_impl->daemon = MHD_start_daemon(
            flags, options.port, nullptr, nullptr, OnAccess, core,
            MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&storage),
            MHD_OPTION_THREAD_POOL_SIZE, threads,
            MHD_OPTION_CONNECTION_TIMEOUT, options.connectionTimeoutSeconds,
            MHD_OPTION_CONNECTION_LIMIT, options.connectionLimit,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.connectionMemoryLimit,
            MHD_OPTION_URI_LOG_CALLBACK, OnUri, core,
            MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, core,
            MHD_OPTION_END);
        if (m_impl->daemon == nullptr) {
            return fail("cannot listen on " + options.bindAddress + ":" + std::to_string(options.port));
        }
        m_impl->timer = std::thread([core] { core->RunTimer(); });
        const MHD_DaemonInfo* info = MHD_get_daemon_info(m_impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
        m_impl->port = info != nullptr ? info->port : options.port;
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}

void HttpServer::Stop()
{
    if (!m_impl) {
        return;
    }
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    // The timer resumes every suspended connection before it ends: MHD must not be
    // stopped while any is suspended.
    if (m_impl->timer.joinable()) {
        m_impl->timer.join();
    }
    if (m_impl->daemon != nullptr) {
        MHD_stop_daemon(m_impl->daemon);
        m_impl->daemon = nullptr;
    }
    m_impl.reset();
}

bool HttpServer::IsRunning() const
{
    return m_impl && m_impl->daemon != nullptr;
}

std::uint16_t HttpServer::Port() const
{
    return IsRunning() ? m_impl->port : 0;
}

std::string HttpServer::BaseUrl() const
{
    if (!IsRunning()) {
        return {};
    }
    return "http://" + m_impl->host + ":" + std::to_string(m_impl->port) + "/";
}

}  // namespace velmora::httpd
