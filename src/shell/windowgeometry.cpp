#include "shell/windowgeometry.h"

#include <algorithm>

namespace velmora::shell {

// C++ integer division truncates toward zero, as `div`
// does, so a window larger than the screen gets (-1) / 2 == 0, not -1.
WindowPlace CentredPlace(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
    WindowPlace place;
    place.left = (screenWidth - outerWidth) / 2;
    place.top = (screenHeight - outerHeight) / 2 - 10;
    return place;
}

WindowPlace ClampedPlace(WindowPlace place, int outerWidth, int outerHeight, const ScreenArea& area) {
    const auto clamp = [](int at, int size, int start, int length) {
        return std::max(start, std::min(at, start + length - size));
    };
    return WindowPlace{clamp(place.left, outerWidth, area.left, area.width),
                       clamp(place.top, outerHeight, area.top, area.height)};
}

}  // namespace velmora::shell
