#include "ui/picturebutton.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

namespace {
void Run(const std::function<void()>& f) {
    if (f) {
        f();
    }
}
}  // namespace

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
    m_leftPressed = event->button() == Qt::LeftButton;
    Run(m_callbacks.onMouseDown);
    event->accept();
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_leftPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_leftPressed = false;
    Run(m_callbacks.onMouseUp);
    if (click) {
        Run(m_callbacks.onClick);
    }
    event->accept();
}

void PictureButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
    Run(m_callbacks.onMouseEnter);
}

void PictureButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
    Run(m_callbacks.onMouseLeave);
}

}  // namespace velmora::ui
