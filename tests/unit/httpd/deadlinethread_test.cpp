#include "httpd/deadlinethread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::httpd {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineThread::Clock;

// Bounds every wait of these tests; none is expected to come near it.
constexpr auto kPatience = 20s;

// What the passes saw, written under the owner's mutex as the thread runs them.
struct PassLog {
    std::condition_variable changed;
    std::vector<bool> stopping;  // one entry per pass
};

TEST(DeadlineThread, PassesRunAtTheirTimeOnAWakeAndOnceMoreWhenStopping) {
    std::mutex mutex;
    PassLog log;
    Clock::time_point next = Clock::time_point::max();
    DeadlineThread timer(mutex);
    timer.Start([&](std::unique_lock<std::mutex>&, bool stopping) {
        log.stopping.push_back(stopping);
        log.changed.notify_all();
        return std::exchange(next, Clock::time_point::max());
    });
    const auto passes = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return log.changed.wait_for(lock, kPatience, [&] { return log.stopping.size() >= count; });
    };
    ASSERT_TRUE(passes(1)) << "the first pass runs at the start";

    // Nothing is due: only a Wake brings the next pass.
    {
        std::lock_guard lock(mutex);
        next = Clock::now() + 10ms;
    }
    timer.Wake();
    ASSERT_TRUE(passes(2)) << "a Wake runs a pass";
    // That pass asked to run again in 10 ms, and nothing else wakes the thread.
    ASSERT_TRUE(passes(3)) << "a pass runs when the time it asked for comes";

    timer.Stop();
    std::lock_guard lock(mutex);
    ASSERT_EQ(log.stopping.size(), 4u);
    EXPECT_EQ(log.stopping, (std::vector<bool>{false, false, false, true}));
}

TEST(DeadlineThread, AStopWhileThePassHasLetGoOfTheLockIsNotMissed) {
    // The pass lets go of the lock, and Stop comes in between: its wake-up finds nobody
    // waiting. The thread must still run its last pass and end, though the pass asks to wait
    // for a Wake that never comes.
    std::mutex mutex;
    std::vector<bool> stopping;
    std::future<void> stopped;
    DeadlineThread timer(mutex);
    timer.Start([&](std::unique_lock<std::mutex>& lock, bool last) {
        stopping.push_back(last);
        if (stopping.size() == 1) {
            // Stop sets its flag under the lock, so only once the pass has let go of it.
            stopped = std::async(std::launch::async, [&timer] { timer.Stop(); });
            lock.unlock();
            const auto giveUp = Clock::now() + kPatience;
            for (lock.lock(); !timer.StoppingLocked() && Clock::now() < giveUp; lock.lock()) {
                lock.unlock();
                std::this_thread::sleep_for(1ms);
            }
        }
        return Clock::time_point::max();
    });
    // Stop has begun once the first pass's future exists; wait for it outside the lock.
    const auto giveUp = Clock::now() + kPatience;
    for (std::unique_lock lock(mutex); !stopped.valid() && Clock::now() < giveUp; lock.lock()) {
        lock.unlock();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(stopped.valid());
    ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready) << "the thread never ended";
    EXPECT_EQ(stopping, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace velmora::httpd
