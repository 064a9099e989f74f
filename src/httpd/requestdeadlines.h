#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace velmora::httpd {

// Closes connections that do not deliver a whole request head in time, counted from the
// moment they start waiting for one: when they open, and again after each reply while they
// are kept alive. The library's own time-out restarts with every byte received, so a client
// that drips one byte now and then would otherwise keep a connection forever.
//
// The socket is shut down, not closed: the library then sees the end of the stream on its
// next poll and closes the connection itself. The owner disarms a connection before the
// library closes its socket, so the descriptor is never one that was reused meanwhile.
class RequestDeadlines final {
public:
    // `limit` of zero turns the watch off: Arm then does nothing.
    explicit RequestDeadlines(std::chrono::milliseconds limit);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    // The connection with socket `fd` now waits for a request.
    void Arm(const void* connection, int fd);
    // Its request head has arrived, or it is about to be closed.
    void Disarm(const void* connection);
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Watch {
        int fd = -1;
        Clock::time_point deadline;
    };
    void Run();

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::unordered_map<const void*, Watch> m_watches;
    std::thread m_thread;  // last: started once the state above exists
};

}  // namespace velmora::httpd
