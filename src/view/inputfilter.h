#pragma once

#include <cstdint>

namespace velmora::view {

class TMyScrollBar;

// The messages the application-wide filter tells apart. Their numbers are the window
// messages the filter was designed around; the window maps its toolkit events onto them.
enum class FilterMessageKind { KeyDown, KeyUp, RightButtonDown, RightButtonUp, Wheel, Other };

inline constexpr std::uint32_t kWmKeyDown = 0x100;
inline constexpr std::uint32_t kWmKeyUp = 0x101;
inline constexpr std::uint32_t kWmRButtonDown = 0x204;
inline constexpr std::uint32_t kWmRButtonUp = 0x205;
inline constexpr std::uint32_t kWmMouseWheel = 0x20A;

FilterMessageKind FilterMessageKindOf(std::uint32_t message);

// A wheel message's first parameter: the distance in its high 16 bits (positive when
// the wheel turns away from the user), the held keys and buttons in its low 16 bits.
std::int32_t WheelWParam(std::int16_t distance, std::uint16_t keyState = 0);

// Whether a toolkit's wheel event is the vertical wheel message at all. Only a distance
// along the vertical axis is one: a tilt wheel, shift+wheel or a sideways swipe (mostly
// horizontal), and the zero-distance events that mark where a touchpad gesture begins and
// ends, are not, and must not step the bar.
bool IsVerticalWheel(int dx, int dy);

enum class ScrollStep { None, Up, Down };

// What the filter does with one message: `handled` drops it (neither translated nor
// dispatched); `step` moves the result bar. A wheel message is stepped and still passed
// on to its window, so both parts are needed.
struct FilterDecision {
    bool handled = false;
    ScrollStep step = ScrollStep::None;
    bool operator==(const FilterDecision&) const = default;
};

// `insideWebView` is true only for a child or deeper descendant of the web view, not
// the web view itself. Keys and right clicks there are dropped whether the bar is
// enabled or not, so the page shows no context menu and does no keyboard scrolling;
// other keys, characters and mouse buttons pass. The wheel steps once per message,
// whatever its distance: up when wParam read as signed is greater than 0, down otherwise.
FilterDecision DecideFilter(FilterMessageKind kind, std::int32_t wParam, bool insideWebView);

// Carries out a decision's step on the bar and answers whether the message is dropped.
bool ApplyFilterDecision(const FilterDecision& decision, TMyScrollBar& bar);

}  // namespace velmora::view
