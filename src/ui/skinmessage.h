#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace velmora::ui {

// The modal message box: a text, a title, the question icon and one OK button. Tests set an
// answerer that is called instead of showing the box, so no test ever waits on a dialog.
class SkinMessage final {
public:
    using Answerer = std::function<void(const QString& text, const QString& title)>;
    using QuestionAnswerer = std::function<bool(const QString& text, const QString& title)>;

    // Shows the box over `parent` and returns when the user has closed it.
    static void MessageDlg(QWidget* parent, const QString& text, const QString& title);

    // The same box with the warning icon, for what went wrong outside the program.
    static void Warning(QWidget* parent, const QString& text, const QString& title);

    // Replaces the boxes for the rest of the run (or until reset with an empty function).
    static void SetAnswerer(Answerer answerer);

    // A question with Yes and No and no owner window; true for Yes. Tests answer it through
    // their own function, as above.
    static bool AskYesNo(const QString& text, const QString& title);
    static void SetQuestionAnswerer(QuestionAnswerer answerer);
};

}  // namespace velmora::ui
