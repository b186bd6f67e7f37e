// A radio button in button look: the checked colour while checked.
#pragma once

#include "ui/Controls/MaxButton.h"

namespace Keldra2 {

class MaxRadioButton : public MaxButton {
    Q_OBJECT
public:
    explicit MaxRadioButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace Keldra2
