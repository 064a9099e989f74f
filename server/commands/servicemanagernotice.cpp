/*
 * Sends a service-manager notice as one datagram over a unix socket. The socket address is checked
 * and copied into a sockaddr_un, with an abstract name marked by a leading zero byte. A fresh
 * datagram socket sends the notice, and the Socket wrapper closes it on every return. Each failure
 * comes back as a reason string; success and an absent address both give nullopt.
 */
#include "commands/servicemanagernotice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace velmora::server {

namespace {

// A socket closed with its owner, on every way out.
class Socket final {
public:
    // Takes ownership of the descriptor, which may be negative when ::socket failed; the
    // destructor then closes nothing.
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Reads errno at the call, so it must run straight after the failing system call.
std::string Reason(std::string_view doing) { return std::string(doing) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> NotifyServiceManager(const char* socketAddress, std::string_view notice) {
    if (socketAddress == nullptr) return std::nullopt;
    const std::string_view name(socketAddress);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // For example, "/run/notify" or "@notify" is accepted, while "run/notify" or an empty value is
    // rejected.
    if (name.empty() || (name.front() != '/' && name.front() != '@')) {
        return "NOTIFY_SOCKET is neither an absolute path nor an abstract name: " + std::string(name);
    }
    // A path needs room for its terminating zero; an abstract name has none, its length is
    // given by the address length alone.
    if (name.size() + (name.front() == '/' ? 1 : 0) > sizeof address.sun_path) {
        return "NOTIFY_SOCKET is too long for a unix socket address";
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    // Replaces the '@' with the zero byte that marks an abstract name; address{} has already
    // zeroed the rest of sun_path.
    if (name.front() == '@') address.sun_path[0] = '\0';
    // Counts only the name's bytes, so "@abc" gives the offset plus 4 and no trailing zero is
    // counted.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());

    const Socket socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0) return Reason("cannot open a socket to the service manager");
    const ssize_t sent = ::sendto(socket.Fd(), notice.data(), notice.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    if (sent < 0) return Reason("cannot notify the service manager at " + std::string(name));
    // A short count means the notice did not go out as one whole datagram.
    if (static_cast<std::size_t>(sent) != notice.size()) return "the service manager took part of the notice";
    return std::nullopt;
}

std::optional<std::string> NotifyServiceManager(std::string_view notice) {
    return NotifyServiceManager(std::getenv("NOTIFY_SOCKET"), notice);
}

}  // namespace velmora::server
