/*
 * Appends "phase nanoseconds" lines to a file named in the environment and opened once in the
 * constructor. MarkFirstExposure installs an application-wide event filter that marks the first
 * exposed window and then removes itself. The watcher holds a reference to its trace, so the
 * destructor drops the watcher before closing the descriptor.
 */
#include "ui/startuptrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <cstdlib>
#include <ctime>
#include <string>

namespace velmora::ui {

// Watches every object's events until a window reports that it is exposed, then marks it
// once and stops watching.
class StartupTrace::ExposureWatch final : public QObject {
public:
    explicit ExposureWatch(const StartupTrace& trace) : m_trace(trace) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ExposureWatch() override { Stop(); }
    ExposureWatch(const ExposureWatch&) = delete;
    ExposureWatch& operator=(const ExposureWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a window that reports itself exposed counts; an Expose event for a window going out
        // of view does not.
        if (event->type() == QEvent::Expose && watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed()) {
            m_trace.Mark("exposed");
            Stop();
        }
        // The event is never consumed, so the window still receives it.
        return false;
    }

private:
    void Stop() {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeEventFilter(this);
        }
    }

    const StartupTrace& m_trace;
};

StartupTrace::StartupTrace() {
    const char* path = std::getenv("VELMORA_STARTUP_TRACE");
    if (path != nullptr && *path != '\0') {
        // Without O_CREAT the file must already exist; if the open fails, m_fd stays -1 and every
        // Mark returns at once.
        m_fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    }
}

StartupTrace::~StartupTrace() {
    m_watch.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void StartupTrace::Mark(std::string_view phase) const {
    if (m_fd < 0) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    // One write per line, so a reader of a pipe never sees half of one.
    const std::string line = std::string(phase) + ' ' + std::to_string(ns) + '\n';
    [[maybe_unused]] const ssize_t written = ::write(m_fd, line.data(), line.size());
}

void StartupTrace::MarkFirstExposure() {
    if (Enabled() && !m_watch) {
        m_watch = std::make_unique<ExposureWatch>(*this);
    }
}

}  // namespace velmora::ui
