/*
 * Builds a white picture of a QR code with a wrapped title and a bold price beneath, shows it in a
 * dialog that deletes itself on closing, and saves it as PNG on request. QrPicture measures both
 * texts first to size the image, then draws them with the same boxes and gaps. SavePicture gets
 * its path from m_chooseFile, which the constructor sets to a save-file dialog.
 */
#include "ui/qrwindow.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

namespace velmora::ui {

namespace {

constexpr int kMargin = 16;

}  // namespace

QImage QrPicture(const QImage& code, const QString& title, const QString& price, int width) {
    // Texts are laid out in the width less both margins; a width of 300 leaves 268.
    const int inner = width - 2 * kMargin;
    QFont titleFont;
    titleFont.setPixelSize(14);
    QFont priceFont = titleFont;
    priceFont.setPixelSize(18);
    priceFont.setBold(true);
    const QRect titleBox =
        QFontMetrics(titleFont).boundingRect(QRect(0, 0, inner, 1000), Qt::TextWordWrap | Qt::AlignHCenter, title);
    const int priceHeight = QFontMetrics(priceFont).height();
    // The 8 and 6 are the gaps under the code and under the title; the drawing below must add the
    // same amounts or the price would leave the image.
    const int height = kMargin + code.height() + 8 + titleBox.height() + 6 + priceHeight + kMargin;

    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    // At its own size: every module stays a whole number of pixels, as scanners like them.
    painter.drawImage(QPoint((width - code.width()) / 2, kMargin), code);
    int y = kMargin + code.height() + 8;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(titleFont);
    painter.setPen(QColor(31, 35, 41));
    painter.drawText(QRect(kMargin, y, inner, titleBox.height()), Qt::TextWordWrap | Qt::AlignHCenter, title);
    y += titleBox.height() + 6;
    painter.setFont(priceFont);
    painter.setPen(QColor(255, 41, 0));
    painter.drawText(QRect(kMargin, y, inner, priceHeight), Qt::AlignHCenter, price);
    return picture;
}

QrWindow::QrWindow(const QImage& code, const QString& title, const QString& price, QWidget* parent)
    : QDialog(parent), m_picture(QrPicture(code, title, price, kQrPictureWidth)) {
    setObjectName(QStringLiteral("qrWindow"));
    setWindowTitle(QStringLiteral("二维码"));
    // The dialog frees itself on closing, so it has to be created with new and not used after it
    // closes.
    setAttribute(Qt::WA_DeleteOnClose);
    m_chooseFile = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("保存图片"), QStringLiteral("二维码.png"),
                                            QStringLiteral("PNG 图片 (*.png)"));
    };

    auto* shown = new QLabel(this);
    shown->setPixmap(QPixmap::fromImage(m_picture));
    shown->setAlignment(Qt::AlignCenter);
    auto* save = new QPushButton(QStringLiteral("保存图片"), this);
    connect(save, &QPushButton::clicked, this, [this] { SavePicture(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(shown);
    layout->addWidget(save, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint());
}

bool QrWindow::SavePicture() {
    QString file = m_chooseFile ? m_chooseFile(this) : QString();
    if (file.isEmpty()) {
        return false;
    }
    // A chosen name without the suffix gets it added: "code" becomes "code.png", while "CODE.PNG"
    // is kept as it is.
    if (!file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        file += QLatin1String(".png");
    }
    return m_picture.save(file, "PNG");
}

}  // namespace velmora::ui
