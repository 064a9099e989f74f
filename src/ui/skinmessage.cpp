/*
 * Shows modal message boxes and yes/no questions, but each call first checks a process-wide
 * answerer. When one is set, it gets the text and title and no box appears. The two answerers are
 * separate statics, and setting an empty one brings the real boxes back.
 */
#include "ui/skinmessage.h"

#include <QMessageBox>
#include <utility>

namespace velmora::ui {

namespace {
SkinMessage::Answerer& TestAnswerer() {
    static SkinMessage::Answerer answerer;
    return answerer;
}
SkinMessage::QuestionAnswerer& TestQuestionAnswerer() {
    static SkinMessage::QuestionAnswerer answerer;
    return answerer;
}

void ShowBox(QMessageBox::Icon icon, QWidget* parent, const QString& text, const QString& title) {
    if (const SkinMessage::Answerer& answerer = TestAnswerer()) {
        // The answerer sees no icon, so MessageDlg and Warning look alike to it.
        answerer(text, title);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("skinMessage"));
    box.exec();
}

}  // namespace

void SkinMessage::MessageDlg(QWidget* parent, const QString& text, const QString& title) {
    ShowBox(QMessageBox::Question, parent, text, title);
}

void SkinMessage::Warning(QWidget* parent, const QString& text, const QString& title) {
    ShowBox(QMessageBox::Warning, parent, text, title);
}

void SkinMessage::SetAnswerer(Answerer answerer) { TestAnswerer() = std::move(answerer); }

bool SkinMessage::AskYesNo(const QString& text, const QString& title) {
    if (const QuestionAnswerer& answerer = TestQuestionAnswerer()) {
        return answerer(text, title);
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("skinQuestion"));
    // Only Yes returns true; closing the box any other way counts as no.
    return box.exec() == QMessageBox::Yes;
}

void SkinMessage::SetQuestionAnswerer(QuestionAnswerer answerer) { TestQuestionAnswerer() = std::move(answerer); }

}  // namespace velmora::ui
