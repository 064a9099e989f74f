#include "view/myscrollbar.h"

#include <algorithm>

namespace velmora::view {

TMyScrollBar::TMyScrollBar(ScrolledPage& web) : m_web(&web) {
    SetOnChange([this] { ScrollBarChange(); });
}

void TMyScrollBar::UpdateRange() {
    const std::int32_t viewHeight = m_web->ViewHeight();
    const std::optional<std::int32_t> pageHeight = m_web->PageHeight();
    // A document without a readable height is treated like a page that fits the view.
    if (pageHeight && *pageHeight > viewHeight) {
        const std::int32_t h = *pageHeight;
        SetMax(h);
        SetSmallChange(kStep);
        SetPageSize(viewHeight);
        SetLargeChange(PageSize());
        // One more than h - H: the highest position the bar itself accepts, so a step
        // down can reach the end of the range.
        m_maxPos = HighestPosition();
        SetEnabled(true);
    } else {
        SetEnabled(false);
    }
    // Through the ordinary path: a real change scrolls the new page back by the old
    // position, which leaves it at its top.
    SetPosition(0);
}

void TMyScrollBar::ScrollUp() {
    if (!Enabled() || Position() <= 0) {
        return;
    }
    SetPosition(std::max<std::int32_t>(Position() - kStep, 0));
}

void TMyScrollBar::ScrollDown() {
    if (!Enabled()) {
        return;
    }
    if (m_maxPos > Position()) {
        const std::int64_t next = std::int64_t{Position()} + kStep;
        SetPosition(static_cast<std::int32_t>(std::min<std::int64_t>(next, m_maxPos)));
    } else {
        SetPosition(m_maxPos);
    }
}

void TMyScrollBar::DisableScroll() { SetEnabled(false); }

void TMyScrollBar::ScrollBarChange() {
    const std::int32_t delta = Position() - m_lastPos;
    m_web->ScrollBy(0, delta);
    m_lastPos = Position();
}

void TMyScrollBar::ScrollBarMouseEnter() { m_web->GiveFocus(); }

}  // namespace velmora::view
