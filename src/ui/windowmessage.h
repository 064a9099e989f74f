#pragma once

#include <QEvent>

class QObject;

namespace velmora::ui {

// How workers post their window messages to the main window. Each message is a Qt event
// whose type number is the message number, so the window dispatches on the same numbers the
// workers were designed around; the numbers live with their senders (update/updatehost.h,
// shell/searchworker.h), and all of them lie in Qt's user event range.

class WindowMessageEvent final : public QEvent {
public:
    explicit WindowMessageEvent(int number) : QEvent(static_cast<QEvent::Type>(number)) {}
    int Number() const { return static_cast<int>(type()); }
};

// Posts message `number` to `window` from any thread. Qt delivers posted events on the
// window's thread in posting order, and an event still queued when the window is destroyed
// is dropped with it.
void PostWindowMessage(QObject* window, int number);

}  // namespace velmora::ui
