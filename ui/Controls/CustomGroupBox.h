// A group box drawn in the host's text colour, its title on a background patch.
#pragma once

#include <QWidget>

#include "ui/Controls/IKeldraControl.h"

namespace Keldra2 {

class CustomGroupBox : public QWidget, public IKeldraControl {
    Q_OBJECT
public:
    explicit CustomGroupBox(QWidget* parent = nullptr) : QWidget(parent) {}
    QString Title;
    void UpdateInterfaceColors() override { update(); }

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace Keldra2
