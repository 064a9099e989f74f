#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace velmora::server::testing {

// Stands in for systemd's notification socket: a unix datagram socket bound at `path` (a
// file path, or "@name" for the abstract namespace), as NOTIFY_SOCKET would name it.
class FakeNotifySocket final {
public:
    explicit FakeNotifySocket(std::string address) : m_address(std::move(address)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        if (m_fd < 0 || m_address.size() >= sizeof where.sun_path) return;
        std::memcpy(where.sun_path, m_address.data(), m_address.size());
        if (m_address.front() == '@') where.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size());
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&where), length) == 0;
    }
    ~FakeNotifySocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FakeNotifySocket(const FakeNotifySocket&) = delete;
    FakeNotifySocket& operator=(const FakeNotifySocket&) = delete;

    bool Bound() const { return m_bound; }
    const std::string& Address() const { return m_address; }

    // The next datagram, or nullopt when none came within `limit`.
    std::optional<std::string> Receive(std::chrono::milliseconds limit) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }

private:
    std::string m_address;
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace velmora::server::testing
