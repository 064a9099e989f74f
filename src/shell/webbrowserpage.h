#pragma once

#include "ui/resultview.h"
#include "view/myscrollbar.h"

namespace velmora::shell {

// Binds the result scroll bar to the result view, which scrolls whichever page it shows.
class WebBrowserPage final : public view::ScrolledPage {
public:
    explicit WebBrowserPage(ui::ResultView& web) : m_web(web) {}

    std::optional<std::int32_t> PageHeight() override { return m_web.ScrollHeight(); }
    std::int32_t ViewHeight() override { return m_web.height(); }
    void ScrollBy(std::int32_t dx, std::int32_t dy) override { m_web.ScrollBy(dx, dy); }
    void GiveFocus() override { m_web.setFocus(Qt::OtherFocusReason); }

private:
    ui::ResultView& m_web;
};

}  // namespace velmora::shell
