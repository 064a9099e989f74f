#pragma once

#include <QComboBox>
#include <QIcon>
#include <QString>

namespace velmora::ui {

// A select-only picker whose entries carry a caption, an optional picture and an integer id
// (the category chooser, the sort, credit, location and view mode pickers). It reports only
// the user's picks; selecting from the program reports nothing.
class SkinPicker final : public QComboBox {
    Q_OBJECT
public:
    explicit SkinPicker(QWidget* parent = nullptr);

    void AddEntry(const QString& caption, int id = 0, const QIcon& picture = {}, const QString& tooltip = {});
    void ClearEntries();
    int Count() const { return count(); }
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    QString Text() const { return currentText(); }
    int EntryId(int index) const;
    QString EntryCaption(int index) const { return itemText(index); }

signals:
    // The user picked an entry (the one already shown too).
    void Picked();
};

}  // namespace velmora::ui
