#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace velmora::view {
class TMyScrollBar;
}

namespace velmora::shell {

// The application-wide input filter of the result view: key presses and releases and right
// button presses and releases aimed at anything inside the web view are dropped (no context
// menu, no keyboard scrolling there), so are the window's shortcuts while the page has the
// focus, and each turn of the vertical wheel inside it steps the result bar once while
// still reaching the page. Input to the web view arrives at its focus-proxy
// child widget first, so the widgets below the view are where it is caught.
class ApplicationEvents final : public QObject {
    Q_OBJECT
public:
    // `webBrowser` and `bar` are not owned and must outlive the filter; `afterStep` runs
    // after the bar has been stepped, so its widget can follow. The page keeps no key, Tab
    // included, so `leavePage` is asked to move the focus on (true) or back (false) when
    // Tab or Shift+Tab is pressed there: the keyboard's way out of the page.
    ApplicationEvents(QWidget& webBrowser, view::TMyScrollBar& bar, std::function<void()> afterStep,
                      std::function<void(bool forward)> leavePage = {}, QObject* parent = nullptr);
    ~ApplicationEvents() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool KeepShortcutFromPage(QEvent& event) const;

    QWidget& m_webBrowser;
    view::TMyScrollBar& m_bar;
    std::function<void()> m_afterStep;
    std::function<void(bool forward)> m_leavePage;
    // A wheel event that nobody takes climbs from the innermost widget to its parents; it
    // steps the bar only once.
    const QEvent* m_lastWheel = nullptr;
    quint64 m_lastWheelTime = 0;
};

}  // namespace velmora::shell
