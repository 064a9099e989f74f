#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace velmora::ui {

// The pictures the window draws itself instead of shipping bitmaps. Each is painted with
// vector shapes at the device pixel ratio it is asked for, so it stays crisp on high-DPI
// screens; the logical sizes are those the controls were designed around.

inline constexpr QSize kSortKeyPictureSize{103, 14};
inline constexpr QSize kCreditLevelPictureSize{88, 22};
inline constexpr QSize kSearchButtonSize{57, 31};
inline constexpr QSize kCalculatorButtonSize{25, 25};

// Sort entry 0 has no picture (a null pixmap); 1 a currency sign with an arrow up, 2 a
// currency sign with an arrow down, 3 a heart with an arrow down, 4 a box with an arrow down.
QPixmap SortKeyPicture(int index, qreal devicePixelRatio = 1.0);

// Credit level 0..19: n red hearts (0-4), n blue diamonds (5-9), n blue crowns (10-14), n
// golden crowns (15-19), n being index % 5 + 1, left-aligned on a transparent ground.
QPixmap CreditLevelPicture(int index, qreal devicePixelRatio = 1.0);

// The search button ("搜索" on a rounded accent button) and the calculator button, each in
// its normal look and a hovered look.
QPixmap SearchButtonPicture(bool hovered, qreal devicePixelRatio = 1.0);
QPixmap CalculatorButtonPicture(bool hovered, qreal devicePixelRatio = 1.0);

// The program's own icon (a magnifier over a price tag), in every size asked for.
QIcon AppIcon();
// The same icon as SVG text, for the installed hicolor scalable icon.
QByteArray AppIconSvg();

}  // namespace velmora::ui
