#pragma once

#include <functional>

class QEvent;
class QMouseEvent;
class QWidget;

namespace velmora::ui {

// The mouse notifications the window's buttons report, each optional. Down and up arrive
// for every button of the mouse; a click is a left press and release on the control.
struct MouseCallbacks {
    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseLeave;
    std::function<void()> onClick;
};

// Turns a button widget's mouse events into its callbacks, in the order the window relies on:
// the release before the click, so a press effect is undone before the click's work starts.
class MouseReporter final {
public:
    MouseCallbacks callbacks;

    void Pressed(const QMouseEvent& event);
    void Released(const QWidget& control, const QMouseEvent& event);
    void Entered() const { Run(callbacks.onMouseEnter); }
    void Left() const { Run(callbacks.onMouseLeave); }

    // The keyboard's click, for a button that has the focus: Space, Return or Enter. Offered
    // the key before the window's shortcuts see it (Enter would otherwise start a search
    // whatever button has the focus), it takes it; pressed, it clicks. True when the event
    // was one of these and is dealt with.
    bool Key(QEvent& event) const;

private:
    static void Run(const std::function<void()>& f) {
        if (f) {
            f();
        }
    }

    bool m_leftPressed = false;
};

}  // namespace velmora::ui
