#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace velmora::ui {

// The editable keyword box: free text plus a drop-down list of earlier keywords. Picking a
// list entry puts it into the text. The list is only ever changed by the program: Enter
// starts a search and must not add an entry of its own.
class KeywordBox final : public QComboBox {
    Q_OBJECT
public:
    explicit KeywordBox(QWidget* parent = nullptr);

    QString Text() const { return currentText(); }
    void SetText(const QString& text) { setEditText(text); }
    QStringList Items() const;
    void AddItem(const QString& text);
};

}  // namespace velmora::ui
