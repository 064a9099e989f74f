#include "ui/skinmessage.h"

#include <QMessageBox>
#include <utility>

namespace velmora::ui {

namespace {
SkinMessage::Answerer& TestAnswerer() {
    static SkinMessage::Answerer answerer;
    return answerer;
}
}  // namespace

void SkinMessage::MessageDlg(QWidget* parent, const QString& text, const QString& title) {
    if (const Answerer& answerer = TestAnswerer()) {
        answerer(text, title);
        return;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("skinMessage"));
    box.exec();
}

void SkinMessage::SetAnswerer(Answerer answerer) { TestAnswerer() = std::move(answerer); }

}  // namespace velmora::ui
