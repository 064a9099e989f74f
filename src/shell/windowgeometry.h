#pragma once

namespace velmora::shell {

// The window's designed client size and its two heights.
inline constexpr int kClientWidth = 794;
inline constexpr int kDesignedClientHeight = 619;
inline constexpr int kCollapsedClientHeight = 68;
inline constexpr int kExpandedClientHeight = 617;

struct WindowPlace {
    int left = 0;
    int top = 0;
    bool operator==(const WindowPlace&) const = default;
};

// Where CentreWindow puts a window of this outer size: centred on the screen, raised by
// 10 pixels; divisions truncate toward zero.
WindowPlace CentredPlace(int screenWidth, int screenHeight, int outerWidth, int outerHeight);

// A screen's area in desktop coordinates: where windows may go, its panels left out.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// `place` (desktop coordinates) moved just far enough that a window of this outer size lies
// inside `area`. A window larger than the area keeps its top-left corner in it: the caption,
// by which it is dragged, is never off the screen.
WindowPlace ClampedPlace(WindowPlace place, int outerWidth, int outerHeight, const ScreenArea& area);

}  // namespace velmora::shell
