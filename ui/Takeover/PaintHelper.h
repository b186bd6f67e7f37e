// Copies a back buffer into a window.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include "platform/win32/win32.h"

namespace Keldra2 {

class PaintHelper {
public:
    // Copies the bitmap (or only its rectangle `part`, which stays at its place
    // relative to the bitmap) into the window at `offset`; throws
    // std::system_error (after logging) when the copy fails.
    static void DoBitBlt(const QPoint& offset, const QImage& bitmap, HWND window,
                         const QRect& part = QRect());
};

}  // namespace Keldra2
