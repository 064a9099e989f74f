/*
 * Keeps a scroll bar's range, steps and position consistent. Each setter stores its value and
 * raises the state notification. The range and page setters then re-clamp the position through
 * SetPosition, the one place that moves the position and raises the change notification. The step
 * operations compute their target in 64 bits and saturate it before SetPosition clamps it.
 */
#include "view/basescrollbar.h"

#include <algorithm>
#include <limits>

namespace velmora::view {

namespace {

// Sums in 64 bits: a page height near the integer limit must not wrap the bounds.
std::int32_t Saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t BaseScrollBar::HighestPosition() const {
    // Example: min 0, max 1000, page 200 gives 1000 - 200 + 1 = 801. A page larger than the range
    // gives a value below Min, and the max with m_min lifts it back, so the clamp below always
    // gets lo <= hi.
    const std::int64_t highest =
        m_pageSize == 0 ? std::int64_t{m_max} : std::int64_t{m_max} - std::int64_t{m_pageSize} + 1;
    return Saturate(std::max<std::int64_t>(highest, m_min));
}

void BaseScrollBar::SetMin(std::int32_t value) {
    m_min = value;
    StateChanged();
    SetPosition(m_position);
}

void BaseScrollBar::SetMax(std::int32_t value) {
    m_max = value;
    StateChanged();
    SetPosition(m_position);
}

void BaseScrollBar::SetPageSize(std::int32_t value) {
    // A negative page size is stored as 0, which selects the Max-as-highest case.
    m_pageSize = std::max<std::int32_t>(value, 0);
    StateChanged();
    SetPosition(m_position);
}

void BaseScrollBar::SetSmallChange(std::int32_t value) {
    m_smallChange = value;
    StateChanged();
}

void BaseScrollBar::SetLargeChange(std::int32_t value) {
    m_largeChange = value;
    StateChanged();
}

void BaseScrollBar::SetEnabled(bool value) {
    m_enabled = value;
    StateChanged();
}

void BaseScrollBar::SetPosition(std::int32_t value) {
    const std::int32_t clamped = std::clamp(value, m_min, HighestPosition());
    // A value that clamps to the current position returns without any notification, so re-clamping
    // after a range change notifies only on a real move.
    if (clamped == m_position) {
        return;
    }
    m_position = clamped;
    StateChanged();
    if (m_onChange) {
        m_onChange();
    }
}

// Example: a position near the int32 minimum minus a large step would wrap to a large positive
// value in 32 bits; saturated, it goes to the limit and the clamp pins it to Min.
void BaseScrollBar::LineUp() { SetPosition(Saturate(std::int64_t{m_position} - m_smallChange)); }
void BaseScrollBar::LineDown() { SetPosition(Saturate(std::int64_t{m_position} + m_smallChange)); }
void BaseScrollBar::PageUp() { SetPosition(Saturate(std::int64_t{m_position} - m_largeChange)); }
void BaseScrollBar::PageDown() { SetPosition(Saturate(std::int64_t{m_position} + m_largeChange)); }

void BaseScrollBar::StateChanged() {
    if (m_onStateChanged) {
        m_onStateChanged();
    }
}

}  // namespace velmora::view
