#pragma once

#include <QComboBox>
#include <QIcon>
#include <QString>
#include <functional>

namespace velmora::ui {

// A select-only picker whose entries carry a caption, an optional picture and an integer id
// (the category chooser, the sort, credit, location and view mode pickers). The change
// handler runs only when the user picks an entry; selecting from the program runs nothing.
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

    void SetOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }

private:
    std::function<void()> m_onChange;
};

}  // namespace velmora::ui
