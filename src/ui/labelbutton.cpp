#include "ui/labelbutton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmora::ui {

LabelButton::LabelButton(const QString& text, QWidget* parent) : SkinButton(parent), m_text(text) {}

void LabelButton::SetShadowVisible(bool visible) {
    if (m_shadow != visible) {
        m_shadow = visible;
        update();
    }
}

void LabelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    const QColor accent = palette().color(QPalette::Highlight);

    // A pill that fills in while the mouse is over it (the shadow is off then).
    QPainterPath pill;
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    if (enabled && !m_shadow) {
        painter.fillPath(pill, accent);
    } else {
        painter.fillPath(pill, enabled ? QColor(255, 255, 255) : QColor(244, 245, 247));
        painter.setPen(QPen(enabled ? accent : QColor(214, 217, 222), 1));
        painter.drawPath(pill);
    }

    QFont f = font();
    painter.setFont(f);
    if (m_shadow && enabled) {
        // The designed glow around the text, kept faint so the light skin stays clean.
        painter.setPen(QColor(0, 0, 0, 28));
        painter.drawText(rect().translated(0, 1), Qt::AlignCenter, m_text);
    }
    QColor textColour = enabled ? (m_shadow ? accent : QColor(Qt::white)) : QColor(170, 174, 181);
    painter.setPen(textColour);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
    if (hasFocus()) {
        // A second ring inside the pill: where Space and Enter act.
        painter.setPen(QPen(enabled && !m_shadow ? QColor(Qt::white) : accent, 1, Qt::DotLine));
        const QRectF ring = box.adjusted(2, 2, -2, -2);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

void LabelButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    SkinButton::changeEvent(event);
}

}  // namespace velmora::ui
