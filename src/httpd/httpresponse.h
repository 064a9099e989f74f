#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::httpd {

struct HttpResponse;

// What a streamed body's reader hands back for one call.
struct HttpChunk {
    enum class Kind {
        Data,   // `bytes` bytes were written to the buffer
        End,    // the body is complete
        Fail,   // the body cannot be completed: the connection is closed
        Pause,  // nothing yet: call again at the same offset after `pause`
    };
    Kind kind = Kind::End;
    std::size_t bytes = 0;
    std::chrono::milliseconds pause{0};

    static HttpChunk Data(std::size_t n) { return {Kind::Data, n, {}}; }
    static HttpChunk End() { return {Kind::End, 0, {}}; }
    static HttpChunk Fail() { return {Kind::Fail, 0, {}}; }
    static HttpChunk Pause(std::chrono::milliseconds wait) { return {Kind::Pause, 0, wait}; }
};

// Fills up to `capacity` bytes of the body from `offset` on. Called from the server's pool
// threads, one call at a time per request; it must not block: a reader that has nothing yet
// answers Pause, which holds no thread while it waits.
using HttpBodyReader = std::function<HttpChunk(std::uint64_t offset, char* buffer, std::size_t capacity)>;

// A body produced while it is sent. `open` is called once per request that sends it, so a
// response may be copied and served many times, each with a reader of its own.
struct HttpStreamBody {
    std::uint64_t size = 0;  // the announced Content-Length
    std::function<HttpBodyReader()> open;
};

// An open regular file sent as the body; the server reads it while sending, so a large
// file never sits in memory. Shared by every copy of a response, closed with the last.
class HttpFileBody final {
public:
    // Opens `path` for reading; null when it is not a readable regular file (a link is
    // not followed).
    static std::shared_ptr<const HttpFileBody> Open(const std::filesystem::path& path);
    ~HttpFileBody();
    HttpFileBody(const HttpFileBody&) = delete;
    HttpFileBody& operator=(const HttpFileBody&) = delete;

    int Descriptor() const { return m_fd; }
    std::uint64_t Size() const { return m_size; }

private:
    HttpFileBody(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    std::uint64_t m_size;
};

// A reply that is not ready yet: the server holds the connection for `wait` without holding
// a thread, then calls `reply` on a pool thread and sends what it returns. A stop of the
// server closes the connection instead.
struct HttpDeferral {
    std::chrono::milliseconds wait{0};
    std::function<HttpResponse()> reply;
};

// One reply. The body comes from exactly one place: `file` when set, else `stream` when it
// has an `open`, else `body`.
struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<const HttpFileBody> file;
    HttpStreamBody stream;
    std::shared_ptr<const HttpDeferral> deferral;  // when set, everything else is ignored

    // The file at `path` as the body; nullopt when it cannot be opened as a regular file.
    static std::optional<HttpResponse> FromFile(const std::filesystem::path& path, std::string contentType);
    // `reply` sent after `wait` (see HttpDeferral).
    static HttpResponse Deferred(std::chrono::milliseconds wait, std::function<HttpResponse()> reply);
};

}  // namespace velmora::httpd
