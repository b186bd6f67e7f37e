/*
 * Replaces the base button's painting with one driven by the checked state: fill, icon, text, then
 * frame, while MaxButton still tracks the hovering.
 */
#include "ui/Controls/CheckButton.h"

#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

CheckButton::CheckButton(QWidget* parent) : MaxButton(parent) { setCheckable(true); }

void CheckButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Unchecked, the button takes its parent's window colour and so blends into it.
    const QColor back = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : Root::BackColor;
    p.fillRect(rect(), isChecked() ? Root::CheckedColor : back);
    if (!icon().isNull()) {
        const QSize s = iconSize();
        p.drawPixmap(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2),
                     icon().pixmap(s, isEnabled() ? QIcon::Normal : QIcon::Disabled));
    }
    if (!text().isEmpty()) {
        p.setPen(isEnabled() ? Root::ForeColor : Root::DisabledTextColor);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    // With FrameOnMouseOverOnly set, a checked button still keeps its frame.
    if (!FrameOnMouseOverOnly || isChecked() || hovered_) DrawHostFrame(p, rect(), isChecked());
}

}  // namespace Keldra2
