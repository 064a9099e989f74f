#pragma once

#include <QWidget>

namespace velmora::ui {

// What the window's picture and label buttons share: the hand cursor, the focus from the Tab
// key (a click leaves the focus where the user was typing), and the notifications the window
// reacts to. A release comes before its click, so a press effect is undone before the
// click's work starts.
class SkinButton : public QWidget {
    Q_OBJECT
public:
    explicit SkinButton(QWidget* parent = nullptr);

signals:
    // Any mouse button, pressed and released over the button.
    void MouseDown();
    void MouseUp();
    void MouseEntered();
    void MouseLeft();
    // A left press and release on the enabled button; or, with the focus, Space or Enter.
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_leftPressed = false;
};

}  // namespace velmora::ui
