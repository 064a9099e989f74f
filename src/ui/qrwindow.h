#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class QLabel;

namespace velmora::ui {

// The small window of an item's QR code: the code, the item's title and price under it, and
// "保存图片", which saves all three as one PNG picture, as it is shown.
class QrWindow final : public QDialog {
    Q_OBJECT
public:
    // Asks where to save; an empty answer saves nothing. Tests answer it themselves.
    using SaveFileChooser = std::function<QString(QWidget* parent)>;

    // `code` is the QR code drawn with its quiet zone, one or more pixels a module.
    QrWindow(const QImage& code, const QString& title, const QString& price, QWidget* parent = nullptr);

    // The picture "保存图片" saves: the code with the title and price under it.
    QImage Picture() const { return m_picture; }
    void SetSaveFileChooser(SaveFileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Saves the picture where the chooser says; false when nothing was saved.
    bool SavePicture();

private:
    QImage m_picture;
    SaveFileChooser m_chooseFile;
};

// How wide the window's picture is, and how wide a code may be drawn in it.
inline constexpr int kQrPictureWidth = 300;
inline constexpr int kQrCodeMaxWidth = kQrPictureWidth - 32;

// The picture of a QR code with its title and price under it, `width` pixels wide; the code
// is drawn at its own size.
QImage QrPicture(const QImage& code, const QString& title, const QString& price, int width);

}  // namespace velmora::ui
