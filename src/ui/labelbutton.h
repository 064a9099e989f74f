#pragma once

#include <QString>
#include <QWidget>

#include "ui/mousecallbacks.h"

namespace velmora::ui {

// A text that acts as a button (the page links): hand cursor, a soft text shadow that the
// window switches off while the mouse is over it, greyed when disabled.
class LabelButton final : public QWidget {
    Q_OBJECT
public:
    explicit LabelButton(const QString& text, QWidget* parent = nullptr);

    QString Text() const { return m_text; }
    bool ShadowVisible() const { return m_shadow; }
    void SetShadowVisible(bool visible);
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
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    bool m_shadow = true;
    MouseReporter m_mouse;
};

}  // namespace velmora::ui
