/*
 * Classifies a message and acts on it for the result bar. The message number is first mapped to a
 * kind. DecideFilter picks drop and step from that kind, the wheel parameter and whether the
 * target lies inside the web view. ApplyFilterDecision then performs the step and reports the
 * drop.
 */
#include "view/inputfilter.h"

#include "view/myscrollbar.h"

namespace velmora::view {

FilterMessageKind FilterMessageKindOf(std::uint32_t message) {
    switch (message) {
        case kWmKeyDown:
            return FilterMessageKind::KeyDown;
        case kWmKeyUp:
            return FilterMessageKind::KeyUp;
        case kWmRButtonDown:
            return FilterMessageKind::RightButtonDown;
        case kWmRButtonUp:
            return FilterMessageKind::RightButtonUp;
        case kWmMouseWheel:
            return FilterMessageKind::Wheel;
        default:
            return FilterMessageKind::Other;
    }
}

bool IsVerticalWheel(int dx, int dy) {
    // Magnitudes are taken in long long, so negating INT_MIN cannot overflow. A tie such as dx 3,
    // dy -3 counts as vertical.
    const auto magnitude = [](int d) { return d < 0 ? -static_cast<long long>(d) : static_cast<long long>(d); };
    return dy != 0 && magnitude(dy) >= magnitude(dx);
}

std::int32_t WheelWParam(std::int16_t distance, std::uint16_t keyState) {
    // The distance's bit pattern fills the high half, so a distance of -1 yields a negative wParam
    // and DecideFilter steps down.
    const std::uint32_t bits = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(distance)) << 16) | keyState;
    return static_cast<std::int32_t>(bits);
}

FilterDecision DecideFilter(FilterMessageKind kind, std::int32_t wParam, bool insideWebView) {
    if (!insideWebView) {
        return {};
    }
    switch (kind) {
        case FilterMessageKind::KeyDown:
        case FilterMessageKind::KeyUp:
        case FilterMessageKind::RightButtonDown:
        case FilterMessageKind::RightButtonUp:
            return {.handled = true, .step = ScrollStep::None};
        case FilterMessageKind::Wheel:
            // A wParam of exactly 0 also steps down.
            return {.handled = false, .step = wParam > 0 ? ScrollStep::Up : ScrollStep::Down};
        case FilterMessageKind::Other:
            break;
    }
    return {};
}

bool ApplyFilterDecision(const FilterDecision& decision, TMyScrollBar& bar) {
    switch (decision.step) {
        case ScrollStep::Up:
            bar.ScrollUp();
            break;
        case ScrollStep::Down:
            bar.ScrollDown();
            break;
        case ScrollStep::None:
            break;
    }
    return decision.handled;
}

}  // namespace velmora::view
