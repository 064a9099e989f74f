#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::httpd {

// The timer thread of an object that keeps deadlines (connections to resume, requests that
// are late): it sleeps until the earliest deadline is due or its owner wakes it, runs the
// owner's pass over the deadlines, and is stopped and joined before the owner's state goes.
// The owner's mutex guards the deadlines: the thread holds it while a pass runs and waits on
// it in between, so a deadline added under it is seen by the next pass.
class DeadlineThread final {
public:
    using Clock = std::chrono::steady_clock;
    // Runs under the owner's lock. It may let go of the lock to call out, and then holds it
    // again when it returns. `stopping`: this is the last pass. Returns when the next pass is
    // due: a time already past runs it at once (so a pass that let go of the lock returns
    // Clock::now() to see what changed meanwhile), Clock::time_point::max() waits for a Wake.
    using Pass = std::function<Clock::time_point(std::unique_lock<std::mutex>& lock, bool stopping)>;

    explicit DeadlineThread(std::mutex& mutex) : m_mutex(mutex) {}
    ~DeadlineThread();
    DeadlineThread(const DeadlineThread&) = delete;
    DeadlineThread& operator=(const DeadlineThread&) = delete;

    // Starts the thread; once, after the state the pass reads exists.
    void Start(Pass pass);
    // A deadline was added that may be earlier than the one the thread waits for.
    void Wake();
    // Whether Stop has begun; under the owner's lock.
    bool StoppingLocked() const { return m_stopping; }
    // Runs the last pass and joins the thread. Not under the owner's lock: the pass takes it.
    void Stop();

private:
    void Run();

    std::mutex& m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;  // under m_mutex
    Pass m_pass;
    std::thread m_thread;
};

}  // namespace velmora::httpd
