#include "platform/httpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/urltext.h"

namespace velmora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The longest the transfer loop waits in curl_multi_poll before it looks at the cancel
// flag and the read time-out again; this bounds how late a cancel is noticed.
constexpr int kPollSliceMs = 50;

bool CurlReady() {
    // curl_global_init must run once before any other call and not concurrently with
    // itself; a function-local static gives exactly that.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Keeps the easy handle attached to the multi handle for the scope, so it is detached
// on every path before either is cleaned up.
class MultiAttachment final {
public:
    MultiAttachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy) {
        m_attached = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~MultiAttachment() {
        if (m_attached) {
            curl_multi_remove_handle(m_multi, m_easy);
        }
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool Attached() const { return m_attached; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached = false;
};

struct Transfer {
    CURL* easy = nullptr;
    bool statusChecked = false;
    bool statusFailed = false;  // a non-2xx status: only the start of the body is wanted
    std::string body;
    std::string errorBody;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    bool connected = false;
    Clock::time_point lastData = Clock::now();
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer->lastData = Clock::now();
    if (!transfer->statusChecked) {
        transfer->statusChecked = true;
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        transfer->statusFailed = status < 200 || status >= 300;
    }
    if (transfer->statusFailed) {
        // Only the start of an error page is read, where a service says why it refused;
        // the transfer ends once that is full, however large the page is.
        const std::size_t room = HttpResult::kMaxErrorBodyBytes - transfer->errorBody.size();
        try {
            transfer->errorBody.append(data, std::min(bytes, room));
        } catch (...) {
            return 0;
        }
        return bytes <= room ? bytes : 0;
    }
    // body.size() never exceeds maxBody, so the subtraction cannot wrap.
    if (bytes > transfer->maxBody - transfer->body.size()) {
        transfer->tooLarge = true;
        return 0;  // makes curl abort with CURLE_WRITE_ERROR
    }
    try {
        transfer->body.append(data, bytes);
    } catch (...) {
        return 0;
    }
    return bytes;
}

std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->lastData = Clock::now();
    return size * count;
}

// Runs once the connection is up and before the request goes out: the read time-out
// counts from here, the connect time-out governs until then.
int OnConnected(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->connected = true;
    transfer->lastData = Clock::now();
    return CURL_PREREQFUNC_OK;
}

HttpResult Failure(HttpError error, std::string detail, long status = 0) {
    HttpResult result;
    result.error = error;
    result.status = status;
    result.detail = std::move(detail);
    return result;
}

// The failure for a received non-2xx status, if there was one, with what arrived of its body.
std::optional<HttpResult> StatusFailure(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0 || (status >= 200 && status < 300)) {
        return std::nullopt;
    }
    HttpResult failure =
        status >= 300 && status < 400
            ? Failure(HttpError::Redirect, "redirect " + std::to_string(status) + " not followed", status)
            : Failure(HttpError::Status, "HTTP status " + std::to_string(status), status);
    failure.errorBody = std::move(transfer.errorBody);
    return failure;
}

HttpError MapCurlError(CURLcode code, const Transfer& transfer) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpError::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return transfer.connected ? HttpError::Timeout : HttpError::Connect;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::TooLarge;
        case CURLE_WRITE_ERROR:
            return transfer.tooLarge ? HttpError::TooLarge : HttpError::Transport;
        default:
            return HttpError::Transport;
    }
}

}  // namespace

void HttpClient::EasyDeleter::operator()(void* easy) const { curl_easy_cleanup(static_cast<CURL*>(easy)); }

void HttpClient::MultiDeleter::operator()(void* multi) const { curl_multi_cleanup(static_cast<CURLM*>(multi)); }

const char* HttpErrorName(HttpError error) {
    switch (error) {
        case HttpError::None:
            return "None";
        case HttpError::InvalidUrl:
            return "InvalidUrl";
        case HttpError::Connect:
            return "Connect";
        case HttpError::Timeout:
            return "Timeout";
        case HttpError::Redirect:
            return "Redirect";
        case HttpError::Status:
            return "Status";
        case HttpError::TooLarge:
            return "TooLarge";
        case HttpError::Cancelled:
            return "Cancelled";
        case HttpError::Transport:
            return "Transport";
    }
    return "Unknown";
}

// What one Get owns besides the client's handles: the transfer's state and its result.
class HttpClient::Exchange final {
public:
    Exchange(CURL* easy, CURLM* multi, const HttpClient& client) : m_easy(easy), m_multi(multi), m_client(client) {
        m_transfer.easy = easy;
        m_transfer.maxBody = client.m_maxBodyBytes;
    }

    HttpResult Run(const std::string& url) {
        if (!Configure(url)) {
            return Failure(HttpError::InvalidUrl, "curl refused the URL");
        }
        MultiAttachment attachment(m_multi, m_easy);
        if (!attachment.Attached()) {
            return Failure(HttpError::Transport, "curl_multi_add_handle failed");
        }
        CURLcode done = CURLE_OK;
        if (std::optional<HttpResult> early = Drive(done)) {
            return *early;
        }
        return Outcome(done);
    }

private:
    // Every option is set afresh: the handle was reset, which keeps its open connection.
    bool Configure(const std::string& url) {
        CURL* h = m_easy;
        // The URL goes to curl exactly as given; curl passes an already-encoded target
        // through unchanged, which the request signature depends on.
        if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK) {
            return false;
        }
        // curl would otherwise remove "." and ".." segments from the path.
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Connect directly, as the desktop client always has: a proxy taken from the
        // environment would make the same build behave differently per machine.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Velmora/1.0");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(0, m_client.m_connectTimeoutMs)));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_client.m_totalTimeoutMs));
        // Refuses up front a reply whose announced length is already over the cap.
        const auto announcedCap = std::min<std::uint64_t>(m_client.m_maxBodyBytes, INT64_MAX);
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(announcedCap));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_transfer);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &m_transfer);
        return true;
    }

    // Runs the transfer until curl reports it done (its result in `done`), or until this
    // loop ends it: a cancel, the read time-out, a failure of curl itself.
    std::optional<HttpResult> Drive(CURLcode& done) {
        const int readTimeoutMs = m_client.m_readTimeoutMs;
        const std::atomic<bool>* cancel = m_client.m_cancel;
        while (true) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(m_multi, &running);
            if (mc != CURLM_OK) {
                return Failure(HttpError::Transport, curl_multi_strerror(mc));
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
                    done = msg->data.result;
                    return std::nullopt;
                }
            }
            if (running == 0) {
                return Failure(HttpError::Transport, "transfer ended without a result");
            }
            if (cancel != nullptr && cancel->load()) {
                return Failure(HttpError::Cancelled, "cancelled");
            }
            int wait = kPollSliceMs;
            if (readTimeoutMs > 0 && m_transfer.connected) {
                const auto idle =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_transfer.lastData).count();
                if (idle >= readTimeoutMs) {
                    if (auto failure = StatusFailure(m_transfer)) {
                        return failure;
                    }
                    return Failure(HttpError::Timeout, "no data for " + std::to_string(readTimeoutMs) + " ms");
                }
                wait = static_cast<int>(std::min<long long>(wait, readTimeoutMs - idle + 1));
            }
            if (curl_multi_poll(m_multi, nullptr, 0, wait, nullptr) != CURLM_OK) {
                return Failure(HttpError::Transport, "curl_multi_poll failed");
            }
        }
    }

    HttpResult Outcome(CURLcode done) {
        // A failing status decides the outcome even when its body was cut off (on
        // purpose, in OnBody) or broke.
        if (auto failure = StatusFailure(m_transfer)) {
            return *failure;
        }
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        if (done != CURLE_OK) {
            return Failure(MapCurlError(done, m_transfer), curl_easy_strerror(done), status);
        }
        HttpResult result;
        result.status = status;
        result.body = std::move(m_transfer.body);
        result.detail = "HTTP status " + std::to_string(status);
        return result;
    }

    CURL* m_easy;
    CURLM* m_multi;
    const HttpClient& m_client;
    Transfer m_transfer;
};

HttpClient::HttpClient() { CurlReady(); }

HttpClient::~HttpClient() = default;

HttpResult HttpClient::Get(const std::string& url) {
    try {
        if (!IsWebAddress(url)) {
            return Failure(HttpError::InvalidUrl, "not an http or https URL");
        }
        if (m_cancel != nullptr && m_cancel->load()) {
            return Failure(HttpError::Cancelled, "cancelled before the request");
        }
        if (!CurlReady()) {
            return Failure(HttpError::Transport, "curl could not be initialised");
        }
        // The handles live as long as the client: the multi handle keeps the connection
        // of the last request open, so the next one to the same service skips the connect.
        if (!m_multi) {
            m_multi.reset(curl_multi_init());
        }
        auto* multi = static_cast<CURLM*>(m_multi.get());
        if (!m_easy) {
            m_easy.reset(curl_easy_init());
        } else {
            curl_easy_reset(m_easy.get());
        }
        if (!m_easy || !m_multi) {
            return Failure(HttpError::Transport, "curl handle allocation failed");
        }
        return Exchange(m_easy.get(), multi, *this).Run(url);
    } catch (const std::bad_alloc&) {
        return Failure(HttpError::Transport, "out of memory");
    } catch (...) {
        return Failure(HttpError::Transport, "unexpected failure");
    }
}

}  // namespace velmora::platform
