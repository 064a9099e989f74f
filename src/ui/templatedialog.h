#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace velmora::ui {

// The small dialog where the user writes the promotion text's template: the text, the list of
// placeholders it may use, and a button that puts the default back. Accepted, Text() is the
// new template.
class TemplateDialog final : public QDialog {
    Q_OBJECT
public:
    TemplateDialog(const QString& text, const QString& defaultText, const QString& placeholderHelp,
                   QWidget* parent = nullptr);

    QString Text() const;
    QPlainTextEdit* Editor() const { return m_editor; }

private:
    QPlainTextEdit* m_editor;
};

}  // namespace velmora::ui
