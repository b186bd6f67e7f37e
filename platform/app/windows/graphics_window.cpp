/*
 * Composes a viewport's picture in layers: grey ground, image, grid, safe frame, then label. Draw
 * does this for both the screen and Picture, so getDIB exports what the window shows. The grid and
 * safe-frame switches and the output size are read from the core interface at each draw, not
 * stored here.
 */
#include "platform/app/windows/graphics_window.h"

#include <QPainter>
#include <cstring>
#include <limits>

#include "platform/sdk/core_interface.h"

namespace hostapp {

GraphicsWindow::GraphicsWindow(QWidget* parent, int viewIndex)
    : HostWindow(L"GraphicsWindow", parent), viewIndex_(viewIndex) {}

void GraphicsWindow::SetImage(const QImage& image) {
    image_ = image;
    InvalidateRect(Handle(), nullptr, FALSE);
}

void GraphicsWindow::Draw(QPainter& p, const QRect& r) const {
    p.fillRect(r, QColor(112, 112, 112));
    // Scales the image until it covers the window, then centres it. In a 400 by 300 window a 1600
    // by 800 image becomes 600 by 300 and starts at x = -100, losing 100 pixels on each side.
    if (!image_.isNull() && r.width() > 0 && r.height() > 0) {
        // Cover the window, centred: a viewport shows more or less at its edges.
        const QSize s = image_.size().scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(
            QRect(QPoint(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2), s),
            image_);
    }
    // A missing view simply means no grid and no safe frame.
    const ViewExp* view = GetCOREInterface()->getViewportByIndex(viewIndex_);
    if (view && view->getGridVisibility()) {
        p.setPen(QColor(80, 80, 80));
        // Lines start 40 pixels in and stop short of the far edge: a width of 120 gets them at 40
        // and 80.
        for (int x = r.x() + 40; x < r.right(); x += 40) p.drawLine(x, r.top(), x, r.bottom());
        for (int y = r.y() + 40; y < r.bottom(); y += 40) p.drawLine(r.left(), y, r.right(), y);
    }
    if (view && view->getSafeFrameVisibility()) {
        // The render's frame at the output aspect, fitted into the window.
        const Interface* ip = GetCOREInterface();
        // At least 1 by 1, so there is always an aspect ratio to scale. An output of 1920 by 1080
        // in a 408 by 308 window gives a 400 by 225 frame at (4, 41).
        const QSize out(std::max(ip->GetRendWidth(), 1), std::max(ip->GetRendHeight(), 1));
        const QSize s = out.scaled(r.size() - QSize(8, 8), Qt::KeepAspectRatio);
        p.setPen(QColor(230, 200, 40));
        p.drawRect(
            QRect(QPoint(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2), s));
    }
    if (!label_.isEmpty()) {
        // Light on a dark shadow: readable over the sky and over the floor.
        p.setPen(QColor(20, 20, 20));
        // The shadow lies one pixel right of and below the light text, and goes first so that the
        // text covers it.
        p.drawText(r.adjusted(7, 3, -5, -1), Qt::AlignLeft | Qt::AlignTop, label_);
        p.setPen(QColor(235, 235, 235));
        p.drawText(r.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignTop, label_);
    }
}

QImage GraphicsWindow::Picture() {
    QImage out(std::max(width(), 0), std::max(height(), 0), QImage::Format_ARGB32);
    // A window with no width or height gives a null image, which QPainter cannot paint on.
    if (out.isNull()) return out;
    QPainter p(&out);
    Draw(p, out.rect());
    return out;
}

void GraphicsWindow::PaintWindow(QPainter& p, const QRect&) { Draw(p, rect()); }

int GraphicsWindow::getWinSizeX() { return width(); }
int GraphicsWindow::getWinSizeY() { return height(); }

// Meant to be called twice: with a null `bmi` it only reports the bytes needed, then with a buffer
// of at least that size it fills in header and pixels. A 100 by 50 window needs a 40-byte header
// plus 20000 bytes. On failure `*size` is left as it was.
BOOL GraphicsWindow::getDIB(BITMAPINFO* bmi, int* size) {
    if (!size) return FALSE;
    // 64-bit sides keep the product from overflowing before it is compared with the int limit.
    const long long w = width(), h = height();
    const long long bytes = static_cast<long long>(sizeof(BITMAPINFOHEADER)) + w * h * 4;
    if (bytes > std::numeric_limits<int>::max()) return FALSE;
    if (!bmi) {
        *size = static_cast<int>(bytes);
        return TRUE;
    }
    if (*size < bytes) return FALSE;
    const QImage picture = Picture();
    BITMAPINFOHEADER hdr;
    hdr.biWidth = static_cast<LONG>(w);
    hdr.biHeight = static_cast<LONG>(h);  // bottom-up
    hdr.biBitCount = 32;
    hdr.biSizeImage = static_cast<DWORD>(w * h * 4);
    auto* out = reinterpret_cast<BYTE*>(bmi);
    std::memcpy(out, &hdr, sizeof hdr);
    // Picture rows run from the top and the DIB's from the bottom, so row y goes to h - 1 - y:
    // with 50 rows, row 0 is written last in the buffer. Pixels of four bytes need no row padding.
    BYTE* rows = out + sizeof hdr;
    // Format_ARGB32 is blue, green, red, alpha in memory on this machine, as a DIB's rows.
    for (long long y = 0; y < h; ++y)
        std::memcpy(rows + (h - 1 - y) * w * 4, picture.constScanLine(static_cast<int>(y)),
                    static_cast<size_t>(w) * 4);
    *size = static_cast<int>(bytes);
    return TRUE;
}

}  // namespace hostapp
