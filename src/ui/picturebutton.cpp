#include "ui/picturebutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

PictureButton::PictureButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Reached with the Tab key; a click leaves the focus where the user was typing.
    setFocusPolicy(Qt::TabFocus);
}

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
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
    m_mouse.Pressed(*event);
    event->accept();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    m_mouse.Released(*this, *event);
    event->accept();
}

void PictureButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
    m_mouse.Entered();
}

void PictureButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
    m_mouse.Left();
}

bool PictureButton::event(QEvent* event) {
    if (isEnabled() && m_mouse.Key(*event)) {
        return true;
    }
    return QWidget::event(event);
}

void PictureButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void PictureButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace velmora::ui
