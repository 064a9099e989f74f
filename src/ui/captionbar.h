#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace velmora::ui {

// The window's own caption bar (the window has no frame of the desktop's): the program's
// icon, the caption, a minimise and a close button. Dragging it moves the window; a right
// click on it asks for the system menu at the cursor, as a right click on the taskbar
// button did on the original desktop.
class CaptionBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    explicit CaptionBar(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    QString Caption() const;

signals:
    void MinimiseClicked();
    void CloseClicked();
    // A right click on the bar, at the cursor's screen position.
    void SystemMenuRequested(QPoint screenPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_icon;
    QLabel* m_caption;
    QToolButton* m_minimise;
    QToolButton* m_close;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

}  // namespace velmora::ui
