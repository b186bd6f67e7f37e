// The host's flat button: host colours, no focus cues, a raised frame (always,
// or only while hovered).
#pragma once

#include <QPushButton>

#include "ui/Controls/IKeldraControl.h"

namespace Keldra2 {

class MaxButton : public QPushButton, public IKeldraControl {
    Q_OBJECT
public:
    explicit MaxButton(QWidget* parent = nullptr);
    bool FrameOnMouseOverOnly = false;
    void UpdateInterfaceColors() override { update(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool hovered_ = false;
};

// Draws a one-pixel 3D frame in the host's frame colours.
void DrawHostFrame(class QPainter& p, const QRect& r, bool sunken);

}  // namespace Keldra2
