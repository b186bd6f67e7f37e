/*
 * Shows a linear float bitmap through an 8-bit copy. RefreshRect has ConvertRows read the changed
 * pixels into that cache and invalidates the area where they appear; PaintWindow then draws the
 * whole cache into ImageRect. Scroll positions live in the window's own scroll info, while the Qt
 * scroll bars mirror it and send user moves back as scroll messages. A new bitmap, zoom or window
 * size must be followed by UpdateScrollInfo, since ranges and visible bars depend on all three.
 */
#include "platform/app/windows/bitmap_window.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/sdk/bitmap.h"

namespace hostapp {

namespace {

// Linear to display values (gamma 2.2), by table.
const std::vector<uint8_t>& DisplayTable() {
    // A static local is initialised once even if several render threads arrive together. There are
    // 4097 entries so that index 4096, standing for 1.0, exists.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(4097);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<uint8_t>(
                std::lround(std::pow(static_cast<double>(i) / 4096.0, 1.0 / 2.2) * 255.0));
        return t;
    }();
    return table;
}

uint8_t ToDisplay(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    // Values here lie strictly between 0 and 1, so the rounded index stays within 0 to 4096. For
    // example, 0.25 reads entry 1024 and gives 136.
    return DisplayTable()[static_cast<size_t>(v * 4096.0f + 0.5f)];
}

}  // namespace

BitmapWindow::BitmapWindow(QWidget* parent, int buttons) : HostWindow(L"BitmapWindow", parent) {
    toolbar_ = new HostToolbar(this, buttons);  // first child: the host toolbar
    // The window's own scroll bars (non-client on Windows: not windows of their own here).
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_->hide();
    vbar_->hide();
    // Stored once so that ViewRect, which render threads call, needn't ask the style.
    scrollBarExtent_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // ScrollBarsChanged also changes the bar's value; syncing_ keeps such updates from coming back
    // as scroll messages.
    QObject::connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (!syncing_) SendMessageW(Handle(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, v), 0);
    });
    QObject::connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (!syncing_) SendMessageW(Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, v), 0);
    });
}

// Exact for every level: -2 gives 0.25 and 3 gives 8.
double BitmapWindow::Zoom() const { return std::ldexp(1.0, zoomLevel_); }

// From the registry's state only, so that the renderer's threads can map their buckets.
QRect BitmapWindow::ViewRect() const {
    int sb = scrollBarExtent_;
    RECT rc;
    GetClientRect(Handle(), &rc);
    DWORD st = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
    // The scroll bars are child widgets inside the client area, so the room for each shown one is
    // subtracted here.
    int w = rc.right - ((st & WS_VSCROLL) ? sb : 0);
    int h = rc.bottom - HostToolbar::kHeight - ((st & WS_HSCROLL) ? sb : 0);
    return QRect(0, HostToolbar::kHeight, std::max(w, 0), std::max(h, 0));
}

// Takes cacheMutex_, which is not recursive, so neither this nor its callers may run with the lock
// held.
QRect BitmapWindow::ImageRect() const {
    QSize img;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        img = cache_.size();
    }
    QRect view = ViewRect();
    int sw = static_cast<int>(img.width() * Zoom()), sh = static_cast<int>(img.height() * Zoom());
    // An image that fits is centred: 100 pixels at zoom 2 in a 500-pixel view start at 150. A
    // larger one is shifted left by the scroll position instead.
    int x = sw <= view.width() ? (view.width() - sw) / 2 : -GetScrollPos(Handle(), SB_HORZ);
    int y = sh <= view.height() ? (view.height() - sh) / 2 : -GetScrollPos(Handle(), SB_VERT);
    return QRect(view.left() + x, view.top() + y, sw, sh);
}

QPoint BitmapWindow::ImageToClient(QPoint p) const {
    QRect r = ImageRect();
    return QPoint(r.left() + static_cast<int>(std::floor(p.x() * Zoom())),
                  r.top() + static_cast<int>(std::floor(p.y() * Zoom())));
}

QImage BitmapWindow::DisplayImage() const {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // A deep copy, so later bucket updates don't alter the caller's image.
    return cache_.copy();
}

void BitmapWindow::SetBitmap(Bitmap* bm) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        // Pointer and cache change under one lock, so a render thread never pairs the new bitmap
        // with the old cache. The lock ends before RefreshAll, which takes it again.
        bitmap_ = bm;
        cache_ = bm ? QImage(bm->Width(), bm->Height(), QImage::Format_RGB32) : QImage();
        if (!cache_.isNull()) cache_.fill(Qt::black);
    }
    RefreshAll();
    UpdateScrollInfo();
    InvalidateRect(Handle(), nullptr, TRUE);
}

// Holds the lock for the whole conversion, so render threads finishing buckets together take
// turns. Without a bitmap, or when its size no longer matches the cache, nothing is converted.
void BitmapWindow::ConvertRows(int x0, int y0, int x1, int y1) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (!bitmap_) return;
    if (cache_.width() != bitmap_->Width() || cache_.height() != bitmap_->Height()) return;
    x0 = std::clamp(x0, 0, cache_.width());
    // Clamping the end against the already clamped start keeps the width from going negative: in a
    // 100-pixel image, 90 to 130 becomes 90 to 100, and 130 to 140 becomes empty.
    x1 = std::clamp(x1, x0, cache_.width());
    y0 = std::clamp(y0, 0, cache_.height());
    y1 = std::clamp(y1, y0, cache_.height());
    std::vector<BMM_Color_fl> row(static_cast<size_t>(x1 - x0));
    for (int y = y0; y < y1 && x1 > x0; ++y) {
        // A row that can't be read keeps its earlier pixels.
        if (!bitmap_->GetLinearPixels(x0, y, x1 - x0, row.data())) continue;
        auto* d = reinterpret_cast<QRgb*>(cache_.scanLine(y)) + x0;
        for (int x = 0; x < x1 - x0; ++x)
            d[x] = qRgb(ToDisplay(row[x].r), ToDisplay(row[x].g), ToDisplay(row[x].b));
    }
}

// The cache is updated before the invalidation, so the repaint finds the new pixels. At zoom 0.25,
// image columns 3 to 6 cover 0 to 2 after rounding outwards, and -1 to 3 with the margin.
void BitmapWindow::RefreshRect(int x0, int y0, int x1, int y1) {
    ConvertRows(x0, y0, x1, y1);
    // Where those pixels are shown now, one pixel wider for the rounding.
    double z = Zoom();
    QRect img = ImageRect();
    RECT rc{static_cast<LONG>(img.left() + std::floor(x0 * z)) - 1,
            static_cast<LONG>(img.top() + std::floor(y0 * z)) - 1,
            static_cast<LONG>(img.left() + std::ceil(x1 * z)) + 1,
            static_cast<LONG>(img.top() + std::ceil(y1 * z)) + 1};
    QRect view = ViewRect();
    // Cuts the area at the toolbar's lower edge so that bucket updates don't repaint the toolbar.
    rc.top = std::max<LONG>(rc.top, view.top());
    if (rc.bottom > rc.top) InvalidateRect(Handle(), &rc, FALSE);
}

void BitmapWindow::RefreshAll() {
    if (bitmap_) RefreshRect(0, 0, bitmap_->Width(), bitmap_->Height());
}

void BitmapWindow::SetZoomLevel(int level) {
    QRect v = ViewRect();
    SetZoomLevel(level, v.center());
}

// At a limit or an unchanged level this returns early, without a repaint or ZoomChanged.
void BitmapWindow::SetZoomLevel(int level, QPoint about) {
    level = std::clamp(level, kMinZoomLevel, kMaxZoomLevel);
    if (level == zoomLevel_.load()) return;
    QRect before = ImageRect();
    double old = Zoom();
    // The image point under the cursor has to be worked out with the old rectangle and zoom,
    // before the new level is stored.
    double u = (about.x() - before.left()) / old, v = (about.y() - before.top()) / old;
    zoomLevel_ = level;
    double z = Zoom();
    // Gives the scroll bars their new ranges before the positions below are set, and may show or
    // hide a bar, which is why the view is read again.
    UpdateScrollInfo();
    // Keep the image point under `about` where it was.
    QRect view = ViewRect();
    // Solves about.x = view.left - left + u * z for the scroll position. With u = 150, zoom 2 and
    // the cursor 200 pixels into the view, that is 300 - 200 = 100. ImageRect ignores the position
    // on an axis where the image fits.
    int left = static_cast<int>(std::lround(u * z - (about.x() - view.left())));
    int top = static_cast<int>(std::lround(v * z - (about.y() - view.top())));
    SetScrollPos(Handle(), SB_HORZ, left, TRUE);
    SetScrollPos(Handle(), SB_VERT, top, TRUE);
    ScrollBarsChanged();
    InvalidateRect(Handle(), nullptr, TRUE);
    Q_EMIT ZoomChanged();
}

void BitmapWindow::UpdateScrollInfo() {
    QSize img;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        img = cache_.size();
    }
    // Which bars are needed, from the whole client area: a bar shown for an
    // earlier size must not keep itself (an image that fits exactly shows none).
    RECT rc;
    GetClientRect(Handle(), &rc);
    const int fullW = rc.right, fullH = rc.bottom - HostToolbar::kHeight;
    const int sw = static_cast<int>(img.width() * Zoom()), sh = static_cast<int>(img.height() * Zoom());
    bool needH = sw > fullW, needV = sh > fullH;
    // Showing one bar can make the other one necessary.
    needV = needV || (needH && sh > fullH - scrollBarExtent_);
    // With a 500 x 400 area and 16-pixel bars, a 600 x 390 image needs the horizontal bar, which
    // leaves 384 rows and so calls for the vertical one too.
    needH = needH || (needV && sw > fullW - scrollBarExtent_);
    const int pageW = std::max(fullW - (needV ? scrollBarExtent_ : 0), 0);
    const int pageH = std::max(fullH - (needH ? scrollBarExtent_ : 0), 0);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    // The maximum is inclusive, hence one less than the scaled size; an empty cache gives 0.
    si.nMax = std::max(sw - 1, 0);
    si.nPage = static_cast<UINT>(pageW);
    SetScrollInfo(Handle(), SB_HORZ, &si, TRUE);
    si.nMax = std::max(sh - 1, 0);
    si.nPage = static_cast<UINT>(pageH);
    SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
    // Visibility is set after both ranges, so the decision made above is the one that stands.
    ShowScrollBar(Handle(), SB_HORZ, needH);
    ShowScrollBar(Handle(), SB_VERT, needV);
}

// Copies scroll info and bar visibility to the Qt widgets. syncing_ both stops re-entry and
// silences the valueChanged handlers while the values are set.
void BitmapWindow::ScrollBarsChanged() {
    if (syncing_) return;
    syncing_ = true;
    DWORD st = static_cast<DWORD>(GetWindowLongPtrW(Handle(), GWL_STYLE));
    int sb = scrollBarExtent_;
    bool hs = st & WS_HSCROLL, vs = st & WS_VSCROLL;
    for (int bar = SB_HORZ; bar <= SB_VERT; ++bar) {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(Handle(), bar, &si);
        QScrollBar* q = bar == SB_HORZ ? hbar_ : vbar_;
        // The window's range includes the page, Qt's doesn't: a maximum of 999 with a page of 400
        // becomes a last position of 600.
        q->setRange(si.nMin, std::max(si.nMin, si.nMax - std::max(static_cast<int>(si.nPage) - 1, 0)));
        q->setPageStep(static_cast<int>(si.nPage));
        q->setValue(si.nPos);
    }
    // Each bar stops short of the other when both are shown, leaving the corner free.
    hbar_->setGeometry(0, height() - sb, width() - (vs ? sb : 0), sb);
    vbar_->setGeometry(width() - sb, HostToolbar::kHeight, sb,
                       height() - HostToolbar::kHeight - (hs ? sb : 0));
    hbar_->setVisible(hs);
    vbar_->setVisible(vs);
    syncing_ = false;
    InvalidateRect(Handle(), nullptr, FALSE);
}

// Turns a scroll code into a new position; the thumb value counts only for the two thumb codes,
// and codes not listed change nothing.
void BitmapWindow::Scroll(int bar, int code, int thumb) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(Handle(), bar, &si);
    // A page of at least 1 keeps page steps moving even when the view has no room.
    int pos = si.nPos, page = std::max(static_cast<int>(si.nPage), 1);
    switch (code) {
        case SB_LINEUP: pos -= 16; break;
        case SB_LINEDOWN: pos += 16; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: pos = thumb; break;
        case SB_TOP: pos = si.nMin; break;
        case SB_BOTTOM: pos = si.nMax; break;
        default: return;
    }
    SetScrollPos(Handle(), bar, pos, TRUE);
    InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT BitmapWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_MOUSEWHEEL: {
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // Wheel messages carry screen coordinates, while SetZoomLevel expects client ones.
            ScreenToClient(Handle(), &p);
            // One message moves one level, however large its delta; SetZoomLevel does the
            // clamping.
            SetZoomLevel(zoomLevel_ + (GET_WHEEL_DELTA_WPARAM(w) > 0 ? 1 : -1), QPoint(p.x, p.y));
            // The dialog hears of the wheel too, as the host's frame window passes it on.
            if (HWND parent = GetParent(Handle())) {
                passingWheel_ = true;
                // SendMessageW returns only after the parent has handled the message, so
                // PassingWheel is true for exactly that time.
                SendMessageW(parent, msg, w, l);
                passingWheel_ = false;
            }
            return 0;
        }
        case WM_HSCROLL: Scroll(SB_HORZ, LOWORD(w), static_cast<short>(HIWORD(w))); return 0;
        case WM_VSCROLL: Scroll(SB_VERT, LOWORD(w), static_cast<short>(HIWORD(w))); return 0;
        default: return HostWindow::WndProc(msg, w, l);
    }
}

void BitmapWindow::resizeEvent(QResizeEvent* e) {
    toolbar_->setGeometry(0, 0, width(), HostToolbar::kHeight);
    // Must come before ScrollBarsChanged, which reads the ranges and style bits set here.
    UpdateScrollInfo();
    ScrollBarsChanged();
    HostWindow::resizeEvent(e);
}

void BitmapWindow::PaintWindow(QPainter& p, const QRect& rcPaint) {
    p.fillRect(rcPaint, BackgroundColor());
    // Worked out before the lock below, because ImageRect takes the same mutex and would deadlock.
    QRect target = ImageRect();
    // Keeps a scrolled image off the toolbar and the scroll bars.
    p.setClipRect(ViewRect(), Qt::IntersectClip);
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (cache_.isNull()) return;
    // Without smoothing, enlarged pixels appear as sharp blocks.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, cache_);
}

}  // namespace hostapp
