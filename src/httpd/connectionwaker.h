#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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
    using Clock = std::chrono::steady_clock;
    void Run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::pair<Clock::time_point, MHD_Connection*>> m_sleepers;
    std::thread m_thread;  // last: started once the state above exists
};

}  // namespace velmora::httpd
