// A check box drawn as a flat push button: the checked colour while checked.
#pragma once

#include "ui/Controls/MaxButton.h"

namespace Keldra2 {

class CheckButton : public MaxButton {
    Q_OBJECT
public:
    explicit CheckButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace Keldra2
