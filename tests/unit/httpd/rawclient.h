#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::httpd::testing {

// A plain socket to a server on 127.0.0.1, so requests go on the wire byte for byte. With
// `from`, the socket is bound to that loopback address first, so the server sees another
// peer address (all of 127.0.0.0/8 is loopback on Linux).
class RawClient final {
public:
    explicit RawClient(std::uint16_t port, const char* from = nullptr) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        if (m_fd < 0) {
            return;
        }
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                return;
            }
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    bool Send(std::string_view bytes) {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Everything the server sends until it closes, or until `limit` passes.
    std::string ReadAll(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string out;
        ReadUntilClosed(limit, &out);
        return out;
    }

    // True when the server has closed the connection (or reset it) within `limit`.
    bool ClosedWithin(std::chrono::milliseconds limit) { return ReadUntilClosed(limit, nullptr); }

private:
    // Reads until the server closes or resets the connection (true) or `limit` passes
    // (false), keeping what arrives in `out` when one is given.
    bool ReadUntilClosed(std::chrono::milliseconds limit, std::string* out) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return true;
            }
            if (out != nullptr) {
                out->append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    int m_fd;
    bool m_connected = false;
};

}  // namespace velmora::httpd::testing
