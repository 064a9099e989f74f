#pragma once

#include <QPixmap>

#include "ui/skinbutton.h"

namespace velmora::ui {

// A button that is only a picture (the search and calculator buttons): a hovered picture,
// greyed when disabled.
class PictureButton final : public SkinButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    void SetPictures(const QPixmap& normal, const QPixmap& hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hovered;
    bool m_hover = false;
};

}  // namespace velmora::ui
