#include "httpd/connectionwaker.h"

#include <microhttpd.h>

#include <algorithm>

namespace velmora::httpd {

ConnectionWaker::ConnectionWaker() : m_thread([this] { Run(); }) {}

ConnectionWaker::~ConnectionWaker() { Stop(); }

bool ConnectionWaker::Stopping() const {
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

bool ConnectionWaker::Sleep(MHD_Connection* connection, std::chrono::milliseconds duration) {
    if (Stopping()) {
        return false;
    }
    MHD_suspend_connection(connection);
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_sleepers.emplace_back(Clock::now() + duration, connection);
            m_wake.notify_all();
            return true;
        }
    }
    // Stop began in between and will not see this connection: wake it here, and its next
    // callback sees the stop.
    MHD_resume_connection(connection);
    return true;
}

void ConnectionWaker::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ConnectionWaker::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        std::vector<MHD_Connection*> due;
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto it = m_sleepers.begin(); it != m_sleepers.end();) {
            if (m_stopping || it->first <= now) {
                due.push_back(it->second);
                it = m_sleepers.erase(it);
            } else {
                next = std::min(next, it->first);
                ++it;
            }
        }
        if (!due.empty()) {
            // The library takes its own locks in resume; never call it under ours.
            lock.unlock();
            for (MHD_Connection* connection : due) {
                MHD_resume_connection(connection);
            }
            lock.lock();
            continue;
        }
        if (m_stopping) {
            return;
        }
        if (next == Clock::time_point::max()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, next);
        }
    }
}

}  // namespace velmora::httpd
