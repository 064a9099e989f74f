#include "shell/applicationevents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

#include "view/inputfilter.h"
#include "view/myscrollbar.h"

namespace velmora::shell {

namespace {

using view::FilterMessageKind;

FilterMessageKind KindOf(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
            return FilterMessageKind::KeyDown;
        case QEvent::KeyRelease:
            return FilterMessageKind::KeyUp;
        case QEvent::MouseButtonPress:
            return static_cast<const QMouseEvent&>(event).button() == Qt::RightButton
                       ? FilterMessageKind::RightButtonDown
                       : FilterMessageKind::Other;
        case QEvent::MouseButtonRelease:
            return static_cast<const QMouseEvent&>(event).button() == Qt::RightButton ? FilterMessageKind::RightButtonUp
                                                                                      : FilterMessageKind::Other;
        case QEvent::Wheel: {
            const QPoint distance = static_cast<const QWheelEvent&>(event).angleDelta();
            return view::IsVerticalWheel(distance.x(), distance.y()) ? FilterMessageKind::Wheel
                                                                     : FilterMessageKind::Other;
        }
        default:
            return FilterMessageKind::Other;
    }
}

// The wheel message's first parameter for a Qt wheel event: the vertical distance in the
// high word, positive when the wheel turns away from the user, as on the original desktop.
std::int32_t WheelParameter(const QWheelEvent& event) {
    const int distance = std::clamp(event.angleDelta().y(), -32768, 32767);
    return view::WheelWParam(static_cast<std::int16_t>(distance));
}

}  // namespace

ApplicationEvents::ApplicationEvents(QWidget& webBrowser, view::TMyScrollBar& bar, std::function<void()> afterStep,
                                     std::function<void(bool forward)> leavePage, QObject* parent)
    : QObject(parent),
      m_webBrowser(webBrowser),
      m_bar(bar),
      m_afterStep(std::move(afterStep)),
      m_leavePage(std::move(leavePage)) {
    QCoreApplication::instance()->installEventFilter(this);
}

ApplicationEvents::~ApplicationEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool ApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        return KeepShortcutFromPage(*event);
    }
    const FilterMessageKind kind = KindOf(*event);
    if (kind == FilterMessageKind::Other || !watched->isWidgetType()) {
        return false;
    }
    // Only widgets below the web view count, not the view itself.
    auto* target = static_cast<QWidget*>(watched);
    if (target == &m_webBrowser || !m_webBrowser.isAncestorOf(target)) {
        return false;
    }
    std::int32_t wParam = 0;
    if (kind == FilterMessageKind::Wheel) {
        const auto& wheel = static_cast<const QWheelEvent&>(*event);
        if (event == m_lastWheel && wheel.timestamp() == m_lastWheelTime) {
            return false;
        }
        m_lastWheel = event;
        m_lastWheelTime = wheel.timestamp();
        wParam = WheelParameter(wheel);
    }
    if (kind == FilterMessageKind::KeyDown && m_leavePage) {
        const int key = static_cast<const QKeyEvent&>(*event).key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            m_leavePage(key == Qt::Key_Tab);
        }
    }
    const view::FilterDecision decision = view::DecideFilter(kind, wParam, true);
    const bool drop = view::ApplyFilterDecision(decision, m_bar);
    if (decision.step != view::ScrollStep::None && m_afterStep) {
        m_afterStep();
    }
    return drop;
}

// A key that the page has the focus for would otherwise be offered to the window's shortcuts
// (Enter searches) before the key itself is sent, and so before the filter could drop it.
// The offer goes to the page's innermost focus object, which need not be a widget, so the
// focus widget decides. Taking the offer makes the key go to the page, where it is dropped.
bool ApplicationEvents::KeepShortcutFromPage(QEvent& event) const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus == &m_webBrowser || !m_webBrowser.isAncestorOf(focus)) {
        return false;
    }
    event.accept();
    return true;
}

}  // namespace velmora::shell
