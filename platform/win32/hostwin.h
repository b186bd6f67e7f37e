// The Qt side of the host's window registry. Every host window is a widget
// registered with a class name, a parent (child windows) or an owner (top-level
// windows) and its place among its siblings. The widget's events reach the
// window's subclasses as Win32 messages; what the subclasses pass on reaches the
// window's own procedure and, at the end, Qt's own handling of the event.
#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <string>

class QMenu;

#include "platform/win32/win32.h"

namespace hostwin {

// A host window: a widget with a handle, a window procedure and a drawing
// surface that the procedure and GetDC paint into and paint events show.
class HOST_EXPORT HostWindow : public QWidget {
    Q_OBJECT
public:
    // A child window of `parent` (a host window or any registered widget), or,
    // with `topLevel`, a top-level window owned by `parent` (none: unowned).
    HostWindow(const std::wstring& className, QWidget* parent, bool topLevel = false,
               Qt::WindowFlags flags = {});
    ~HostWindow() override;

    HWND Handle() const { return hwnd_; }
    const std::wstring& ClassName() const { return className_; }

    // The window's own procedure; the default is DefWindowProcW.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Paints the part of the window that a paint message leaves invalid (the
    // default handling of WM_PAINT); `p` draws into the surface, clipped.
    virtual void PaintWindow(QPainter& p, const QRect& rcPaint);
    // The window text changed (WM_SETTEXT reached the default handling).
    virtual void TextChanged(const std::wstring& text);
    // Scroll information or scroll-bar visibility changed.
    virtual void ScrollBarsChanged() {}
    // The colour WM_ERASEBKGND fills with.
    virtual QColor BackgroundColor() const;

    QImage& Surface() { return surface_; }
    // Keeps the surface at the widget's size (the window registry calls it on resizes).
    void ResizeSurface();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::wstring className_;
    HWND hwnd_ = nullptr;
    QImage surface_;
    bool inPaint_ = false;
};

// The handle of a registered widget; null when it is not registered.
HOST_EXPORT HWND HandleOf(const QWidget* w);
// The widget of a window; null for none.
HOST_EXPORT QWidget* WidgetOf(HWND h);
HOST_EXPORT HostWindow* HostWindowOf(HWND h);
// Registers a widget that is not a HostWindow (the plug-in's own windows) with
// a class name; a top-level widget may name its owner. Its procedure is
// DefWindowProcW. Returns the existing handle when it is registered already.
HOST_EXPORT HWND Adopt(QWidget* w, const std::wstring& className, HWND owner = nullptr);

// The image a device context draws into (a window's surface), or null for the
// desktop's or an unknown context; and the context's clip in client coordinates.
HOST_EXPORT QImage* DCImage(HDC dc);
HOST_EXPORT QRegion DCClip(HDC dc);
// A device bitmap holding a copy of `image` (as .NET's GetHbitmap makes one);
// DeleteObject frees it. Null for a null image.
HOST_EXPORT HBITMAP CreateBitmapFromImage(const QImage& image);
// A copy of a window's surface (null image without one).
HOST_EXPORT QImage WindowSurface(HWND h);
// The invalid region of a window (what the next paint message repaints).
HOST_EXPORT QRegion UpdateRegion(HWND h);
// Copies `image` into a window's surface at `offset` and shows it; FALSE (with
// the last error set) when the window has no surface.
HOST_EXPORT BOOL BlitToWindow(HWND h, const QPoint& offset, const QImage& image);
// Number of windows registered now (for tests of destruction).
HOST_EXPORT int WindowCount();

// Pops up the window's system menu at `screenPos` (Alt+Space over the window
// does the same, since no window manager may draw a title bar to click); the
// chosen entry's id reaches the window as WM_SYSCOMMAND. Null (and nothing
// shown) for a window without a system menu. The menu deletes itself on closing.
HOST_EXPORT QMenu* PopupSystemMenu(HWND h, const QPoint& screenPos);

// The clipboard in Qt terms (the Win32 calls go through the same QClipboard).
HOST_EXPORT void SetClipboardImage(const QImage& image);
HOST_EXPORT QImage ClipboardImage();
HOST_EXPORT void SetClipboardText(const std::wstring& text);
HOST_EXPORT std::wstring ClipboardText();

// The registry store's file. By default "registry.txt" in $KELDRA_HOST_CONFIG, else in
// $XDG_CONFIG_HOME/keldra-host (~/.config/keldra-host). Setting it drops what
// was read from the old file.
HOST_EXPORT void SetRegistryFile(const std::string& path);
HOST_EXPORT std::string RegistryFile();

}  // namespace hostwin
