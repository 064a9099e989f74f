#pragma once

#include <cstdint>
#include <functional>

namespace velmora::view {

// The plain scroll bar that the result view's bar builds on, without any drawing: range,
// page size, steps, position and the enabled flag, all in pixels of the page. Position
// always stays within Min .. Max - PageSize + 1 (Min .. Max while PageSize is 0), and the
// change notification runs only when the stored position really changes, whoever moved
// it. A widget shows this state and feeds the user's moves back through SetPosition and
// the step operations.
class BaseScrollBar {
public:
    BaseScrollBar() = default;
    virtual ~BaseScrollBar() = default;
    BaseScrollBar(const BaseScrollBar&) = delete;
    BaseScrollBar& operator=(const BaseScrollBar&) = delete;

    std::int32_t Min() const { return m_min; }
    std::int32_t Max() const { return m_max; }
    std::int32_t Position() const { return m_position; }
    std::int32_t PageSize() const { return m_pageSize; }
    std::int32_t SmallChange() const { return m_smallChange; }
    std::int32_t LargeChange() const { return m_largeChange; }
    bool Enabled() const { return m_enabled; }

    // The highest position the bar accepts.
    std::int32_t HighestPosition() const;

    // Range and page size changes pull the position back into the new range (through
    // SetPosition, so a real move notifies).
    void SetMin(std::int32_t value);
    void SetMax(std::int32_t value);
    void SetPageSize(std::int32_t value);
    void SetSmallChange(std::int32_t value);
    void SetLargeChange(std::int32_t value);
    void SetEnabled(bool value);
    void SetPosition(std::int32_t value);

    // The arrow buttons move by SmallChange, clicks on the track by LargeChange.
    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();

    // Runs after every real change of Position.
    void SetOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }
    // Runs after any change of the state, so a widget can redraw; not part of the logic.
    void SetOnStateChanged(std::function<void()> handler) { m_onStateChanged = std::move(handler); }

private:
    void StateChanged();

    std::int32_t m_min = 0;
    std::int32_t m_max = 100;
    std::int32_t m_position = 0;
    std::int32_t m_pageSize = 0;
    std::int32_t m_smallChange = 1;
    std::int32_t m_largeChange = 1;
    bool m_enabled = true;
    std::function<void()> m_onChange;
    std::function<void()> m_onStateChanged;
};

}  // namespace velmora::view
