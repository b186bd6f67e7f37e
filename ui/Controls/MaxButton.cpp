/*
 * Paints a push button entirely in the host's colours from its checked, pressed, hovered and
 * enabled states. Enter and leave events keep hovered_, which subclasses also read, and
 * DrawHostFrame is shared with other controls.
 */
#include "ui/Controls/MaxButton.h"

#include <QPainter>

#include "ui/Root.h"

namespace Keldra2 {

void DrawHostFrame(QPainter& p, const QRect& r, bool sunken) {
    const QRect f = r.adjusted(0, 0, -1, -1);
    p.setPen(sunken ? Root::FrameHighPen : Root::FrameLowPen);
    p.drawLine(f.topLeft(), f.topRight());
    p.drawLine(f.topLeft(), f.bottomLeft());
    // Sunken swaps the two pens. This pair is drawn last and so owns the corners it shares with
    // the first.
    p.setPen(sunken ? Root::FrameLowPen : Root::FrameHighPen);
    p.drawLine(f.bottomLeft(), f.bottomRight());
    p.drawLine(f.topRight(), f.bottomRight());
}

MaxButton::MaxButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    // A click leaves the focus where it was, for instance in a text box.
    setFocusPolicy(Qt::NoFocus);
}

void MaxButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(e);
}

void MaxButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(e);
}

void MaxButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isChecked() ? Root::CheckedColor : Root::BackColor);
    if (!icon().isNull()) {
        const QSize s = iconSize();
        // Centred, and shifted by one pixel while pressed: a 16-pixel icon in a 24-pixel button
        // sits at 4, then at 5.
        const QPoint at((width() - s.width()) / 2 + (isDown() ? 1 : 0),
                        (height() - s.height()) / 2 + (isDown() ? 1 : 0));
        p.drawPixmap(at, icon().pixmap(s, isEnabled() ? QIcon::Normal : QIcon::Disabled));
    }
    if (!text().isEmpty()) {
        p.setPen(isEnabled() ? Root::ForeColor : Root::DisabledTextColor);
        p.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter, text());
    }
    if (!FrameOnMouseOverOnly || hovered_ || isDown()) DrawHostFrame(p, rect(), isDown());
}

}  // namespace Keldra2
