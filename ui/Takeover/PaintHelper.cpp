/*
 * Copies an image to a window by way of a temporary device bitmap in a memory context, releasing
 * each GDI object on success and on failure alike.
 */
#include "ui/Takeover/PaintHelper.h"

#include <stdexcept>
#include <system_error>

#include "platform/win32/hostwin.h"
#include "ui/Format.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

void PaintHelper::DoBitBlt(const QPoint& offset, const QImage& bitmap, HWND window, const QRect& part) {
    // The part is cut to the bitmap's bounds. With offset (10, 20), a part starting at (5, 5)
    // lands at (15, 25).
    const QRect r = part.isEmpty() ? bitmap.rect() : part & bitmap.rect();
    HDC windowDC = GetDC(window);
    HDC bufferDC = CreateCompatibleDC(windowDC);
    HBITMAP device = hostwin::CreateBitmapFromImage(bitmap);
    HGDIOBJ old = SelectObject(bufferDC, device);
    // In every case the old selection comes back and the device bitmap and both contexts go.
    auto release = [&] {
        // GDI can't delete a bitmap that is still selected into a context, so the old one goes
        // back first.
        if (old) SelectObject(bufferDC, old);
        if (device) DeleteObject(device);
        DeleteDC(bufferDC);
        if (windowDC) ReleaseDC(window, windowDC);
    };
    if (!old) {
        Logger::Log(QStringLiteral("Exception in DoBitBlt. hOldObject is null."));
        release();
        throw std::runtime_error("Exception in DoBitBlt. hOldObject is null.");
    }
    if (!windowDC || !BitBlt(windowDC, offset.x() + r.x(), offset.y() + r.y(), r.width(), r.height(),
                             bufferDC, r.x(), r.y(), SRCCOPY)) {
        // Read at once, because logging and releasing may overwrite the last error.
        const DWORD code = GetLastError();
        Logger::Log(Format(QStringLiteral("Exception in DoBitBlt. BitBlt failed with error {0}."),
                           static_cast<qint64>(code)));
        release();
        throw std::system_error(static_cast<int>(code), std::system_category(), "BitBlt failed");
    }
    release();
}

}  // namespace Keldra2
