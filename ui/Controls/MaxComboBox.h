// A combo box in the host's window colours; its dropped-down list is
// registered with the host as a modeless dialog, so the host's keys leave it alone.
#pragma once

#include <QComboBox>

namespace Keldra2 {

class MaxComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit MaxComboBox(QWidget* parent = nullptr);
    void showPopup() override;
    void hidePopup() override;

private:
    bool registered_ = false;
};

}  // namespace Keldra2
