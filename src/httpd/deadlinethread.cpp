#include "httpd/deadlinethread.h"

#include <utility>

namespace velmora::httpd {

DeadlineThread::~DeadlineThread() { Stop(); }

void DeadlineThread::Start(Pass pass) {
    // Under the lock, which Run takes first: no pass, and so no Stop from within one, can come
    // before m_thread holds the thread that Stop joins.
    std::lock_guard lock(m_mutex);
    m_pass = std::move(pass);
    m_thread = std::thread([this] { Run(); });
}

void DeadlineThread::Wake() { m_wake.notify_all(); }

void DeadlineThread::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void DeadlineThread::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        const bool stopping = m_stopping;
        const Clock::time_point next = m_pass(lock, stopping);
        if (stopping) {
            return;
        }
        // A Stop that came while the pass had let go of the lock woke nobody: look again
        // rather than wait.
        if (m_stopping || next <= Clock::now()) {
            continue;
        }
        if (next == Clock::time_point::max()) {
            m_wake.wait(lock);
        } else {
            m_wake.wait_until(lock, next);
        }
    }
}

}  // namespace velmora::httpd
