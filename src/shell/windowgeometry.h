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

}  // namespace velmora::shell
