#pragma once

#include <QPixmap>
#include <QWidget>

#include "ui/mousecallbacks.h"

namespace velmora::ui {

// A button that is only a picture (the search and calculator buttons): hand cursor, a
// hovered picture, greyed when disabled. The window reacts to its mouse notifications.
class PictureButton final : public QWidget {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    void SetPictures(const QPixmap& normal, const QPixmap& hovered);
    MouseCallbacks& Callbacks() { return m_mouse.callbacks; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hovered;
    bool m_hover = false;
    MouseReporter m_mouse;
};

}  // namespace velmora::ui
