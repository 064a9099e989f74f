#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace velmora::platform {

// What went wrong with a GET. `None` means a 2xx reply whose whole body arrived.
enum class HttpError {
    None,
    InvalidUrl,  // not an absolute http(s) URL, or curl refused it
    Connect,     // no connection (refused, unreachable, connect time-out)
    Timeout,     // no data for longer than the read time-out
    Redirect,    // a 3xx reply: redirects are never followed
    Status,      // any other non-2xx reply
    TooLarge,    // the body exceeded the size cap
    Cancelled,   // the cancel flag was raised during the transfer
    Transport,   // the connection broke, or any other transfer failure
};

const char* HttpErrorName(HttpError error);

struct HttpResult {
    // How much of a failing reply's body is kept: enough for a service's short statement of
    // why it refused, never a whole error page.
    static constexpr std::size_t kMaxErrorBodyBytes = 4096;

    HttpError error = HttpError::None;
    long status = 0;        // the HTTP status when one was received, else 0
    std::string body;       // the reply body; empty unless error == None
    std::string errorBody;  // for Status and Redirect, the start of the reply's body (at most
                            // kMaxErrorBodyBytes, cut off there); else empty
    std::string detail;     // a short human-readable reason for logs and the CLI

    bool ok() const { return error == HttpError::None; }
};

// A blocking HTTP GET client over libcurl. One instance is used by one thread at a time.
// The read time-out means "no bytes received for N ms", not a limit on the whole transfer,
// so a slow but steady reply is not cut off by it. The total time-out is that limit: a peer
// that sends one byte just before every read time-out would otherwise hold a request for
// as long as it likes, so every client gets one unless it sets a larger bound itself.
// A client keeps its connection between requests: the next request to the same host and
// port goes out on it without a new connect (a connection the server has closed meanwhile
// is noticed and replaced).
class HttpClient final {
public:
    static constexpr int kDefaultConnectTimeoutMs = 10000;
    // A silent peer is given up on after this long unless the owner sets its own value.
    static constexpr int kDefaultReadTimeoutMs = 30000;
    // Long enough for any honest reply under the size cap over a slow link.
    static constexpr int kDefaultTotalTimeoutMs = 60000;
    static constexpr std::size_t kDefaultMaxBodyBytes = 8u * 1024u * 1024u;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // 0 or less: no read time-out of its own; the total time-out still ends the request.
    void SetReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }
    int ReadTimeoutMs() const { return m_readTimeoutMs; }
    void SetConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    int ConnectTimeoutMs() const { return m_connectTimeoutMs; }
    // A limit on the whole exchange, connect included, however steadily the bytes arrive;
    // values of 0 or less keep the default rather than removing the limit.
    void SetTotalTimeoutMs(int ms) { m_totalTimeoutMs = ms > 0 ? ms : kDefaultTotalTimeoutMs; }
    int TotalTimeoutMs() const { return m_totalTimeoutMs; }
    void SetMaxBodyBytes(std::size_t bytes) { m_maxBodyBytes = bytes; }
    std::size_t MaxBodyBytes() const { return m_maxBodyBytes; }

    // A flag that another thread may raise to abort a transfer in progress; the client
    // notices it within 100 ms. Not owned; must outlive every Get on this client.
    void SetCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

    // GETs exactly `url` (sent as given, no re-encoding). Never throws.
    HttpResult Get(const std::string& url);

private:
    class Exchange;
    struct EasyDeleter {
        void operator()(void* easy) const;
    };
    struct MultiDeleter {
        void operator()(void* multi) const;
    };

    int m_readTimeoutMs = kDefaultReadTimeoutMs;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    int m_totalTimeoutMs = kDefaultTotalTimeoutMs;
    std::size_t m_maxBodyBytes = kDefaultMaxBodyBytes;
    const std::atomic<bool>* m_cancel = nullptr;
    std::unique_ptr<void, MultiDeleter> m_multi;  // before the easy handle: destroyed after it
    std::unique_ptr<void, EasyDeleter> m_easy;
};

}  // namespace velmora::platform
