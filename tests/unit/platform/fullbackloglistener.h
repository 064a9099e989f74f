#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace velmora::platform {

// A socket that listens but never accepts, with its one-entry queue already taken, so
// that the kernel drops further SYNs and a connect hangs.
class FullBacklogListener final {
public:
    FullBacklogListener() : m_listener(socket(AF_INET, SOCK_STREAM, 0)), m_filler(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (m_listener < 0 || m_filler < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listener, 0) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
            connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            return;
        }
        m_port = ntohs(addr.sin_port);
    }
    ~FullBacklogListener() {
        for (int fd : {m_filler, m_listener}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    std::uint16_t Port() const { return m_port; }

private:
    int m_listener;
    int m_filler;
    std::uint16_t m_port = 0;
};

}  // namespace velmora::platform
