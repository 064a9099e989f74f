/*
 * Ask registers a fresh Pending record in the shared State, queues the box to the window's thread
 * and then blocks on that record until the queued call marks it answered or Refuse marks it
 * refused. Refuse sets a flag on State that stays set, and it wakes the record that is waiting
 * now. The queued call holds State only weakly, so it can still answer its own record after this
 * object is gone.
 */
#include "shell/mainthreadquestion.h"

#include <QObject>
#include <condition_variable>
#include <mutex>

#include "ui/skinmessage.h"

namespace velmora::shell {

namespace {

// One question. Once it is registered the worker waits on this record alone.
struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;  // the box was answered, with `yes`
    bool yes = false;
    bool refused = false;  // the window started closing first: the answer is No
};

}  // namespace

struct MainThreadQuestion::State {
    std::mutex mutex;
    bool refused = false;
    std::shared_ptr<Pending> pending;  // the question waiting now, if any
};

MainThreadQuestion::MainThreadQuestion(QObject& window) : m_window(window), m_state(std::make_shared<State>()) {}

MainThreadQuestion::~MainThreadQuestion() { Refuse(); }

bool MainThreadQuestion::Ask(const QString& text, const QString& title) {
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(m_state->mutex);
        // This check and the registration below are made under the lock that Refuse takes. A
        // question either sees the flag here or is registered in time for Refuse to wake it.
        if (m_state->refused) {
            return false;
        }
        m_state->pending = pending;
    }
    QMetaObject::invokeMethod(
        &m_window,
        [state = std::weak_ptr<State>(m_state), pending, text, title] {
            const bool yes = ui::SkinMessage::AskYesNo(text, title);
            if (const std::shared_ptr<State> still = state.lock()) {
                std::lock_guard lock(still->mutex);
                // A later question may have replaced the record by now, so only this call's own
                // record is cleared.
                if (still->pending == pending) {
                    still->pending.reset();
                }
            }
            std::lock_guard lock(pending->mutex);
            pending->done = true;
            pending->yes = yes;
            pending->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    pending->answered.wait(lock, [&] { return pending->done || pending->refused; });
    return pending->done && pending->yes;
}

void MainThreadQuestion::Refuse() {
    std::lock_guard lock(m_state->mutex);
    m_state->refused = true;
    if (m_state->pending) {
        std::lock_guard pendingLock(m_state->pending->mutex);
        m_state->pending->refused = true;
        m_state->pending->answered.notify_all();
    }
}

}  // namespace velmora::shell
