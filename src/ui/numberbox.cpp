/*
 * Sets up the spin box's range, step and text length, and lets a caller set the shown text apart
 * from the value.
 */
#include "ui/numberbox.h"

#include <QLineEdit>

namespace velmora::ui {

NumberBox::NumberBox(QWidget* parent) : QSpinBox(parent) {
    setRange(0, kMaximum);
    setSingleStep(1);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setAccelerated(true);
    lineEdit()->setMaxLength(9);
}

QString NumberBox::Text() const { return lineEdit()->text(); }

void NumberBox::SetText(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    // Demanding that the number prints back to the same text keeps "007" from setting 7.
    if (ok && number >= 0 && number <= kMaximum && text == QString::number(number)) {
        setValue(number);
    }
    lineEdit()->setText(text);
}

}  // namespace velmora::ui
