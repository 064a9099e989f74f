#pragma once

#include <QString>

#include "ui/skinbutton.h"

namespace velmora::ui {

// A text that acts as a button (the page links): a soft text shadow that the window switches
// off while the mouse is over it, greyed when disabled.
class LabelButton final : public SkinButton {
    Q_OBJECT
public:
    explicit LabelButton(const QString& text, QWidget* parent = nullptr);

    QString Text() const { return m_text; }
    bool ShadowVisible() const { return m_shadow; }
    void SetShadowVisible(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    bool m_shadow = true;
};

}  // namespace velmora::ui
