#pragma once

#include <cstdint>
#include <optional>

#include "view/basescrollbar.h"

namespace velmora::view {

// What the result view's scroll bar needs of the web view it scrolls. The window binds
// it to its web view; tests bind it to a recording fake.
class ScrolledPage {
public:
    virtual ~ScrolledPage() = default;
    // The body's scrollHeight of the document now shown, or nothing when it has no body
    // or the height cannot be read.
    virtual std::optional<std::int32_t> PageHeight() = 0;
    // The web view's own height.
    virtual std::int32_t ViewHeight() = 0;
    // Scrolls the document's window; the view itself stops at the page's ends.
    virtual void ScrollBy(std::int32_t dx, std::int32_t dy) = 0;
    virtual void GiveFocus() = 0;
};

// The vertical bar beside the result web view. The page's own scroll bars are off, so
// this bar is the page's scrolling: it takes its range from the page after every load,
// and every change of its position scrolls the page by the same number of pixels.
class TMyScrollBar final : public BaseScrollBar {
public:
    static constexpr std::int32_t kStep = 80;

    // `web` is not owned and must outlive the bar.
    explicit TMyScrollBar(ScrolledPage& web);

    // After every document completion: range and page size from the page when it is
    // taller than the view (enabled), disabled otherwise; position back to 0 either way.
    void UpdateRange();
    void ScrollUp();
    void ScrollDown();
    void DisableScroll();
    void ScrollBarChange();
    void ScrollBarMouseEnter();

    std::int32_t LastPos() const { return m_lastPos; }
    std::int32_t MaxPos() const { return m_maxPos; }

private:
    ScrolledPage* m_web;
    std::int32_t m_lastPos = 0;
    std::int32_t m_maxPos = 0;
};

}  // namespace velmora::view
