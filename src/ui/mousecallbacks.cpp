#include "ui/mousecallbacks.h"

#include <QMouseEvent>
#include <QWidget>

namespace velmora::ui {

void MouseReporter::Pressed(const QMouseEvent& event) {
    m_leftPressed = event.button() == Qt::LeftButton;
    Run(callbacks.onMouseDown);
}

void MouseReporter::Released(const QWidget& control, const QMouseEvent& event) {
    const bool click = m_leftPressed && event.button() == Qt::LeftButton &&
                       control.rect().contains(event.position().toPoint()) && control.isEnabled();
    m_leftPressed = false;
    Run(callbacks.onMouseUp);
    if (click) {
        Run(callbacks.onClick);
    }
}

}  // namespace velmora::ui
