/*
 * Turns left-button messages into clicks for controls that keep their own pressed flag, and draws
 * the two-tone edge that makes them look raised or sunken.
 */
#include "platform/app/windows/control_frame.h"

#include <QPainter>

#include "platform/win32/hostwin.h"

namespace hostapp {

bool TrackPress(hostwin::HostWindow& w, bool& pressed, UINT msg, LPARAM l, bool& clicked) {
    clicked = false;
    if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONUP) return false;
    // Reads `pressed` before the next line overwrites it: a release without a press here, or
    // outside the rectangle, is no click.
    clicked = msg == WM_LBUTTONUP && pressed && w.rect().contains(GET_X_LPARAM(l), GET_Y_LPARAM(l));
    pressed = msg == WM_LBUTTONDOWN;
    InvalidateRect(w.Handle(), nullptr, FALSE);
    return true;
}

void PaintFrame(QPainter& p, const QRect& r, bool sunken, const QColor& face) {
    p.fillRect(r, face);
    p.setPen(sunken ? face.darker(160) : face.lighter(140));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(sunken ? face.lighter(140) : face.darker(160));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace hostapp
