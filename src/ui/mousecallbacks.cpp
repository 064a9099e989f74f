/*
 * Turns a button widget's mouse and key events into its optional callbacks; the only state kept
 * between calls is whether the last press was the left button, so Released relies on Pressed
 * having run for the same press.
 */
#include "ui/mousecallbacks.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace velmora::ui {

void MouseReporter::Pressed(const QMouseEvent& event) {
    m_leftPressed = event.button() == Qt::LeftButton;
    Run(callbacks.onMouseDown);
}

void MouseReporter::Released(const QWidget& control, const QMouseEvent& event) {
    // A click needs the left button both down and up, with the release inside the enabled control:
    // pressing, dragging out and releasing outside gives up but no click.
    const bool click = m_leftPressed && event.button() == Qt::LeftButton &&
                       control.rect().contains(event.position().toPoint()) && control.isEnabled();
    m_leftPressed = false;
    Run(callbacks.onMouseUp);
    if (click) {
        Run(callbacks.onClick);
    }
}

bool MouseReporter::Key(QEvent& event) const {
    if (event.type() != QEvent::ShortcutOverride && event.type() != QEvent::KeyPress) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    if (key.modifiers() != Qt::NoModifier && key.modifiers() != Qt::KeypadModifier) {
        return false;
    }
    if (key.key() != Qt::Key_Space && key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) {
        return false;
    }
    event.accept();
    // An auto-repeated key is still taken, so holding Space never reaches the shortcuts, but it
    // clicks only once.
    if (event.type() == QEvent::KeyPress && !key.isAutoRepeat()) {
        Run(callbacks.onClick);
    }
    return true;
}

}  // namespace velmora::ui
