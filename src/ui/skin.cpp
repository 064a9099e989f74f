/*
 * Builds the application's look: a Fusion style, a palette, a pixel-sized font and one style
 * sheet, plus a one-time registration of the compiled-in pictures that the sheet's arrow images
 * load from ":/velmora/...". ApplySkin puts these together in order. It registers the resources
 * first, so the sheet's url() images resolve, then sets the style, palette and font, and sets the
 * sheet last, on top of them. Widgets that draw the skin's pictures without the sheet reach the
 * same registration through UseSkinResources.
 */
#include "ui/skin.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

// The skin's pictures are compiled into this static library; a static library's resources
// must be registered by hand, outside any namespace.
static void RegisterSkinResources() { Q_INIT_RESOURCE(skin); }

namespace velmora::ui {

namespace {
// The marketplace's orange, a little softened for long use.
constexpr QRgb kAccent = 0xff6a1f;
}  // namespace

// Many rules select widgets by object name (#captionBar, #pageNotice, #tabPage), so a widget whose
// objectName changes loses its styling without any error. Bare type selectors such as QLabel or
// QPushButton reach every such widget in the application.
QString SkinStyleSheet() {
    // A raw string literal, so the sheet's quotes and parentheses need no escaping; the vertical
    // scroll bar's arrow buttons are given zero height here, leaving only the track and the
    // handle.
    return QStringLiteral(R"QSS(
QWidget#form1 { background: #ffffff; }
QWidget#formFrame { background: #ffffff; border: 1px solid #d9dde3; }
QWidget#captionBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ff8a3d, stop:1 #ff6a1f); }
QLabel#captionText { color: #ffffff; font-weight: 600; font-size: 13px; }
QToolButton#captionMinimise, QToolButton#captionClose { color: #ffffff; border: none; font-size: 14px; }
QToolButton#captionMinimise:hover { background: rgba(255, 255, 255, 0.22); }
QToolButton#captionClose:hover { background: #e0433a; }
QWidget#clientArea { background: #f5f6f8; }
QFrame#searchPanel { background: #ffffff; border: 1px solid #e3e6eb; border-radius: 6px; }
QLabel { color: #4a4f57; }
QComboBox, QSpinBox {
    background: #ffffff; border: 1px solid #cfd4db; border-radius: 3px;
    padding: 0px 4px; color: #1f2329; selection-background-color: #ffe2cf; selection-color: #1f2329;
}
QComboBox:hover, QSpinBox:hover { border-color: #ff9a5c; }
QComboBox:focus, QSpinBox:focus { border-color: #ff6a1f; }
QComboBox:disabled, QSpinBox:disabled { background: #f1f2f4; color: #a3a8b0; border-color: #e1e4e8; }
QComboBox::drop-down { border: none; width: 14px; }
QComboBox::down-arrow { image: url(:/velmora/arrow-down.svg); width: 8px; height: 5px; }
QComboBox::down-arrow:disabled { image: url(:/velmora/arrow-down-disabled.svg); }
QComboBox QAbstractItemView { background: #ffffff; border: 1px solid #cfd4db; outline: 0;
    selection-background-color: #fff0e6; selection-color: #1f2329; }
QSpinBox { padding: 0px 1px 0px 3px; }
QSpinBox::up-button, QSpinBox::down-button { width: 11px; border: none; background: transparent; }
QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: #fff0e6; }
QSpinBox::up-arrow { image: url(:/velmora/arrow-up.svg); width: 7px; height: 4px; }
QSpinBox::down-arrow { image: url(:/velmora/arrow-down.svg); width: 7px; height: 4px; }
QSpinBox::up-arrow:disabled { image: url(:/velmora/arrow-up-disabled.svg); }
QSpinBox::down-arrow:disabled { image: url(:/velmora/arrow-down-disabled.svg); }
QCheckBox { color: #4a4f57; spacing: 4px; }
QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid #b9bfc8; border-radius: 3px; background: #ffffff; }
QCheckBox::indicator:hover { border-color: #ff6a1f; }
QCheckBox::indicator:checked { background: #ff6a1f; border-color: #ff6a1f; }
QCheckBox:disabled { color: #a3a8b0; }
QWidget#tabControl { background: #ffffff; }
QWidget#tabPage { background: #ffffff; }
QWidget#selectionBar { background: #fff7f2; border-bottom: 1px solid #ffe0cc; }
QLabel#pageNotice { background: #ffffff; color: #8a9099; font-size: 14px; padding: 40px; }
QScrollBar:vertical { background: #f3f4f6; width: 19px; margin: 0; border-left: 1px solid #e6e8ec; }
QScrollBar::handle:vertical { background: #c9ced6; min-height: 28px; border-radius: 4px; margin: 2px 4px; }
QScrollBar::handle:vertical:hover { background: #ff9a5c; }
QScrollBar::handle:vertical:disabled { background: transparent; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QMenu { background: #ffffff; border: 1px solid #d9dde3; padding: 4px 0; }
QMenu::item { padding: 5px 28px 5px 20px; color: #1f2329; }
QMenu::item:selected { background: #fff0e6; color: #ff6a1f; }
QMenu::item:disabled { color: #b4b9c0; }
QMenu::separator { height: 1px; background: #e6e8ec; margin: 4px 8px; }
QToolTip { background: #ffffff; color: #1f2329; border: 1px solid #d9dde3; padding: 3px; }
QMessageBox { background: #ffffff; }
QPushButton { background: #ff6a1f; color: #ffffff; border: none; border-radius: 4px; padding: 5px 18px; min-width: 64px; }
QPushButton:hover { background: #ff8240; }
)QSS");
}

void UseSkinResources() {
    // A function-local static is initialised once, thread-safely, so however often ApplySkin and
    // widgets call this, the resources are registered only the first time.
    static const bool registered = [] {
        RegisterSkinResources();
        return true;
    }();
    (void)registered;
}

void ApplySkin(QApplication& app) {
    UseSkinResources();
    // Fusion draws the same base controls on every platform, and the sheet's sub-control rules are
    // laid over it.
    app.setStyle(QStringLiteral("Fusion"));
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(0xf5f6f8));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x1f2329));
    palette.setColor(QPalette::WindowText, QColor(0x4a4f57));
    // The same accent value the sheet uses for focused borders and checked boxes, so palette-drawn
    // selections match the sheet-styled ones.
    palette.setColor(QPalette::Highlight, QColor(kAccent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    app.setPalette(palette);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // Pixel size, like the sheet's px font sizes, so the base text and the styled labels keep the
    // same proportions.
    font.setPixelSize(12);
    app.setFont(font);
    // Set last: the sheet's rules are laid over the palette and font set just above.
    app.setStyleSheet(SkinStyleSheet());
}

}  // namespace velmora::ui
