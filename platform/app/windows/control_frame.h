// What the host's buttons and bars share: the raised or sunken frame they draw
// and the press-and-release that makes a click.
#pragma once

#include <QColor>
#include <QRect>

#include "platform/win32/win32.h"

class QPainter;

namespace hostwin {
class HostWindow;
}

namespace hostapp {

// Handles a left-button press or release on `w` (true then, and `w` repaints):
// `pressed` follows the button, and `clicked` is set when a release inside `w`
// ends a press that began there.
bool TrackPress(hostwin::HostWindow& w, bool& pressed, UINT msg, LPARAM l, bool& clicked);
void PaintFrame(QPainter& p, const QRect& r, bool sunken, const QColor& face);

}  // namespace hostapp
