/*
 * Builds the dialog that edits the template text. It shows an editor holding `text`, a selectable
 * label with the placeholder help, and Save, Cancel and restore-default buttons. The restore
 * button only refills the editor with `defaultText`, and Save and Cancel just close the dialog.
 * Text() reads the editor itself, so it returns whatever is typed, even after Cancel.
 */
#include "ui/templatedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::ui {

TemplateDialog::TemplateDialog(const QString& text, const QString& defaultText, const QString& placeholderHelp,
                               QWidget* parent)
    : QDialog(parent), m_editor(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("templateDialog"));
    setWindowTitle(QStringLiteral("文案模板"));
    m_editor->setPlainText(text);
    m_editor->setMinimumSize(360, 140);

    auto* help = new QLabel(QStringLiteral("可以使用的占位符：\n") + placeholderHelp, this);
    help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    help->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QPushButton* restore = buttons->addButton(QStringLiteral("恢复默认"), QDialogButtonBox::ResetRole);
    // `defaultText` is captured by value, so the lambda keeps its own copy after the constructor's
    // reference argument is gone.
    connect(restore, &QPushButton::clicked, this, [this, defaultText] { m_editor->setPlainText(defaultText); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editor);
    layout->addWidget(help);
    layout->addWidget(buttons);
}

QString TemplateDialog::Text() const { return m_editor->toPlainText(); }

}  // namespace velmora::ui
