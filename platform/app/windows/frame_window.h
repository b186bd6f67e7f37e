// The host's rendered-frame window: a dialog ("#32770") owned by the main
// window whose first child is the image window ("BitmapWindow"), followed by two
// rollout panels ("RollupWindow"). The image window shows a host bitmap at a
// zoom of a power of two with its own scroll bars; its first child is the host
// toolbar with twelve "CustButton"s, the 11th (show overlays) and 12th (show
// interface) being check buttons. The title ends in the zoom, as "(1:2)".
#pragma once

#include <QImage>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/app/windows/controls.h"
#include "platform/win32/hostwin.h"

class Bitmap;
class QScrollBar;

namespace hostapp {

// The host toolbar band at the top of the image window.
class HOST_EXPORT HostToolbar : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kButtons = 12;
    static constexpr int kShowOverlays = 10;   // 0-based index of the 11th button
    static constexpr int kShowInterface = 11;  // the 12th
    static constexpr int kHeight = 30;
    static constexpr int kButtonSize = 22;
    explicit HostToolbar(QWidget* parent);
    CustButton* Button(int i) const { return buttons_.at(static_cast<size_t>(i)); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::array<CustButton*, kButtons> buttons_{};
};

class HOST_EXPORT BitmapWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kMinZoomLevel = -6;  // 1:64
    static constexpr int kMaxZoomLevel = 6;   // 64:1
    explicit BitmapWindow(QWidget* parent);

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
    std::function<void()> onZoomChanged;

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;
    void ScrollBarsChanged() override;
    QColor BackgroundColor() const override { return QColor(68, 68, 68); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect ViewRect() const;   // client area under the toolbar, without shown scroll bars
    QRect ImageRect() const;  // where the whole image lands, client coordinates
    void UpdateScrollInfo();
    void ConvertRows(int x0, int y0, int x1, int y1);
    void Scroll(int bar, int code, int thumb);

    HostToolbar* toolbar_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
    Bitmap* bitmap_ = nullptr;
    mutable std::mutex cacheMutex_;
    QImage cache_;                   // the bitmap as 8-bit display pixels
    std::atomic<int> zoomLevel_{0};  // read by the renderer's threads
    int scrollBarExtent_ = 16;
    bool passingWheel_ = false;
    bool syncing_ = false;
};

class HOST_EXPORT FrameWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    static constexpr int kRollupHeight = 64;
    // A frame dialog owned by `owner` (the host main window).
    explicit FrameWindow(QWidget* owner);

    BitmapWindow* Image() const { return image_; }
    HostToolbar* Toolbar() const { return image_->Toolbar(); }
    RollupWindow* RollupA() const { return rollA_; }
    RollupWindow* RollupB() const { return rollB_; }

    // The title before the zoom, for example "Perspective, frame 0, RGBA Color 16 Bits/Channel".
    void SetTitleBase(const std::wstring& base);
    const std::wstring& TitleBase() const { return titleBase_; }
    // Writes the host's title through WM_SETTEXT (so subclasses may replace it).
    void UpdateTitle();
    // "(1:2)" for level -1, "(1:1)" for 0, "(4:1)" for 2.
    static std::wstring ZoomText(int level);
    // The show-interface button: the rollouts are shown with the interface.
    bool InterfaceShown() const;
    void SetInterfaceShown(bool on);
    // When set (the default), closing destroys the dialog; else it only hides.
    void SetCloseDestroys(bool on) { closeDestroys_ = on; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    BitmapWindow* image_;
    RollupWindow* rollA_;
    RollupWindow* rollB_;
    std::wstring titleBase_ = L"Frame";
    bool closeDestroys_ = true;
};

}  // namespace hostapp
