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
// menu, no keyboard scrolling there), and each wheel turn inside it steps the result bar
// once while still reaching the page. Input to the web view arrives at its focus-proxy
// child widget first, so the widgets below the view are where it is caught.
class ApplicationEvents final : public QObject {
    Q_OBJECT
public:
    // `webBrowser` and `bar` are not owned and must outlive the filter; `afterStep` runs
    // after the bar has been stepped, so its widget can follow.
    ApplicationEvents(QWidget& webBrowser, view::TMyScrollBar& bar, std::function<void()> afterStep,
                      QObject* parent = nullptr);
    ~ApplicationEvents() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_webBrowser;
    view::TMyScrollBar& m_bar;
    std::function<void()> m_afterStep;
    // A wheel event that nobody takes climbs from the innermost widget to its parents; it
    // steps the bar only once.
    const QEvent* m_lastWheel = nullptr;
    quint64 m_lastWheelTime = 0;
};

}  // namespace velmora::shell
