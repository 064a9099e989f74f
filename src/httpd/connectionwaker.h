#pragma once

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "httpd/deadlinethread.h"

struct MHD_Connection;

namespace velmora::httpd {

// Replies that wait (a deferred reply, a paused body) must not hold a pool thread: each pool
// thread runs the event loop of many connections. A waiting connection is suspended
// instead, and this one timer thread resumes it when its time is up, or at once on Stop.
class ConnectionWaker final {
public:
    ConnectionWaker();
    ~ConnectionWaker();
    ConnectionWaker(const ConnectionWaker&) = delete;
    ConnectionWaker& operator=(const ConnectionWaker&) = delete;

    // Suspends `connection` (from one of its own callbacks) until `duration` has passed.
    // False when stopping, in which case nothing was suspended.
    bool Sleep(MHD_Connection* connection, std::chrono::milliseconds duration);
    bool Stopping() const;

    // Resumes every sleeping connection and joins the thread: the library must not be
    // stopped while any connection is suspended.
    void Stop();

private:
    using Clock = DeadlineThread::Clock;
    // The timer's pass: resumes the connections whose time is up, every one when stopping.
    Clock::time_point ResumeDue(std::unique_lock<std::mutex>& lock, bool stopping);

    mutable std::mutex m_mutex;
    std::vector<std::pair<Clock::time_point, MHD_Connection*>> m_sleepers;
    DeadlineThread m_timer{m_mutex};  // last: started once the state above exists
};

}  // namespace velmora::httpd
