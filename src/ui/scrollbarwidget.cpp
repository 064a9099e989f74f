#include "ui/scrollbarwidget.h"

#include <algorithm>

#include "view/basescrollbar.h"

namespace velmora::ui {

ScrollBarWidget::ScrollBarWidget(view::BaseScrollBar& bar, QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), m_bar(bar) {
    setFocusPolicy(Qt::NoFocus);
    // The arrows and the track move the plain bar by its own steps.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (m_syncing) {
            return;
        }
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                m_bar.LineDown();
                break;
            case QAbstractSlider::SliderSingleStepSub:
                m_bar.LineUp();
                break;
            case QAbstractSlider::SliderPageStepAdd:
                m_bar.PageDown();
                break;
            case QAbstractSlider::SliderPageStepSub:
                m_bar.PageUp();
                break;
            case QAbstractSlider::SliderMove:
                m_bar.SetPosition(sliderPosition());
                break;
            default:
                return;
        }
        // The plain bar has the last word: put the slider where it really is.
        Sync();
    });
    Sync();
}

void ScrollBarWidget::Sync() {
    m_syncing = true;
    // A Qt bar's range ends at the last position the thumb's top can take, the plain bar's
    // at Max with the page size counted separately.
    const int highest = std::max(m_bar.Min(), m_bar.HighestPosition());
    setRange(m_bar.Min(), highest);
    setPageStep(std::max(1, m_bar.PageSize()));
    setSingleStep(std::max(1, m_bar.SmallChange()));
    setSliderPosition(m_bar.Position());
    setValue(m_bar.Position());
    setEnabled(m_bar.Enabled());
    m_syncing = false;
}

void ScrollBarWidget::enterEvent(QEnterEvent* event) {
    QScrollBar::enterEvent(event);
    emit MouseEntered();
}

}  // namespace velmora::ui
