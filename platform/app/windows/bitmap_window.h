#pragma once

#include <QImage>
#include <atomic>
#include <mutex>

#include "platform/app/windows/host_toolbar.h"

class Bitmap;
class QScrollBar;

namespace hostapp {

// The frame window's image window ("BitmapWindow"): the host toolbar on top, the
// bitmap below at a zoom of a power of two, with its own scroll bars.
class HOST_EXPORT BitmapWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kMinZoomLevel = -6;  // 1:64
    static constexpr int kMaxZoomLevel = 6;   // 64:1
    // `buttons`: the host toolbar's number of buttons.
    explicit BitmapWindow(QWidget* parent, int buttons = HostToolbar::kButtons);

    HostToolbar* Toolbar() const { return toolbar_; }
    // The bitmap shown (not owned); null shows the empty canvas.
    void SetBitmap(Bitmap* bm);
    Bitmap* GetBitmap() const { return bitmap_; }
    // Reads the rectangle (image pixels, right and bottom exclusive) from the
    // bitmap again and invalidates where it is shown. Safe from the
    // renderer's worker threads.
    void RefreshRect(int x0, int y0, int x1, int y1);
    void RefreshAll();
    // The zoom is 2^level, level in [kMinZoomLevel, kMaxZoomLevel].
    int ZoomLevel() const { return zoomLevel_.load(); }
    double Zoom() const;
    // Zooms about a point in client coordinates, keeping the image point under it.
    void SetZoomLevel(int level, QPoint aboutClient);
    void SetZoomLevel(int level);
    // Where the image pixel (x, y) appears, in client coordinates.
    QPoint ImageToClient(QPoint p) const;
    QImage DisplayImage() const;
    // The wheel message is being passed on to the frame dialog.
    bool PassingWheel() const { return passingWheel_; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;
    void ScrollBarsChanged() override;
    QColor BackgroundColor() const override { return QColor(68, 68, 68); }

Q_SIGNALS:
    void ZoomChanged();

public:
    QRect ViewRect() const;   // client area under the toolbar, without shown scroll bars
    QRect ImageRect() const;  // where the whole image lands, client coordinates

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void UpdateScrollInfo();
    void ConvertRows(int x0, int y0, int x1, int y1);
    void Scroll(int bar, int code, int thumb);

    HostToolbar* toolbar_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
    mutable std::mutex cacheMutex_;  // guards the bitmap pointer and the cache
    Bitmap* bitmap_ = nullptr;       // set on the main thread, read by the renderer's too
    QImage cache_;                   // the bitmap as 8-bit display pixels
    std::atomic<int> zoomLevel_{0};  // read by the renderer's threads
    int scrollBarExtent_ = 16;
    bool passingWheel_ = false;
    bool syncing_ = false;
};

}  // namespace hostapp
