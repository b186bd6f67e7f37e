/*
 * Paints only fill, text and frame; an icon, hovering or pressing changes nothing in the look.
 */
#include "ui/Controls/MaxRadioButton.h"

#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

MaxRadioButton::MaxRadioButton(QWidget* parent) : MaxButton(parent) {
    setCheckable(true);
    // Checking one button unchecks its siblings under the same parent.
    setAutoExclusive(true);
}

void MaxRadioButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isChecked() ? Root::CheckedColor : Root::BackColor);
    p.setPen(isEnabled() ? Root::ForeColor : Root::DisabledTextColor);
    p.drawText(rect(), Qt::AlignCenter, text());
    DrawHostFrame(p, rect(), isChecked());
}

}  // namespace Keldra2
