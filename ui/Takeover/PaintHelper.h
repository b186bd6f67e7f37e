// Copies a back buffer into a window.
#pragma once

#include <QImage>
#include <QPoint>

#include "platform/win32/win32.h"

namespace Keldra2 {

class PaintHelper {
public:
    // Copies the whole bitmap into the window at `offset`; throws
    // std::system_error (after logging) when the copy fails.
    static void DoBitBlt(const QPoint& offset, const QImage& bitmap, HWND window);
};

}  // namespace Keldra2
