#pragma once

#include "ui/resultview.h"
#include "view/myscrollbar.h"

namespace velmora::shell {

// Binds the result scroll bar to the result view, which scrolls whichever page it shows. The
// bar exists from the window's start, the view only once the web engine has been started
// (after the window first shows): until the view is attached there is no page, so nothing to
// measure, scroll or focus.
class WebBrowserPage final : public view::ScrolledPage {
public:
    void Attach(ui::ResultView& web) { m_web = &web; }

    std::optional<std::int32_t> PageHeight() override {
        return m_web != nullptr ? m_web->ScrollHeight() : std::nullopt;
    }
    std::int32_t ViewHeight() override { return m_web != nullptr ? m_web->height() : 0; }
    void ScrollBy(std::int32_t dx, std::int32_t dy) override {
        if (m_web != nullptr) {
            m_web->ScrollBy(dx, dy);
        }
    }
    void GiveFocus() override {
        if (m_web != nullptr) {
            m_web->setFocus(Qt::OtherFocusReason);
        }
    }

private:
    ui::ResultView* m_web = nullptr;
};

}  // namespace velmora::shell
