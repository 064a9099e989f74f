#pragma once

#include <QEvent>

class QObject;

namespace velmora::ui {

// The window messages that workers post to the main window. Each is a Qt event whose type
// number is the message number, so the window dispatches on the same numbers the workers
// were designed around; all of them lie in Qt's user event range.
inline constexpr int WM_UPDATE_LAUNCHED = 1055;
inline constexpr int WM_UPDATE_FAILED = 1056;
inline constexpr int WM_SEARCH_DONE = 1245;
inline constexpr int WM_SEARCH_FAILED = 1246;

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
