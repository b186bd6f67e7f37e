// What the host's buttons and bars share: the raised or sunken frame they draw
// and the test whether a mouse message lies inside the control.
#pragma once

#include <QColor>
#include <QRect>

#include "platform/win32/win32.h"

class QPainter;
class QWidget;

namespace hostapp {

bool Inside(QWidget* w, LPARAM l);
void PaintFrame(QPainter& p, const QRect& r, bool sunken, const QColor& face);

}  // namespace hostapp
