#include "httpd/requestdeadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace velmora::httpd {
namespace {

// Deadlines are checked in steps of at least this much, so a thousand connections that
// opened a moment apart cost a few wake-ups rather than a thousand.
constexpr std::chrono::milliseconds kGranularity{100};

}  // namespace

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit) : m_limit(limit) {
    if (m_limit.count() > 0) {
        m_thread = std::thread([this] { Run(); });
    }
}

RequestDeadlines::~RequestDeadlines() { Stop(); }

void RequestDeadlines::Arm(const void* connection, int fd) {
    if (m_limit.count() <= 0 || fd < 0) {
        return;
    }
    bool wasIdle = false;
    try {
        std::lock_guard lock(m_mutex);
        wasIdle = m_watches.empty();
        m_watches[connection] = Watch{fd, Clock::now() + m_limit};
    } catch (...) {
        // Without memory for the watch the connection keeps only the library's time-out.
        return;
    }
    // Every limit is the same, so a new deadline is never earlier than the ones the
    // thread already waits for; it needs waking only when it waits for none.
    if (wasIdle) {
        m_wake.notify_one();
    }
}

void RequestDeadlines::Disarm(const void* connection) {
    if (m_limit.count() <= 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_watches.erase(connection);
}

void RequestDeadlines::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void RequestDeadlines::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->second.deadline <= now) {
                // Under the lock: Disarm, which runs before the library closes the socket,
                // cannot slip in between, so the descriptor is still this connection's.
                ::shutdown(it->second.fd, SHUT_RDWR);
                it = m_watches.erase(it);
            } else {
                next = std::min(next, it->second.deadline);
                ++it;
            }
        }
        if (next == Clock::time_point::max()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, std::max(next, now + kGranularity));
        }
    }
}

}  // namespace velmora::httpd
