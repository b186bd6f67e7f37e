// The text box of a spinner: the value in fixed-point form; Enter validates,
// Tab moves to the next spinner; while it has the focus the host's keyboard
// accelerators are off.
#pragma once

#include <QLineEdit>

namespace Keldra2 {

class SpinnerTextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SpinnerTextBox(QWidget* parent = nullptr);

    double Value() const { return value_; }
    // Shows the value; raises ValueChanged when it differs.
    void SetValue(double v);
    int DecimalLength() const { return decimals_; }
    void SetDecimalLength(int n);
    // Parses the text in the current culture: a number becomes the value, any
    // other text is replaced by the old value's.
    void ValidateText();
    bool Validated() const { return validated_; }

Q_SIGNALS:
    void ValueChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void ShowValue();
    double value_ = 0;
    int decimals_ = 2;
    bool validated_ = true;
};

}  // namespace Keldra2
