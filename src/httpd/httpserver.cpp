#include "httpd/httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "httpd/connectionwaker.h"
#include "httpd/requestdeadlines.h"

namespace velmora::httpd {
namespace {

using Clock = std::chrono::steady_clock;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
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

std::optional<std::string> HttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query) {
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

struct ServerCore {
    HttpServerOptions options;
    HttpHandler handler;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
    std::string host;
    ConnectionWaker waker;
    RequestDeadlines deadlines;

    ServerCore(HttpServerOptions opts, HttpHandler h)
        : options(std::move(opts)),
          handler(std::move(h)),
          deadlines(std::chrono::seconds(options.requestTimeoutSeconds), CrowdedAt(options.connectionLimit)) {}

    // Past nine tenths of the connection limit, connections that wait for a request make
    // room for new ones: the last tenth keeps the server accepting while the connections
    // it closed are still being closed.
    static std::size_t CrowdedAt(unsigned connectionLimit) { return connectionLimit - connectionLimit / 10; }

    void Report(const HttpRequest& request, int status, Clock::time_point start) const {
        if (!options.onRequest) {
            return;
        }
        try {
            options.onRequest(request, status,
                              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
        } catch (...) {
            // A failing log must not take the server down.
        }
    }
};

// One per connection, from its opening to its closing.
struct ConnectionState {
    int fd = -1;
    Clock::time_point opened = Clock::now();
};

// One per request: created when the request line arrives (so the raw target is kept),
// freed when the library reports the request finished.
struct RequestContext {
    ServerCore* core = nullptr;
    HttpRequest request;
    Clock::time_point start = Clock::now();
    int status = 0;
    bool headersSeen = false;                      // the first access call has been answered
    bool answeredOnTheWire = false;                // refused by writing to the socket, see below
    bool argumentsOverflowed = false;              // the library had no room for its arguments
    std::shared_ptr<const HttpDeferral> deferral;  // a reply that waits, see HttpDeferral
};

// The request target whose query arguments the library is splitting on this thread: set
// when it hands over the raw target, cleared when it unescapes the path, which it does
// right after the arguments, in the same call.
struct TargetInParsing {
    const char* uri = nullptr;
    RequestContext* context = nullptr;
};
thread_local TargetInParsing t_targetInParsing;

// The library answers some broken requests with an error reply before any request hook
// runs (a request line too long, a request it cannot parse), and by the time the
// connection closes it no longer tells which status it sent. Its message about the error
// is the one place that names it; it comes on the thread that serves the connection, just
// before that connection is closed there, so it is kept per thread until then and taken by
// the next connection that closes on that thread. Should another connection close there
// first, the line carries its address: the status is still logged once, which is what an
// operator needs of it.
thread_local int t_refusedStatus = 0;

// Keeps the status from the library's "HTTP response code is N" message; other messages
// are dropped, as they were before the library was asked for them.
void OnLibraryMessage(void*, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string_view message(text);
    if (RequestContext* context = t_targetInParsing.context) {
        // Out of room for the target's arguments, the library queues a 431 and then carries
        // on reading the head as if nothing happened, so that reply is never sent: the
        // request is answered when the library is done with the target (see OnUnescape).
        if (message.find("memory in pool to allocate header record") != std::string_view::npos) {
            context->argumentsOverflowed = true;
        }
        if (context->argumentsOverflowed) {
            return;
        }
    }
    static constexpr std::string_view kMarker = "HTTP response code is ";
    const std::size_t at = message.find(kMarker);
    if (at == std::string_view::npos) {
        return;
    }
    int status = 0;
    for (std::size_t i = at + kMarker.size(); i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
        status = status * 10 + (message[i] - '0');
        if (status > 999) {
            return;
        }
    }
    if (status >= 400) {
        t_refusedStatus = status;
    }
}

// Why the library could not listen on `address`: it keeps the system's reason to its log, so
// the same bind is tried again to hear it ("address already in use", "permission denied").
// Empty when that bind works, when the failure lay elsewhere.
std::string BindFailure(const sockaddr_storage& address) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    // As the library binds, so that a port held only by closing connections still binds.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    const int error = errno;
    ::close(fd);
    if (bound) {
        return {};
    }
    std::string reason = std::error_code(error, std::system_category()).message();
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

// The status of an error reply the library sent by itself on this thread, once.
int TakeRefusedStatus() { return std::exchange(t_refusedStatus, 0); }

int ConnectionFd(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info != nullptr ? info->connect_fd : -1;
}

// The status the library has queued on `connection`, its own error replies included; 0
// when none.
int QueuedStatus(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
    return info != nullptr ? static_cast<int>(info->http_status) : 0;
}

std::string RemoteAddress(MHD_Connection* connection, std::uint16_t* port = nullptr) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* addr = info->client_addr;
    if (addr->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        if (port != nullptr) {
            *port = ntohs(v4->sin_port);
        }
    } else if (addr->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        if (port != nullptr) {
            *port = ntohs(v6->sin6_port);
        }
    }
    return text;
}

void OnConnection(void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
    auto* core = static_cast<ServerCore*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        ConnectionState* state = nullptr;
        try {
            state = new ConnectionState;
            state->fd = ConnectionFd(connection);
            core->deadlines.Opened(connection, state->fd);
        } catch (...) {
            // Without memory for its state the connection keeps the library's own limits.
        }
        *socketContext = state;
        return;
    }
    std::unique_ptr<ConnectionState> state(static_cast<ConnectionState*>(*socketContext));
    *socketContext = nullptr;
    // First: the socket is closed right after this callback returns.
    if (state) {
        core->deadlines.Closed(connection);
    }
    const int status = TakeRefusedStatus();
    if (state && status != 0) {
        try {
            HttpRequest request;
            request.remoteAddress = RemoteAddress(connection);
            core->Report(request, status, state->opened);
        } catch (...) {
        }
    }
}

ConnectionState* StateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
}

// The body of a reply produced while it is sent.
struct StreamBody {
    ServerCore* core = nullptr;
    MHD_Connection* connection = nullptr;
    HttpBodyReader read;
};

// Returning 0 with the connection suspended tells the library "no data yet"; it calls again
// with the same position once the connection is resumed.
ssize_t ReadStreamBody(void* cls, std::uint64_t pos, char* buf, std::size_t max) {
    auto* stream = static_cast<StreamBody*>(cls);
    if (stream->core->waker.Stopping()) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    HttpChunk chunk;
    try {
        chunk = stream->read(pos, buf, max);
    } catch (...) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    switch (chunk.kind) {
        case HttpChunk::Kind::Data:
            if (chunk.bytes > max) {
                return MHD_CONTENT_READER_END_WITH_ERROR;
            }
            if (chunk.bytes > 0) {
                return static_cast<ssize_t>(chunk.bytes);
            }
            // Nothing written: the same as a pause of no length, or the library would spin.
            [[fallthrough]];
        case HttpChunk::Kind::Pause:
            return stream->core->waker.Sleep(stream->connection, chunk.pause) ? 0 : MHD_CONTENT_READER_END_WITH_ERROR;
        case HttpChunk::Kind::End:
            return MHD_CONTENT_READER_END_OF_STREAM;
        case HttpChunk::Kind::Fail:
            break;
    }
    return MHD_CONTENT_READER_END_WITH_ERROR;
}

void FreeStreamBody(void* cls) { delete static_cast<StreamBody*>(cls); }

MHD_Response* CreateFileResponse(const HttpFileBody& file) {
    // The library closes the descriptor it is given, and reads at explicit offsets, so a
    // duplicate per reply lets any number of replies share the one open file.
    const int fd = ::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    MHD_Response* response = MHD_create_response_from_fd64(file.Size(), fd);
    if (response == nullptr) {
        ::close(fd);
    }
    return response;
}

MHD_Response* CreateStreamResponse(ServerCore* core, MHD_Connection* connection, const HttpStreamBody& body) {
    auto stream = std::make_unique<StreamBody>();
    stream->core = core;
    stream->connection = connection;
    stream->read = body.open();
    if (!stream->read) {
        return nullptr;
    }
    MHD_Response* response =
        MHD_create_response_from_callback(body.size, 32 * 1024, ReadStreamBody, stream.get(), FreeStreamBody);
    if (response != nullptr) {
        stream.release();  // now owned by the response
    }
    return response;
}

void FreeBody(void* cls) { delete static_cast<std::string*>(cls); }

// The body is handed to the library rather than copied: a search reply is some 30 KB, and
// the copy and its allocation were a measurable share of a request under load.
MHD_Response* CreateBufferResponse(std::string& body) {
    auto owned = std::make_unique<std::string>(std::move(body));
    MHD_Response* response =
        MHD_create_response_from_buffer_with_free_callback_cls(owned->size(), owned->data(), FreeBody, owned.get());
    if (response != nullptr) {
        owned.release();  // now freed by the response
    }
    return response;
}

// Takes the body out of `reply` when it is a buffer.
MHD_Response* CreateResponse(ServerCore* core, MHD_Connection* connection, HttpResponse& reply) {
    if (reply.file) {
        return CreateFileResponse(*reply.file);
    }
    if (reply.stream.open) {
        return CreateStreamResponse(core, connection, reply.stream);
    }
    return CreateBufferResponse(reply.body);
}

MHD_Result Queue(MHD_Connection* connection, RequestContext* context, HttpResponse& reply) {
    MHD_Response* response = CreateResponse(context->core, connection, reply);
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

HttpResponse PlainReply(int status, std::string body) {
    HttpResponse reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Sends `reply`, or parks the connection when the reply is a deferred one.
MHD_Result Answer(MHD_Connection* connection, RequestContext* context, HttpResponse reply) {
    if (reply.deferral) {
        context->deferral = reply.deferral;
        return context->core->waker.Sleep(connection, context->deferral->wait) ? MHD_YES : MHD_NO;
    }
    return Queue(connection, context, reply);
}

void SplitTarget(HttpRequest& request) {
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

void* OnUri(void* cls, const char* uri, MHD_Connection*) {
    t_targetInParsing = TargetInParsing{uri, nullptr};
    try {
        auto* context = new RequestContext;
        context->core = static_cast<ServerCore*>(cls);
        context->request.target = uri != nullptr ? uri : "";
        t_targetInParsing.context = context;
        return context;
    } catch (...) {
        return nullptr;
    }
}

// Sends a complete reply of `status` straight on the connection's socket and shuts it
// down, for a request the library can neither pass on nor answer itself. Nothing else has
// been sent for this request, and the library closes the connection once it sees the
// socket shut down.
void AnswerOnTheWire(MHD_Connection* connection, RequestContext* context, int status, std::string_view reason,
                     std::string_view body) {
    const int fd = ConnectionFd(connection);
    if (fd < 0) {
        return;
    }
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                              "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    // A few hundred bytes on a socket that has sent nothing since its last reply went out
    // whole: the send buffer takes them at once.
    const ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // What the client sent and nobody read would turn the close into a reset, which may
    // discard the reply before the client reads it.
    char discard[4096];
    for (int i = 0; i < 64 && ::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    ::shutdown(fd, SHUT_RDWR);
    context->answeredOnTheWire = true;
    if (sent == static_cast<ssize_t>(reply.size())) {
        context->status = status;
    }
}

// The library's unescaping of argument names, values and at last the path, unchanged. The
// call for the path closes the parsing of the target: a request whose arguments did not
// fit is refused then, as too long a target.
size_t OnUnescape(void*, MHD_Connection* connection, char* text) {
    if (text == t_targetInParsing.uri && text != nullptr) {
        RequestContext* context = std::exchange(t_targetInParsing, TargetInParsing{}).context;
        if (context != nullptr && context->argumentsOverflowed) {
            try {
                AnswerOnTheWire(connection, context, 414, "URI Too Long", "too many query parameters\n");
            } catch (...) {
                // Without memory for the reply the connection is left to the request deadline.
            }
        }
    }
    return MHD_http_unescape(text);
}

void OnCompleted(void* cls, MHD_Connection* connection, void** conCls, MHD_RequestTerminationCode) {
    auto* core = static_cast<ServerCore*>(cls);
    std::unique_ptr<RequestContext> context(static_cast<RequestContext*>(*conCls));
    *conCls = nullptr;
    ConnectionState* state = StateOf(connection);
    if (state != nullptr) {
        // Kept alive, it now waits for its next request; if it closes instead, the close
        // disarms the watch again.
        core->deadlines.Arm(connection, state->fd);
    }
    if (!context) {
        return;
    }
    // A request the handler never answered may still have had an error reply from the
    // library (headers too large, a broken request).
    int status = context->status;
    if (status == 0) {
        // Taken either way, so the library's message is not reported a second time when
        // the connection closes.
        const int refused = TakeRefusedStatus();
        // A request answered on the wire has the library's unsent reply still queued.
        const int queued = context->answeredOnTheWire ? 0 : QueuedStatus(connection);
        status = queued != 0 ? queued : refused;
    }
    if (status == 0) {
        return;
    }
    if (!context->headersSeen) {
        // Refused before its head was complete: what is known is the target.
        try {
            SplitTarget(context->request);
            context->request.remoteAddress = RemoteAddress(connection, &context->request.remotePort);
        } catch (...) {
        }
    }
    core->Report(context->request, status, context->start);
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HttpRequest*>(cls);
    request->headers.emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    return MHD_YES;
}

// Whether the head announces a body: a Content-Length other than zero, or any transfer
// coding (a chunked body has no length to announce).
bool AnnouncesBody(const HttpRequest& request) {
    if (request.Header("Transfer-Encoding")) {
        return true;
    }
    const auto length = request.Header("Content-Length");
    return length && length->find_first_not_of('0') != std::string::npos;
}

// The first access call: the request head is complete. Fills in the request and refuses
// methods other than GET and HEAD, and requests with a body.
MHD_Result OnHeadComplete(MHD_Connection* connection, RequestContext* context, const char* method) {
    context->headersSeen = true;
    HttpRequest& request = context->request;
    request.method = method != nullptr ? method : "";
    SplitTarget(request);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &request);
    request.remoteAddress = RemoteAddress(connection, &request.remotePort);
    if (request.method != "GET" && request.method != "HEAD") {
        // Refused at once, before any body is read; the connection closes after it.
        HttpResponse reply = PlainReply(405, "method not allowed\n");
        reply.headers.emplace_back("Allow", "GET, HEAD");
        return Queue(connection, context, reply);
    }
    if (AnnouncesBody(request)) {
        // Nothing here reads a body, and reading one gives a peer a way to hold the
        // connection past every deadline, a byte at a time. Refused at once, unread; the
        // connection closes after the reply.
        HttpResponse reply = PlainReply(413, "a request may not have a body\n");
        return Queue(connection, context, reply);
    }
    // libmicrohttpd closes the connection after a reply queued from the first call, before
    // it knows whether a body follows; answering once the request is complete keeps the
    // connection alive for the client's next request.
    return MHD_YES;
}

// Runs code that produces a reply; whatever it throws becomes a 500.
template <typename Produce>
HttpResponse Guarded(Produce&& produce) {
    try {
        return produce();
    } catch (...) {
        return PlainReply(500, "internal server error\n");
    }
}

MHD_Result OnAccess(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                    const char*, std::size_t* uploadSize, void** conCls) {
    auto* core = static_cast<ServerCore*>(cls);
    try {
        auto* context = static_cast<RequestContext*>(*conCls);
        if (context == nullptr) {
            // Only when the request-line hook could not allocate.
            context = new RequestContext;
            context->core = core;
            context->request.target = url != nullptr ? url : "";
            *conCls = context;
        }
        if (context->answeredOnTheWire) {
            // Whatever the library read of the head after the refusal is not a request.
            return MHD_NO;
        }
        if (context->deferral) {
            // Resumed after the wait (or by a stop).
            if (core->waker.Stopping()) {
                return MHD_NO;
            }
            const auto deferral = std::move(context->deferral);
            context->deferral.reset();
            return Answer(connection, context, Guarded([&] { return deferral->reply(); }));
        }
        if (context->status != 0) {
            // A reply is already queued; any request body is dropped.
            *uploadSize = 0;
            return MHD_YES;
        }
        if (!context->headersSeen) {
            return OnHeadComplete(connection, context, method);
        }
        if (*uploadSize != 0) {
            // Bytes after a head that announced no body are not a body: nothing is read.
            return MHD_NO;
        }
        // The whole request has arrived: from here its reply is on the server's side.
        core->deadlines.Disarm(connection);
        return Answer(connection, context, Guarded([&] { return core->handler(context->request); }));
    } catch (...) {
        return MHD_NO;
    }
}

}  // namespace

struct HttpServer::Impl final : ServerCore {
    using ServerCore::ServerCore;
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const HttpServerOptions& options, HttpHandler handler, std::string* error) {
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
        m_impl = std::make_unique<Impl>(options, std::move(handler));

        sockaddr_storage storage{};
        // The error log is on only for the status of the library's own error replies.
        unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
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
            return fail("cannot listen on " + options.bindAddress + ":" + std::to_string(options.port) +
                        ": not a numeric address");
        }

        const unsigned threads = std::max(1u, options.threads);
        // The callbacks get the core through void*, so hand them exactly that type.
        ServerCore* core = m_impl.get();
        // The per-address limit is kept by the daemon for all pool threads together, so it
        // holds whichever thread accepts a connection.
        m_impl->daemon = MHD_start_daemon(
            flags, options.port, nullptr, nullptr, OnAccess, core, MHD_OPTION_EXTERNAL_LOGGER, OnLibraryMessage,
            nullptr,  // first, to catch every message
            MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&storage), MHD_OPTION_THREAD_POOL_SIZE, threads,
            MHD_OPTION_CONNECTION_TIMEOUT, options.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
            options.connectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT, options.perAddressConnectionLimit,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.connectionMemoryLimit, MHD_OPTION_URI_LOG_CALLBACK, OnUri, core,
            MHD_OPTION_UNESCAPE_CALLBACK, OnUnescape, nullptr, MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, core,
            MHD_OPTION_NOTIFY_CONNECTION, OnConnection, core, MHD_OPTION_END);
        if (m_impl->daemon == nullptr) {
            const std::string reason = BindFailure(storage);
            return fail("cannot listen on " + options.bindAddress + ":" + std::to_string(options.port) +
                        (reason.empty() ? std::string() : ": " + reason));
        }
        const MHD_DaemonInfo* info = MHD_get_daemon_info(m_impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
        m_impl->port = info != nullptr ? info->port : options.port;
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}

void HttpServer::Stop() {
    if (!m_impl) {
        return;
    }
    // Every suspended connection is resumed first: the library must not be stopped while
    // any is suspended.
    m_impl->waker.Stop();
    if (m_impl->daemon != nullptr) {
        MHD_stop_daemon(m_impl->daemon);
        m_impl->daemon = nullptr;
    }
    m_impl->deadlines.Stop();
    m_impl.reset();
}

bool HttpServer::IsRunning() const { return m_impl && m_impl->daemon != nullptr; }

std::uint16_t HttpServer::Port() const { return IsRunning() ? m_impl->port : 0; }

std::string HttpServer::BaseUrl() const {
    if (!IsRunning()) {
        return {};
    }
    return "http://" + m_impl->host + ":" + std::to_string(m_impl->port) + "/";
}

}  // namespace velmora::httpd
