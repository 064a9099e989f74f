#include "ui/picturebutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

PictureButton::PictureButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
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

}  // namespace velmora::ui
