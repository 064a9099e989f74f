#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>

#include "httpd/deadlinethread.h"

namespace velmora::httpd {

// Watches the connections that wait for a request: from the moment they open, and again
// after each reply while they are kept alive, until their whole request has arrived.
//
// - Each must deliver its request within the limit, however steadily it drips bytes: the
//   library's own time-out restarts with every byte received, so a client that sends one
//   byte now and then would otherwise keep a connection forever.
// - When more than `crowded` connections are open, each newly opened connection closes the
//   one that has waited longest. Peers from many addresses, each
//   under its own limit, can together fill every connection slot with requests that never
//   come; the library then stops accepting, and an honest client waits behind them for a
//   slot. Honest clients send their request at once, so the longest waiter is the one to
//   give up, and the server keeps taking new connections.
//
// A connection is closed by shutting its socket down: the library then sees the end of the
// stream on its next poll and closes the connection itself. The owner reports a connection
// closed before the library closes its socket, so the descriptor is never one that was
// reused meanwhile.
class RequestDeadlines final {
public:
    // `limit` of zero turns the deadline off, `crowded` of zero the shedding.
    RequestDeadlines(std::chrono::milliseconds limit, std::size_t crowded);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // The connection with socket `fd` has opened and waits for its first request.
    void Opened(const void* connection, int fd);
    // It has sent a reply and waits for its next request.
    void Arm(const void* connection, int fd);
    // Its whole request has arrived.
    void Disarm(const void* connection);
    // It is about to be closed.
    void Closed(const void* connection);
    void Stop();

private:
    using Clock = DeadlineThread::Clock;
    struct Watch {
        const void* connection = nullptr;
        int fd = -1;
        Clock::time_point deadline;
    };
    using Waiting = std::list<Watch>;

    // Both under the mutex. Arm puts the connection last: every deadline is its arming time
    // plus the one limit, so the list stays ordered by deadline and by time waited.
    void ArmLocked(const void* connection, int fd);
    void DisarmLocked(const void* connection);
    // Shuts down the socket of the connection that has waited longest.
    void ShedLocked();
    // The timer's pass: sheds every connection past its deadline.
    Clock::time_point ShedOverdue(bool stopping);

    const std::chrono::milliseconds m_limit;
    const std::size_t m_crowded;
    std::mutex m_mutex;
    std::size_t m_open = 0;
    Waiting m_waiting;  // longest waiting first
    std::unordered_map<const void*, Waiting::iterator> m_watchOf;
    DeadlineThread m_timer{m_mutex};  // last: started once the state above exists
};

}  // namespace velmora::httpd
