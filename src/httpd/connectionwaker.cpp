#include "httpd/connectionwaker.h"

#include <microhttpd.h>

#include <algorithm>

namespace velmora::httpd {

ConnectionWaker::ConnectionWaker() {
    m_timer.Start([this](std::unique_lock<std::mutex>& lock, bool stopping) { return ResumeDue(lock, stopping); });
}

ConnectionWaker::~ConnectionWaker() { Stop(); }

bool ConnectionWaker::Stopping() const {
    std::lock_guard lock(m_mutex);
    return m_timer.StoppingLocked();
}

bool ConnectionWaker::Sleep(MHD_Connection* connection, std::chrono::milliseconds duration) {
    if (Stopping()) {
        return false;
    }
    MHD_suspend_connection(connection);
    {
        std::lock_guard lock(m_mutex);
        if (!m_timer.StoppingLocked()) {
            m_sleepers.emplace_back(Clock::now() + duration, connection);
            m_timer.Wake();
            return true;
        }
    }
    // Stop began in between and will not see this connection: wake it here, and its next
    // callback sees the stop.
    MHD_resume_connection(connection);
    return true;
}

void ConnectionWaker::Stop() { m_timer.Stop(); }

ConnectionWaker::Clock::time_point ConnectionWaker::ResumeDue(std::unique_lock<std::mutex>& lock, bool stopping) {
    std::vector<MHD_Connection*> due;
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
        if (stopping || it->first <= now) {
            due.push_back(it->second);
            it = m_sleepers.erase(it);
        } else {
            next = std::min(next, it->first);
            ++it;
        }
    }
    if (due.empty()) {
        return next;
    }
    // The library takes its own locks in resume; never call it under ours.
    lock.unlock();
    for (MHD_Connection* connection : due) {
        MHD_resume_connection(connection);
    }
    lock.lock();
    // Connections that went to sleep meanwhile are looked at at once.
    return Clock::now();
}

}  // namespace velmora::httpd
