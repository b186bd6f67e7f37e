// Memory device contexts and the device bitmaps selected into them: enough GDI
// for a back buffer to be copied into a window with BitBlt.
#include <QImage>
#include <QPainter>
#include <mutex>
#include <set>

#include "platform/win32/window_registry.h"

using namespace hostwin;

namespace {

struct DeviceBitmap {
    QImage image;
};

// What a new memory DC holds, as on Windows: a one-pixel bitmap that is never deleted.
DeviceBitmap g_stockBitmap{QImage(1, 1, QImage::Format_ARGB32_Premultiplied)};

struct MemoryDC {
    DeviceBitmap* selected = &g_stockBitmap;
};

std::mutex g_gdiMutex;
std::set<DeviceBitmap*> g_deviceBitmaps;
std::set<MemoryDC*> g_memoryDCs;

MemoryDC* ValidMemoryDC(HDC dc) {
    auto* m = static_cast<MemoryDC*>(dc);
    return g_memoryDCs.count(m) ? m : nullptr;
}

}  // namespace

namespace hostwin {

HBITMAP CreateBitmapFromImage(const QImage& image) {
    if (image.isNull()) return nullptr;
    // Opaque and premultiplied images are shared as they are (a later change to
    // the caller's image detaches it from the device bitmap).
    const bool asIs =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
    auto* b = new DeviceBitmap{asIs ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    std::lock_guard<std::mutex> lock(g_gdiMutex);
    g_deviceBitmaps.insert(b);
    return b;
}

BOOL DeleteDeviceBitmap(HGDIOBJ obj) {
    std::lock_guard<std::mutex> lock(g_gdiMutex);
    auto* b = static_cast<DeviceBitmap*>(obj);
    if (!g_deviceBitmaps.erase(b)) return FALSE;
    // A bitmap still selected somewhere leaves that context empty.
    for (MemoryDC* m : g_memoryDCs)
        if (m->selected == b) m->selected = &g_stockBitmap;
    delete b;
    return TRUE;
}

}  // namespace hostwin

extern "C" {

HDC CreateCompatibleDC(HDC) {
    auto* m = new MemoryDC;
    std::lock_guard<std::mutex> lock(g_gdiMutex);
    g_memoryDCs.insert(m);
    return m;
}

BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::mutex> lock(g_gdiMutex);
    MemoryDC* m = ValidMemoryDC(dc);
    if (!m) return FALSE;
    g_memoryDCs.erase(m);
    delete m;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    std::lock_guard<std::mutex> lock(g_gdiMutex);
    MemoryDC* m = ValidMemoryDC(dc);
    auto* b = static_cast<DeviceBitmap*>(obj);
    if (!m || !b || (b != &g_stockBitmap && !g_deviceBitmaps.count(b))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DeviceBitmap* old = m->selected;
    m->selected = b;
    return old;
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    if (rop != SRCCOPY || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QImage source;
    QImage* target = nullptr;
    QRegion clip;
    {
        std::lock_guard<std::mutex> lock(g_gdiMutex);
        MemoryDC* from = ValidMemoryDC(src);
        if (!from) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        source = from->selected->image;  // shared: the drawing below reads it without a copy
        if (MemoryDC* to = ValidMemoryDC(dst)) {
            target = &to->selected->image;
            clip = target->rect();
        }
    }
    if (!target) {
        // A window's context: only its own thread paints its surface.
        target = DCImage(dst);
        clip = DCClip(dst);
        if (!target || !OnMainThread()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    QPainter p(target);
    p.setClipRegion(clip);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(x, y), source, QRect(x1, y1, cx, cy));
    return TRUE;
}

}  // extern "C"
