#include "shell/windowgeometry.h"

namespace velmora::shell {

// C++ integer division truncates toward zero, as `div`
// does, so a window larger than the screen gets (-1) / 2 == 0, not -1.
WindowPlace CentredPlace(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
    WindowPlace place;
    place.left = (screenWidth - outerWidth) / 2;
    place.top = (screenHeight - outerHeight) / 2 - 10;
    return place;
}

}  // namespace velmora::shell
