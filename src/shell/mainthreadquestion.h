#pragma once

#include <QString>
#include <memory>

class QObject;

namespace velmora::shell {

// A yes/no question that a worker thread puts to the user and waits for: the box is shown on
// the main thread, and the worker blocks until it is answered. Once Refuse has run (the
// window is closing), every waiting and every later question is answered No at once, so a
// worker never waits for a window that is going away; the window's destruction in turn waits
// for the worker.
class MainThreadQuestion final {
public:
    // The question is shown as a call queued to `window`: it passes the window's event filters
    // and is dropped, unshown, if the window goes first.
    explicit MainThreadQuestion(QObject& window);
    ~MainThreadQuestion();
    MainThreadQuestion(const MainThreadQuestion&) = delete;
    MainThreadQuestion& operator=(const MainThreadQuestion&) = delete;

    // From a worker thread: shows the question on the main thread and waits; true for Yes.
    bool Ask(const QString& text, const QString& title);
    // From the main thread: No to the question waiting now and to every later one.
    void Refuse();

private:
    struct State;

    QObject& m_window;
    // Shared with the queued call, which may run (in the box's own event loop) after this
    // object has gone.
    std::shared_ptr<State> m_state;
};

}  // namespace velmora::shell
