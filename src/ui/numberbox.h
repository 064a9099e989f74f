#pragma once

#include <QSpinBox>
#include <QString>

namespace velmora::ui {

// A number box for whole numbers from 0 to 999999999, typed (at most 9 characters) or
// stepped by 1. It has a number and a text; the text is what the user sees, and may be
// empty while the number keeps the last value.
class NumberBox final : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int kMaximum = 999999999;

    explicit NumberBox(QWidget* parent = nullptr);

    int Number() const { return value(); }
    void SetNumber(int number) { setValue(number); }
    QString Text() const;
    // A text that reads as a number in range sets the number too; any other text is shown
    // as it is and leaves the number alone.
    void SetText(const QString& text);
};

}  // namespace velmora::ui
