#pragma once

#include <thread>

namespace velmora::update {

class TMyUpdate;

// The update worker: runs its updater's RunUpdate on a thread of its own from the moment it
// is made. It does not free itself when done; its updater owns it, raises the cancel flag
// and then destroys it, which waits for the run to end, so the worker never outlives the
// updater, its HTTP client or the window it posts to.
class TMyThread final {
public:
    explicit TMyThread(TMyUpdate* update);
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

private:
    TMyUpdate* m_update;
    std::thread m_thread;  // last: starts once m_update is set
};

}  // namespace velmora::update
