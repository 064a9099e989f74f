#include "ui/keywordbox.h"

#include <QLineEdit>

namespace velmora::ui {

KeywordBox::KeywordBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Completion would change the typed text on its own; the history is a plain list.
    setCompleter(nullptr);
    lineEdit()->setPlaceholderText(QStringLiteral("输入关键字"));
    lineEdit()->setClearButtonEnabled(false);
}

QStringList KeywordBox::Items() const {
    QStringList items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i) {
        items << itemText(i);
    }
    return items;
}

void KeywordBox::AddItem(const QString& text) {
    // Adding an item to an editable box whose list was empty selects it and replaces the
    // text; keep the text as it was.
    const QString keep = currentText();
    addItem(text);
    setEditText(keep);
}

}  // namespace velmora::ui
