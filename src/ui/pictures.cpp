#include "ui/pictures.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>

namespace velmora::ui {
namespace {

// The marketplace's own orange, so the client reads as part of the shopping world its
// users work in all day; the darker and lighter steps keep edges and gradients in one family.
constexpr QRgb kAccent = 0xff6a00;
constexpr QRgb kAccentLight = 0xff8f33;
constexpr QRgb kAccentDeep = 0xe05500;
constexpr QRgb kSlate = 0x4b5563;
constexpr QRgb kHeartRed = 0xe4393c;

constexpr int kSortKeyCount = 5;
constexpr int kCreditLevelCount = 20;
constexpr int kGlyphsPerFamily = 5;

QPixmap Canvas(QSize logicalSize, qreal devicePixelRatio) {
    // A ratio of zero, below zero or NaN would make an empty pixmap that paints nothing; such
    // a caller gets the plain-screen picture instead.
    const qreal ratio = devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
    QPixmap pixmap(QSize(qRound(logicalSize.width() * ratio), qRound(logicalSize.height() * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Smooth(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

// The glyphs are laid out on a unit square and mapped into the box they are drawn in, so one
// shape serves the 14-pixel sort strip and the larger credit glyphs alike.
QPointF At(const QRectF& box, qreal u, qreal v) { return {box.x() + u * box.width(), box.y() + v * box.height()}; }

QPainterPath HeartPath(const QRectF& box) {
    QPainterPath path(At(box, 0.50, 0.96));
    path.cubicTo(At(box, 0.36, 0.84), At(box, 0.00, 0.60), At(box, 0.00, 0.32));
    path.cubicTo(At(box, 0.00, 0.13), At(box, 0.13, 0.02), At(box, 0.28, 0.02));
    path.cubicTo(At(box, 0.39, 0.02), At(box, 0.46, 0.08), At(box, 0.50, 0.18));
    path.cubicTo(At(box, 0.54, 0.08), At(box, 0.61, 0.02), At(box, 0.72, 0.02));
    path.cubicTo(At(box, 0.87, 0.02), At(box, 1.00, 0.13), At(box, 1.00, 0.32));
    path.cubicTo(At(box, 1.00, 0.60), At(box, 0.64, 0.84), At(box, 0.50, 0.96));
    path.closeSubpath();
    return path;
}

void DrawHeart(QPainter& painter, const QRectF& box) {
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, QColor(0xf2, 0x62, 0x66));
    fill.setColorAt(1.0, QColor(kHeartRed).darker(112));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(HeartPath(box));
    // A soft gloss on the left lobe: without it a filled heart of this size looks like a blot.
    painter.setBrush(QColor(255, 255, 255, 100));
    const QPointF gloss = At(box, 0.27, 0.27);
    painter.drawEllipse(gloss, box.width() * 0.11, box.height() * 0.08);
}

void DrawDiamond(QPainter& painter, const QRectF& box) {
    const QPointF topLeft = At(box, 0.24, 0.10);
    const QPointF topRight = At(box, 0.76, 0.10);
    const QPointF girdleLeft = At(box, 0.00, 0.38);
    const QPointF girdleRight = At(box, 1.00, 0.38);
    const QPointF tip = At(box, 0.50, 0.96);
    const QPointF facetLeft = At(box, 0.33, 0.38);
    const QPointF facetRight = At(box, 0.67, 0.38);
    const QPointF topMiddle = At(box, 0.50, 0.10);

    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0.0, QColor(0x6c, 0xb6, 0xff));
    fill.setColorAt(1.0, QColor(0x1a, 0x62, 0xd6));
    painter.setPen(QPen(QColor(0x17, 0x55, 0xbd), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    painter.drawPolygon(QPolygonF({topLeft, topRight, girdleRight, tip, girdleLeft}));

    // The table facet is lit; the cuts are thin light lines, which is what makes the shape
    // read as a gem rather than a shield at fifteen pixels.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawPolygon(QPolygonF({topLeft, topMiddle, facetLeft, girdleLeft}));
    painter.setPen(QPen(QColor(255, 255, 255, 170), 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(girdleLeft, girdleRight);
    painter.drawPolyline(QPolygonF({topLeft, facetLeft, topMiddle, facetRight, topRight}));
    painter.drawPolyline(QPolygonF({facetLeft, tip, facetRight}));
}

enum class Metal { Blue, Gold };

void DrawCrown(QPainter& painter, const QRectF& box, Metal metal) {
    const bool gold = metal == Metal::Gold;
    const QColor light = gold ? QColor(0xff, 0xd8, 0x4d) : QColor(0x5e, 0x9b, 0xff);
    const QColor deep = gold ? QColor(0xf0, 0xa2, 0x00) : QColor(0x1f, 0x5b, 0xd6);
    const QColor edge = gold ? QColor(0xb8, 0x78, 0x00) : QColor(0x17, 0x46, 0xa8);
    const QColor jewel = gold ? QColor(kHeartRed) : QColor(255, 255, 255);

    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, light);
    fill.setColorAt(1.0, deep);
    painter.setPen(QPen(edge, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);

    QPainterPath body;
    body.addPolygon(QPolygonF({At(box, 0.12, 0.72), At(box, 0.07, 0.30), At(box, 0.31, 0.52), At(box, 0.50, 0.20),
                               At(box, 0.69, 0.52), At(box, 0.93, 0.30), At(box, 0.88, 0.72)}));
    body.closeSubpath();
    body.addRoundedRect(QRectF(At(box, 0.10, 0.72), At(box, 0.90, 0.94)), box.width() * 0.05, box.width() * 0.05);
    painter.drawPath(body.simplified());

    const qreal ball = box.width() * 0.075;
    painter.drawEllipse(At(box, 0.07, 0.24), ball, ball);
    painter.drawEllipse(At(box, 0.50, 0.12), ball * 1.1, ball * 1.1);
    painter.drawEllipse(At(box, 0.93, 0.24), ball, ball);

    painter.setPen(Qt::NoPen);
    painter.setBrush(jewel);
    painter.drawEllipse(At(box, 0.50, 0.83), box.width() * 0.07, box.height() * 0.065);
}

// ---- Sort strip --------------------------------------------------------------------------

// The strip is 14 pixels high; the glyph takes a 12-pixel square at its left and the arrow
// follows it, so the picture stays readable even in the picker's narrow drop-down.
constexpr QRectF kSortGlyphBox{2.0, 1.0, 12.0, 12.0};
constexpr qreal kSortArrowCentre = 20.0;

void DrawCurrencyCoin(QPainter& painter, const QRectF& box) {
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, QColor(kAccentLight));
    fill.setColorAt(1.0, QColor(kAccentDeep));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);

    painter.setPen(QPen(Qt::white, box.width() * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF fork = At(box, 0.50, 0.50);
    painter.drawPolyline(QPolygonF({At(box, 0.29, 0.22), fork, At(box, 0.71, 0.22)}));
    painter.drawLine(fork, At(box, 0.50, 0.82));
    painter.drawLine(At(box, 0.30, 0.55), At(box, 0.70, 0.55));
    painter.drawLine(At(box, 0.30, 0.70), At(box, 0.70, 0.70));
}

void DrawParcel(QPainter& painter, const QRectF& box) {
    const QPointF back = At(box, 0.50, 0.04);
    const QPointF left = At(box, 0.04, 0.27);
    const QPointF right = At(box, 0.96, 0.27);
    const QPointF front = At(box, 0.50, 0.50);
    const QPointF leftFoot = At(box, 0.04, 0.75);
    const QPointF rightFoot = At(box, 0.96, 0.75);
    const QPointF frontFoot = At(box, 0.50, 0.98);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf3, 0xc2, 0x7a));
    painter.drawPolygon(QPolygonF({back, right, front, left}));
    painter.setBrush(QColor(0xd9, 0x93, 0x3c));
    painter.drawPolygon(QPolygonF({left, front, frontFoot, leftFoot}));
    painter.setBrush(QColor(0xb4, 0x6f, 0x26));
    painter.drawPolygon(QPolygonF({front, right, rightFoot, frontFoot}));

    // The tape across the lid is what tells a parcel from a plain cube.
    painter.setPen(QPen(QColor(0xff, 0xf1, 0xd6), box.width() * 0.12, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(At(box, 0.27, 0.155), At(box, 0.73, 0.385));

    painter.setPen(QPen(QColor(0x8a, 0x50, 0x18), 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygonF({back, right, rightFoot, frontFoot, leftFoot, left}));
    painter.drawPolyline(QPolygonF({left, front, right}));
    painter.drawLine(front, frontFoot);
}

void DrawSortArrow(QPainter& painter, bool up) {
    // Drawn pointing up and mirrored for down, so both directions have the same weight.
    painter.save();
    if (!up) {
        painter.translate(0.0, kSortKeyPictureSize.height());
        painter.scale(1.0, -1.0);
    }
    const qreal x = kSortArrowCentre;
    QPainterPath arrow(QPointF(x, 1.5));
    arrow.lineTo(x + 4.0, 6.5);
    arrow.lineTo(x + 1.1, 6.5);
    arrow.lineTo(x + 1.1, 12.5);
    arrow.lineTo(x - 1.1, 12.5);
    arrow.lineTo(x - 1.1, 6.5);
    arrow.lineTo(x - 4.0, 6.5);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(kSlate), 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(kSlate));
    painter.drawPath(arrow);
    painter.restore();
}

// ---- Buttons -----------------------------------------------------------------------------

QFont ButtonFont() {
    QFont font;
    // The caption is Chinese; naming the usual CJK families of each desktop keeps Qt from
    // falling back to a thin bitmap-like face where the default family has no such glyphs.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("PingFang SC"), QStringLiteral("Source Han Sans SC")});
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

void DrawMagnifier(QPainter& painter, QPointF centre, qreal radius, const QColor& colour, qreal width) {
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    const qreal reach = radius * 0.7071;
    painter.setPen(QPen(colour, width * 1.25, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(reach + width * 0.3, reach + width * 0.3),
                     centre + QPointF(radius * 1.45, radius * 1.45));
}

// ---- Program icon ------------------------------------------------------------------------

// The icon is drawn on the 256-unit grid of its SVG twin below; the two must be changed
// together so the installed scalable icon and the window's own icon stay one design.
void DrawAppIcon(QPainter& painter, int size) {
    Smooth(painter);
    painter.scale(size / 256.0, size / 256.0);

    QLinearGradient ground(0.0, 8.0, 0.0, 248.0);
    ground.setColorAt(0.0, QColor(kAccentLight));
    ground.setColorAt(1.0, QColor(0xf2, 0x50, 0x00));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(8.0, 8.0, 240.0, 240.0), 52.0, 52.0);

    painter.save();
    painter.translate(100.0, 100.0);
    painter.rotate(-45.0);
    QPainterPath tag(QPointF(0.0, -72.0));
    tag.lineTo(44.0, -30.0);
    tag.lineTo(44.0, 62.0);
    tag.lineTo(-44.0, 62.0);
    tag.lineTo(-44.0, -30.0);
    tag.closeSubpath();
    tag.addEllipse(QPointF(0.0, -34.0), 15.0, 15.0);
    tag.setFillRule(Qt::OddEvenFill);
    painter.setPen(QPen(Qt::white, 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(tag);

    painter.setPen(QPen(QColor(kAccent), 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(-16.0, -8.0), QPointF(0.0, 11.0), QPointF(16.0, -8.0)}));
    painter.drawLine(QPointF(0.0, 11.0), QPointF(0.0, 40.0));
    painter.drawLine(QPointF(-14.0, 17.0), QPointF(14.0, 17.0));
    painter.drawLine(QPointF(-14.0, 29.0), QPointF(14.0, 29.0));
    painter.restore();

    const QColor ink(0x2b, 0x33, 0x40);
    painter.setPen(QPen(ink, 18.0));
    painter.setBrush(QColor(255, 255, 255, 89));
    painter.drawEllipse(QPointF(166.0, 166.0), 40.0, 40.0);
    painter.setPen(QPen(ink, 24.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(198.0, 198.0), QPointF(224.0, 224.0));
}

}  // namespace

QPixmap SortKeyPicture(int index, qreal devicePixelRatio) {
    if (index <= 0 || index >= kSortKeyCount) return {};
    QPixmap pixmap = Canvas(kSortKeyPictureSize, devicePixelRatio);
    QPainter painter(&pixmap);
    Smooth(painter);
    switch (index) {
        case 1:
        case 2:
            DrawCurrencyCoin(painter, kSortGlyphBox);
            break;
        case 3:
            DrawHeart(painter, kSortGlyphBox.adjusted(0.0, 0.5, 0.0, 0.0));
            break;
        default:
            DrawParcel(painter, kSortGlyphBox);
            break;
    }
    DrawSortArrow(painter, index == 1);
    return pixmap;
}

QPixmap CreditLevelPicture(int index, qreal devicePixelRatio) {
    if (index < 0 || index >= kCreditLevelCount) return {};
    QPixmap pixmap = Canvas(kCreditLevelPictureSize, devicePixelRatio);
    QPainter painter(&pixmap);
    Smooth(painter);

    // Five 15-pixel cells two pixels apart fill 83 of the 88 pixels. Each glyph keeps half a
    // pixel inside its cell, so its outline never bleeds into the gap and the glyphs stay
    // separate even at a ratio of one.
    constexpr qreal kCell = 15.0;
    constexpr qreal kPitch = 17.0;
    constexpr qreal kTop = 4.0;
    const int family = index / kGlyphsPerFamily;
    const int count = index % kGlyphsPerFamily + 1;
    for (int i = 0; i < count; ++i) {
        const QRectF box = QRectF(1.0 + i * kPitch, kTop, kCell, kCell - 1.0).adjusted(0.5, 0.5, -0.5, -0.5);
        switch (family) {
            case 0:
                DrawHeart(painter, box);
                break;
            case 1:
                DrawDiamond(painter, box);
                break;
            case 2:
                DrawCrown(painter, box, Metal::Blue);
                break;
            default:
                DrawCrown(painter, box, Metal::Gold);
                break;
        }
    }
    return pixmap;
}

QPixmap SearchButtonPicture(bool hovered, qreal devicePixelRatio) {
    QPixmap pixmap = Canvas(kSearchButtonSize, devicePixelRatio);
    QPainter painter(&pixmap);
    Smooth(painter);

    const QRectF face = QRectF(QPointF(0.0, 0.0), kSearchButtonSize.toSizeF()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0.0, hovered ? QColor(0xff, 0xa2, 0x52) : QColor(kAccentLight));
    fill.setColorAt(1.0, hovered ? QColor(0xff, 0x78, 0x1a) : QColor(kAccent));
    painter.setPen(QPen(hovered ? QColor(0xf2, 0x6a, 0x10) : QColor(kAccentDeep), 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, 4.0, 4.0);

    // A one-pixel light line under the top edge gives the face a little depth without the
    // heavy bevel of older skins.
    painter.setPen(QPen(QColor(255, 255, 255, hovered ? 110 : 80), 1.0));
    painter.drawLine(QPointF(4.0, 1.5), QPointF(kSearchButtonSize.width() - 4.0, 1.5));

    const QString caption = QStringLiteral("搜索");
    const QFont font = ButtonFont();
    const QFontMetricsF metrics(font, &pixmap);
    constexpr qreal kGlyphWidth = 11.0;
    constexpr qreal kSpacing = 3.0;
    const qreal textWidth = metrics.horizontalAdvance(caption);
    const qreal left = (kSearchButtonSize.width() - (kGlyphWidth + kSpacing + textWidth)) / 2.0;
    const qreal middle = kSearchButtonSize.height() / 2.0;

    DrawMagnifier(painter, QPointF(left + 4.0, middle - 1.5), 3.6, Qt::white, 1.6);

    const QRectF textBox(left + kGlyphWidth + kSpacing, 0.0, textWidth + 1.0, kSearchButtonSize.height());
    painter.setFont(font);
    // The faint shadow keeps white text legible on the lighter hovered orange.
    painter.setPen(QColor(0x9a, 0x36, 0x00, 70));
    painter.drawText(textBox.translated(0.0, 1.0), Qt::AlignLeft | Qt::AlignVCenter, caption);
    painter.setPen(Qt::white);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, caption);
    return pixmap;
}

QPixmap CalculatorButtonPicture(bool hovered, qreal devicePixelRatio) {
    QPixmap pixmap = Canvas(kCalculatorButtonSize, devicePixelRatio);
    QPainter painter(&pixmap);
    Smooth(painter);

    if (hovered) {
        painter.setPen(QPen(QColor(0xff, 0xc0, 0x8a), 1.0));
        painter.setBrush(QColor(0xff, 0xf1, 0xe6));
        painter.drawRoundedRect(QRectF(0.5, 0.5, 24.0, 24.0), 5.0, 5.0);
    }

    // Whole-pixel edges throughout, so the keypad stays a crisp grid at a ratio of one.
    const QColor body = hovered ? QColor(kAccent) : QColor(kSlate);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(5.0, 3.0, 15.0, 19.0), 2.5, 2.5);

    painter.setBrush(QColor(0xf4, 0xf7, 0xfa));
    painter.drawRoundedRect(QRectF(7.0, 5.0, 11.0, 5.0), 1.0, 1.0);

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const bool equals = row == 2 && column == 2;
            if (equals && !hovered) {
                painter.setBrush(QColor(kAccentLight));
            } else {
                painter.setBrush(QColor(255, 255, 255, 225));
            }
            painter.drawRect(QRectF(7.0 + column * 4.0, 12.0 + row * 3.0, 3.0, 2.0));
        }
    }
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        DrawAppIcon(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QByteArray AppIconSvg() {
    return QByteArrayLiteral(R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="256" height="256" viewBox="0 0 256 256">
  <title>Velmora</title>
  <defs>
    <linearGradient id="ground" gradientUnits="userSpaceOnUse" x1="0" y1="8" x2="0" y2="248">
      <stop offset="0" stop-color="#ff8f33"/>
      <stop offset="1" stop-color="#f25000"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="240" height="240" rx="52" ry="52" fill="url(#ground)"/>
  <g transform="translate(100 100) rotate(-45)">
    <path d="M0 -72 L44 -30 L44 62 L-44 62 L-44 -30 Z M15 -34 A15 15 0 1 0 -15 -34 A15 15 0 1 0 15 -34 Z"
          fill="#ffffff" fill-rule="evenodd" stroke="#ffffff" stroke-width="12" stroke-linejoin="round"/>
    <g fill="none" stroke="#ff6a00" stroke-width="9" stroke-linecap="round" stroke-linejoin="round">
      <polyline points="-16,-8 0,11 16,-8"/>
      <line x1="0" y1="11" x2="0" y2="40"/>
      <line x1="-14" y1="17" x2="14" y2="17"/>
      <line x1="-14" y1="29" x2="14" y2="29"/>
    </g>
  </g>
  <circle cx="166" cy="166" r="40" fill="#ffffff" fill-opacity="0.35" stroke="#2b3340" stroke-width="18"/>
  <line x1="198" y1="198" x2="224" y2="224" stroke="#2b3340" stroke-width="24" stroke-linecap="round"/>
</svg>
)svg");
}

}  // namespace velmora::ui
