/*
 * Wraps a read-only combo box whose entries keep an integer id under their own item-data role,
 * beside a caption, picture and optional tooltip; the user's activations come out as Picked, while
 * SetItemIndex selects silently.
 */
#include "ui/skinpicker.h"

namespace velmora::ui {

namespace {
constexpr int kIdRole = Qt::UserRole + 1;
}

SkinPicker::SkinPicker(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    // `activated` is emitted for the user's choices only, never for setCurrentIndex.
    connect(this, &QComboBox::activated, this, [this](int) { emit Picked(); });
}

void SkinPicker::AddEntry(const QString& caption, int id, const QIcon& picture, const QString& tooltip) {
    addItem(picture, caption, QVariant());
    const int index = count() - 1;
    setItemData(index, id, kIdRole);
    if (!tooltip.isEmpty()) {
        setItemData(index, tooltip, Qt::ToolTipRole);
    }
}

void SkinPicker::ClearEntries() { clear(); }

void SkinPicker::SetItemIndex(int index) { setCurrentIndex(index); }

// An index out of range gives an invalid variant, which converts to 0.
int SkinPicker::EntryId(int index) const { return itemData(index, kIdRole).toInt(); }

}  // namespace velmora::ui
