#pragma once

#include <functional>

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

}  // namespace velmora::ui
