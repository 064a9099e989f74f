#include "ui/skinbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velmora::ui {

namespace {

// The keys that press a focused button.
bool IsPressKey(const QKeyEvent& key) {
    const bool plain = key.modifiers() == Qt::NoModifier || key.modifiers() == Qt::KeypadModifier;
    return plain && (key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
}

}  // namespace

SkinButton::SkinButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void SkinButton::mousePressEvent(QMouseEvent* event) {
    m_leftPressed = event->button() == Qt::LeftButton;
    event->accept();
    emit MouseDown();
}

void SkinButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_leftPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint()) && isEnabled();
    m_leftPressed = false;
    event->accept();
    emit MouseUp();
    if (click) {
        emit Clicked();
    }
}

void SkinButton::enterEvent(QEnterEvent*) { emit MouseEntered(); }

void SkinButton::leaveEvent(QEvent*) { emit MouseLeft(); }

void SkinButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SkinButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Offered a press key before the window's shortcuts see it (Enter would otherwise start a
// search whatever button has the focus), the button takes it; pressed, it clicks.
bool SkinButton::event(QEvent* event) {
    if (isEnabled() && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (IsPressKey(key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress && !key.isAutoRepeat()) {
                emit Clicked();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace velmora::ui
