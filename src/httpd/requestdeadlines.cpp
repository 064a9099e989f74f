#include "httpd/requestdeadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace velmora::httpd {
namespace {

// Deadlines are checked in steps of at least this much, so a thousand connections that
// opened a moment apart cost a few wake-ups rather than a thousand.
constexpr std::chrono::milliseconds kGranularity{100};

}  // namespace

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit, std::size_t crowded)
    : m_limit(limit), m_crowded(crowded) {
    if (m_limit.count() > 0) {
        m_timer.Start([this](std::unique_lock<std::mutex>&, bool stopping) { return ShedOverdue(stopping); });
    }
}

RequestDeadlines::~RequestDeadlines() { Stop(); }

void RequestDeadlines::Opened(const void* connection, int fd) {
    bool wasIdle = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_open;
        if (m_crowded != 0 && m_open > m_crowded) {
            ShedLocked();
        }
        wasIdle = m_waiting.empty();
        ArmLocked(connection, fd);
    }
    if (wasIdle) {
        m_timer.Wake();
    }
}

void RequestDeadlines::Arm(const void* connection, int fd) {
    bool wasIdle = false;
    {
        std::lock_guard lock(m_mutex);
        wasIdle = m_waiting.empty();
        ArmLocked(connection, fd);
    }
    // Every limit is the same, so a new deadline is never earlier than the ones the
    // thread already waits for; it needs waking only when it waits for none.
    if (wasIdle) {
        m_timer.Wake();
    }
}

void RequestDeadlines::Disarm(const void* connection) {
    std::lock_guard lock(m_mutex);
    DisarmLocked(connection);
}

void RequestDeadlines::Closed(const void* connection) {
    std::lock_guard lock(m_mutex);
    DisarmLocked(connection);
    if (m_open > 0) {
        --m_open;
    }
}

void RequestDeadlines::Stop() { m_timer.Stop(); }

void RequestDeadlines::ArmLocked(const void* connection, int fd) {
    if (fd < 0 || (m_limit.count() <= 0 && m_crowded == 0)) {
        return;
    }
    DisarmLocked(connection);
    try {
        m_waiting.push_back(Watch{connection, fd, Clock::now() + m_limit});
        try {
            m_watchOf.emplace(connection, std::prev(m_waiting.end()));
        } catch (...) {
            m_waiting.pop_back();
            throw;
        }
    } catch (...) {
        // Without memory for the watch the connection keeps only the library's time-out.
    }
}

void RequestDeadlines::DisarmLocked(const void* connection) {
    const auto found = m_watchOf.find(connection);
    if (found == m_watchOf.end()) {
        return;
    }
    m_waiting.erase(found->second);
    m_watchOf.erase(found);
}

void RequestDeadlines::ShedLocked() {
    if (m_waiting.empty()) {
        return;
    }
    // Under the lock: Closed, which runs before the library closes the socket, cannot slip
    // in between, so the descriptor is still this connection's.
    const Watch& oldest = m_waiting.front();
    ::shutdown(oldest.fd, SHUT_RDWR);
    m_watchOf.erase(oldest.connection);
    m_waiting.pop_front();
}

RequestDeadlines::Clock::time_point RequestDeadlines::ShedOverdue(bool stopping) {
    if (stopping) {
        return Clock::time_point::max();
    }
    const auto now = Clock::now();
    while (!m_waiting.empty() && m_waiting.front().deadline <= now) {
        ShedLocked();
    }
    if (m_waiting.empty()) {
        return Clock::time_point::max();
    }
    return std::max(m_waiting.front().deadline, now + kGranularity);
}

}  // namespace velmora::httpd
