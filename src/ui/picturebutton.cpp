/*
 * Paints a PictureButton from its two pictures, using the hovered one only while the mouse is over
 * an enabled button and a hovered picture was given. Enter and leave events flip the hover flag
 * and repaint, then pass the event on.
 */
#include "ui/picturebutton.h"

#include <QPainter>

namespace velmora::ui {

PictureButton::PictureButton(QWidget* parent) : SkinButton(parent) {}

void PictureButton::SetPictures(const QPixmap& normal, const QPixmap& hovered) {
    m_normal = normal;
    m_hovered = hovered;
    update();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& picture = (m_hover && isEnabled() && !m_hovered.isNull()) ? m_hovered : m_normal;
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    painter.drawPixmap(rect(), picture);
    if (hasFocus()) {
        // Where Space and Enter act.
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dark, so that it shows on the orange search button as on the white calculator.
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        // The half-pixel inset centres the one-pixel line on whole pixels, so it stays sharp
        // instead of spreading over two.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    SkinButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    SkinButton::leaveEvent(event);
}

}  // namespace velmora::ui
