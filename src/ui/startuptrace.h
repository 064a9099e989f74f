#pragma once

#include <QObject>
#include <memory>
#include <string_view>

namespace velmora::ui {

// Marks the program's start-up phases with monotonic timestamps, for the start-up benchmark
// that launches the program as a user does and names where the wait goes. Off unless the
// environment variable VELMORA_STARTUP_TRACE names a file (a pipe's /dev/fd/N will do): then
// each Mark appends "<phase> <nanoseconds>\n", the clock being CLOCK_MONOTONIC, which the
// launching process reads too, and "exposed" follows once the first window is on screen.
// A trace file that cannot be opened is no reason to fail the start: the trace stays off.
class StartupTrace final {
public:
    // Reads the environment; mark "main" first thing in main().
    StartupTrace();
    ~StartupTrace();
    StartupTrace(const StartupTrace&) = delete;
    StartupTrace& operator=(const StartupTrace&) = delete;

    bool Enabled() const { return m_fd >= 0; }
    // `phase` is one word: the reader splits each line at its space.
    void Mark(std::string_view phase) const;
    // Marks "exposed" at the first window exposure from now on. Needs the application object;
    // call before the window is shown, since a platform may expose it within show().
    void MarkFirstExposure();

private:
    class ExposureWatch;
    int m_fd = -1;
    std::unique_ptr<QObject> m_watch;
};

}  // namespace velmora::ui
