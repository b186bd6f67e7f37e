// A text box in the host's window colours; while it has the focus the host's
// keyboard accelerators are off.
#pragma once

#include <QLineEdit>

namespace Keldra2 {

class MaxTextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit MaxTextBox(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace Keldra2
