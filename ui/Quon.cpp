/*
 * Shows up to two history images, A and B, in a window taken from the host and handles its size,
 * mouse and key messages. Process turns an entry into bitmapA or bitmapB, and Invalidate then asks
 * for the repaint. A zoom change runs ImageSizeChanged, UpdateImageMatrix and UpdateScrollRects in
 * that order, because the last two read the view size iW and iH that the first one sets. The pan
 * offsets are screen pixels from the centred position, and the coordinate methods at the end rest
 * on the same zoom, offsets and view size.
 */
#include "ui/Quon.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "ui/AutoSaver.h"
#include "ui/ColorInfoDialog.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/RegionHelper.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/ToInt.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

QString TitleOf(const ImageEntry* e) { return e ? e->TitleString() : QStringLiteral("null"); }

// The high word of a scroll message is a signed 16-bit position.
WORD ScrollWord(double v) {
    // 40000 becomes 32767 here; without the clamp the cast to 16 bits would turn it into -25536.
    return static_cast<WORD>(static_cast<short>(std::clamp(ToInt(v), -32768, 32767)));
}

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

Quon::Quon(QObject* parent) : QObject(parent) {
    const int th = Root::ToolbarHeight();
    canvasRect = QRect(0, th, 1, 1);
    toolbarRect = QRect(0, 0, 1, th);
    connect(Root::Events(), &RootEvents::MainWindowSizeChanged, this, [this] { OnSizeChanged(); });
    connect(Root::Events(), &RootEvents::SettingsChanged, this, [this] {
        SetControlsColor();
        OnColorCorrectionChanged();
    });
    catchUpTimer.setSingleShot(true);
    connect(&catchUpTimer, &QTimer::timeout, this, [this] {
        if (!updateRect.isEmpty() && Hwnd()) Invalidate(updateRect);
    });
    regionHelper = std::make_unique<RegionHelper>(this);
    InitializeGdiObjects();
}

ImageEntry* Quon::ImageA() const { return imageA.data(); }
ImageEntry* Quon::ImageB() const { return imageB.data(); }
QObject* Quon::ImageAObject() const { return imageA.data(); }
QObject* Quon::ImageBObject() const { return imageB.data(); }

bool Quon::FrameBufferOn() const {
    Toolbar* t = Root::GetToolbar();
    return t && t->KeldraActive();
}

void Quon::InvokeAutoSave(HWND viewerWindow) { SendMessageW(viewerWindow, Quon_AUTOSAVE, 0, 0); }

QRect Quon::OriginalCanvasRect() {
    const int th = Root::ToolbarHeight();
    return QRect(QPoint(0, th), QPoint(4999, 4999));
}

// Fills `bitmap` from the entry. An entry without elements leaves the old bitmap standing, an
// empty size clears it, and a std::exception from the conversion is logged and goes no further.
void Quon::Process(ImageEntry* entry, QImage& bitmap, bool populate, bool reduce, const QRect* rect) {
    if (!entry || entry->Elements().empty()) return;
    if (entry->Width() <= 0 || entry->Height() <= 0) {
        bitmap = QImage();
        return;
    }
    if (bitmap.size() != entry->Size() || bitmap.format() != QImage::Format_ARGB32)
        bitmap = QImage(entry->Size(), QImage::Format_ARGB32);
    try {
        if (rect)
            entry->ProcessBitmap(&bitmap, *rect, populate, reduce);
        else
            entry->ProcessBitmap(&bitmap, populate, reduce);
    } catch (const std::exception& e) {
        Logger::Log(QString::fromUtf8(e.what()));
    }
}

void Quon::SetImageA(ImageEntry* entry) {
    Logger::Log(QStringLiteral("Setting image A to {0}"), TitleOf(entry));
    ImageEntry* old = imageA.data();
    QSize remembered;
    // The old entry gives up its active element unless B still shows it. Its size is remembered
    // only here, so for a first image or the same entry again `remembered` stays (-1, -1) and the
    // zoom is fitted anew.
    if (old && old != entry) {
        if (old != imageB.data()) old->UnloadActiveElement();
        remembered = old->Size();
    }
    SetPickMode(PickCommandMode::None);
    imageA = entry;
    Stamper::StampingInfo::Global().SetImage(entry);
    if (!entry) {
        bitmapA = QImage();
        return;
    }
    if (displayPAR != entry->PixelAspect()) UpdatePixelAspectRatio();
    if (entry->Size() != remembered) UpdateZoomToFitCanvas();
    // An index kept from an entry with more elements falls back to 0, such as 5 against 3
    // elements; B's bitmap is then made again under the new index.
    if (activeElement >= static_cast<int>(entry->Elements().size())) {
        activeElement = 0;
        if (splitActive && imageB) Process(imageB, bitmapB, true, false);
    }
    IgnoreImageProcessRequests = false;
    Process(entry, bitmapA, true, false);
    if (regionHelper) regionHelper->Start();
    Invalidate(canvasRect);
}

void Quon::SetImageB(ImageEntry* entry) {
    Logger::Log(QStringLiteral("Setting image B to {0}"), TitleOf(entry));
    if (entry == imageB.data()) return;
    ImageEntry* old = imageB.data();
    if (old && old != imageA.data()) old->UnloadActiveElement();
    imageB = entry;
    if (!entry) {
        bitmapB = QImage();
        return;
    }
    Process(entry, bitmapB, true, false);
    Invalidate(canvasRect);
}

void Quon::RegisterHistory(History* h) {
    history = h;
    connect(h, &History::ImageAdded, this, &Quon::OnImageAdded);
}

void Quon::OnImageAdded() {
    // The list shifted under B: B follows its index again.
    if (!imageB || !history) return;
    ImageEntry* atB = history->Entry(history->IndexB());
    if (atB && atB != imageB.data()) history->SetB(history->IndexB());
}

void Quon::SetSplitActive(bool on) {
    if (on == splitActive) return;
    splitActive = on;
    // A split needs a B: with none chosen, the entry at index 0 is taken if the history has one.
    if (on && !imageB && history && history->Count() > 0) history->SetB(0);
    if (FilmStrip* strip = Root::GetFilmStrip()) strip->IndexChanged();  // the B frame
    OnColorCorrectionChanged();
}

void Quon::SetSplitType(SplitType type) {
    if (type == splitMode) return;
    splitMode = type;
    OnColorCorrectionChanged();
}

void Quon::SetSplitTypeInt(int value) {
    // Callers count from 1, the enum from 0: 1 becomes 0, 4 becomes 3, and 0 or 5 is ignored.
    if (value >= 1 && value <= 4) SetSplitType(static_cast<SplitType>(value - 1));
}

void Quon::SwapAB() {
    if (!splitActive || !imageA || !imageB || !history) return;
    Logger::Log(QStringLiteral("Swapping images A and B"));
    // Both indices are read before SetA, so that SetB gets A's earlier index.
    const int a = history->IndexA(), b = history->IndexB();
    history->SetA(b);
    history->SetB(a);
}

void Quon::SetDisplayType(DisplayChannel channel) {
    displayType = channel;
    Logger::Log(QStringLiteral("Display channel set to {0}"), static_cast<int>(channel));
    OnColorCorrectionChanged();
}

void Quon::SetActiveElement(int index) {
    if (!imageA) return;
    const int count = static_cast<int>(imageA->Elements().size());
    index = std::max(0, std::min(index, count - 1));
    if (index == activeElement) return;
    Logger::Log(QStringLiteral("Setting active element to {0}:{1}"), index,
                imageA->Elements()[static_cast<size_t>(index)].name);
    imageA->UnloadActiveElement();
    activeElement = index;
    Stamper::StampingInfo::Global().SetImage(imageA.data());
    OnColorCorrectionChanged();
}

void Quon::BitmapAChanged() {
    if (imageA && FrameBufferOn()) Process(imageA, bitmapA, true, Root::isRendering);
}

// Renews one rectangle of A's bitmap. Neither overload asks for a repaint; an empty rectangle or
// an inactive frame buffer skips the work.
void Quon::BitmapAChanged(const QRect& r) {
    if (imageA && FrameBufferOn() && !r.isEmpty()) Process(imageA, bitmapA, true, true, &r);
}

// Remakes the bitmaps after a display setting changes. B follows in a split when its CCInfo equals
// A's. UpdateWindow then paints at once instead of waiting for the message queue.
void Quon::OnColorCorrectionChanged() {
    if (IgnoreImageProcessRequests || !imageA) return;
    Process(imageA, bitmapA, Root::isRendering, false);
    if (splitActive && imageB && imageB->CCInfo() == imageA->CCInfo()) Process(imageB, bitmapB, true, false);
    Invalidate(imageRect);
    if (Visible()) UpdateWindow(Hwnd());
}

// ---- the window ----

void Quon::SetHwnd(HWND h) {
    if (h == Hwnd()) return;
    OverridenWindow::SetHwnd(h);
    if (!h) return;
    // The size comes first, because the fitted zoom is worked out from canvasRect.
    OnSizeChanged();
    UpdateZoomToFitCanvas();
}

void Quon::SetActive(bool on) {
    OverridenWindow::SetActive(on);
    if (on) OnSizeChanged();
    if (on && imageA && regionHelper) regionHelper->Start();
    Invalidate();
}

void Quon::Invalidate() {
    lastPaint = {};
    OverridenWindow::Invalidate();
}

void Quon::Invalidate(const QRect& r) {
    lastPaint = {};
    OverridenWindow::Invalidate(r);
}

void Quon::SetScrollbarsVisible(bool visible) {
    if (!Hwnd()) return;
    ShowScrollBar(Hwnd(), SB_HORZ, visible);
    ShowScrollBar(Hwnd(), SB_VERT, visible);
}

void Quon::OnSizeChanged() {
    if (!Hwnd() || !IsWindow(Hwnd())) return;
    // The image window's rectangle as far as the frame dialog shows it.
    QRect r = GetWindowRect(Hwnd());
    // Moves the screen rectangle into the parent's client area and cuts off what lies outside: a
    // window 800 wide at x 0 in a parent 600 wide counts as 600. With no parent, or if a call
    // fails, the whole window counts.
    if (HWND parent = GetParent(Hwnd())) {
        RECT pc;
        POINT origin{0, 0};
        if (GetClientRect(parent, &pc) && ::ClientToScreen(parent, &origin)) {
            r.translate(-origin.x, -origin.y);
            r &= QRect(pc.left, pc.top, pc.right - pc.left, pc.bottom - pc.top);
        }
    }
    clientRect = QRect(0, 0, std::max(r.width(), 0), std::max(r.height(), 0));
    const int th = Root::ToolbarHeight();
    const int w = clientRect.width(), h = std::max(clientRect.height() - th, 0);
    if (w == canvasRect.width() && h == canvasRect.height()) return;
    canvasRect = QRect(0, th, w, h);
    toolbarRect = QRect(0, 0, w, th);
    if (imageA) {
        ImageSizeChanged();
        UpdateImageMatrix();
        UpdateScrollRects();
    }
    backBuffer = QImage();
}

LRESULT Quon::WndProc(UINT msg, WPARAM w, LPARAM l) {
    const int th = Root::ToolbarHeight();
    // Canvas points start below the toolbar: client y 100 with a toolbar of 30 is 70. OnMouseMove
    // gets the client point unshifted.
    auto canvasPoint = [&] { return QPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l) - th); };
    switch (msg) {
        case WM_DESTROY: {
            active = false;
            if (regionHelper) regionHelper->Stop();
            const LRESULT r = CallHost(msg, w, l);
            OverridenWindow::SetHwnd(nullptr);
            return r;
        }
        case WM_SIZE: {
            // The host's handling and ShowScrollBar can cause a further WM_SIZE inside this one;
            // the flag drops it, so that the sizes are worked out once, after the scroll bars are
            // hidden.
            if (isProcessSize) return 0;
            isProcessSize = true;
            CallHost(msg, w, l);
            SetScrollbarsVisible(false);
            OnSizeChanged();
            isProcessSize = false;
            return 0;
        }
        case WM_PAINT: OnPaintMessage(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETCURSOR:
            if (KeyDown(VK_LBUTTON) || KeyDown(VK_RBUTTON) || KeyDown(VK_MBUTTON)) return TRUE;
            return CallHost(msg, w, l);
        case WM_NCCALCSIZE:
            if (blockNCCALCSIZE) return 0;
            return CallHost(msg, w, l);
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_KEYDOWN: ProcessHotKey(static_cast<int>(w)); return 0;
        case WM_KEYUP: OnKeyUp(); return 0;  // never the host's
        case WM_MOUSEMOVE: OnMouseMove(QPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(Hwnd());
            const auto now = std::chrono::steady_clock::now();
            // Double clicks are told by time alone, whichever message arrives. Clearing the time
            // makes a third click single again: with a limit of 500 ms, clicks at 0, 300 and 400
            // ms give down, double, down.
            if (now - lastLClickTime < std::chrono::milliseconds(GetDoubleClickTime())) {
                lastLClickTime = {};
                OnLMouseDoubleClick();
                return 0;
            }
            lastLClickTime = now;
            OnLMouseDown(canvasPoint(), w);
            return 0;
        }
        case WM_LBUTTONUP: OnLMouseUp(canvasPoint(), w); return 0;
        case WM_RBUTTONDOWN: OnRMouseDown(canvasPoint(), w); return 0;
        case WM_RBUTTONUP: OnRMouseUp(); return 0;
        case WM_MBUTTONDOWN: OnMMouseDown(canvasPoint()); return 0;
        case WM_MBUTTONUP: OnMMouseUp(); return 0;
        case WM_MOUSEWHEEL: OnWheelMessage(w, l); return 0;
        case Quon_AUTOSAVE:
            Logger::Log("Quon_AUTOSAVE message received.");
            if (AutoSaver* saver = Root::GetAutoSaver()) saver->OnAutoSaveMessage(ImageA());
            return 0;
        default: return CallHost(msg, w, l);
    }
}

// ---- zoom and pan ----

void Quon::SetZoom(double value) {
    if (value != yZoom) UpdateZoom(value);
}

// The smallest zoom is a power of two that keeps a short side of 16 or more at 16 pixels or above:
// 1080 gives floor(log2) 10, less 4 is 6, so 1/64 and about 17 pixels. Sides under 32 give 1.
double Quon::GetMinAllowedZoom() const {
    const int m = std::min(imageAWidth, imageAHeight);
    if (m <= 0) return 1.0;  // no image: log2 of 0 is not a zoom
    const int e = static_cast<int>(std::floor(std::log2(static_cast<double>(m)))) - 4;
    return e < 0 ? 1.0 : 1.0 / std::ldexp(1.0, e);
}

int Quon::MaxOffsetX() const {
    const double scaled = imageAWidth * xZoom;
    return iW - scaled >= 0 ? 0 : ToInt((scaled - iW) * 0.5);
}

int Quon::MaxOffsetY() const {
    const double scaled = imageAHeight * yZoom;
    return iH - scaled >= 0 ? 0 : ToInt((scaled - iH) * 0.5);
}

void Quon::UpdateZoom(int x, int y, double newValue) {
    if (!imageA) return;
    Logger::Log(QStringLiteral("UpdateZoom: {0}, {1}, {2}"), x, y, newValue);
    imageAWidth = imageA->Width();
    imageAHeight = imageA->Height();
    const double min = GetMinAllowedZoom();
    if (std::isnan(newValue)) return;
    if ((yZoom == MaxZoom && newValue > MaxZoom) || (yZoom == min && newValue < min)) return;
    const double z = std::clamp(newValue, min, MaxZoom);
    const double ratio = z / yZoom;
    yZoom = z;
    xZoom = z * displayPAR;
    const int scaledW = ToInt(imageAWidth * xZoom), scaledH = ToInt(imageAHeight * yZoom);
    // Zooming in brings the point (x, y) to the view's centre, as far as the limits allow: from
    // zoom 1 to 2 in a view of 800, x 600 and offset 0 give 2 * (0 + 200) = 400. Zooming out
    // subtracts the distance instead.
    const double sign = ratio > 1 ? 1.0 : -1.0;
    const double newX = ratio * (offsetX + (x - iW * 0.5) * sign);
    const double newY = ratio * (offsetY + (y - iH * 0.5) * sign);
    // newX and newY use the old view size and so are worked out before this call; the limits below
    // need the new one.
    ImageSizeChanged();
    const int maxX = iW >= scaledW ? 0 : ToInt((scaledW - iW) * 0.5);
    const int maxY = iH >= scaledH ? 0 : ToInt((scaledH - iH) * 0.5);
    offsetX = std::clamp(ToInt(newX), -maxX, maxX);
    offsetY = std::clamp(ToInt(newY), -maxY, maxY);
    UpdateImageMatrix();
    UpdateScrollRects();
    if (MainWindow* m = Root::GetMainWindow()) m->UpdateTitle();
    Invalidate(canvasRect);
}

void Quon::UpdateZoom(double zoom) {
    if (!imageA || std::isnan(zoom)) return;
    imageAWidth = imageA->Width();
    imageAHeight = imageA->Height();
    // The limits apply before the zoom is stored, so that a request beyond
    // them neither changes the zoom nor moves the view.
    const double min = GetMinAllowedZoom();
    if ((yZoom == MaxZoom && zoom > MaxZoom) || (yZoom == min && zoom < min)) return;
    yZoom = std::clamp(zoom, min, MaxZoom);
    UpdateZoom();
}

// yZoom already holds the value here, so the ratio is 1 and the pan is not scaled, just held to
// the limits.
void Quon::UpdateZoom() { UpdateZoom(ToInt(iW * 0.5), ToInt(iH * 0.5), yZoom); }

// Picks 1, 1/2, 1/4 and so on, so a small image is not enlarged. For 1920 x 1080 in 800 x 600, the
// ceilings are 3 and 2, the powers 4 and 2, and the zoom 1/4.
void Quon::UpdateZoomToFitCanvas() {
    if (!imageA) return;
    auto nextPowerOfTwo = [](double q) {
        double p = 1.0;
        while (p < q && p < 1e9) p *= 2.0;
        return p;
    };
    const double cw = std::max(canvasRect.width(), 1), ch = std::max(canvasRect.height(), 1);
    const double a = nextPowerOfTwo(std::ceil(imageA->Width() / cw));
    const double b = nextPowerOfTwo(std::ceil(imageA->Height() / ch));
    UpdateZoom(1.0 / std::max(a, b));
}

// Sets the visible size, the smaller of canvas and scaled image, and centres it one pixel further
// right and down. A canvas 800 wide with 500 scaled pixels gives left 150 + 1 = 151.
void Quon::ImageSizeChanged() {
    if (!imageA) return;
    imageAWidth = imageA->Width();
    imageAHeight = imageA->Height();
    const int w = std::min(canvasRect.width(), ToInt(imageAWidth * xZoom));
    const int h = std::min(canvasRect.height(), ToInt(imageAHeight * yZoom));
    const float left = static_cast<float>(canvasRect.width() - w) * 0.5f + 1.0f;
    const float top =
        static_cast<float>(canvasRect.top()) + static_cast<float>(canvasRect.height() - h) * 0.5f + 1.0f;
    imageRect = QRect(static_cast<int>(left), static_cast<int>(top), w, h);
    iW = w;
    iH = h;
}

void Quon::UpdateImageMatrix() {
    QTransform m;
    // An image smaller than the canvas both ways needs no shift, as imageRect already centres it.
    // Otherwise 1000 scaled pixels in a view of 800 at offset 100 start at -100 - 100 = -200,
    // showing the right edge.
    if (iW >= canvasRect.width() || iH >= canvasRect.height())
        m.translate((iW - imageAWidth * xZoom) * 0.5 - offsetX, (iH - imageAHeight * yZoom) * 0.5 - offsetY);
    m.scale(xZoom, yZoom);
    imageMat = m;
}

void Quon::UpdateScrollRects() {
    // Cleared first, so that an image that fits or a switched-off setting leaves no bars. The w
    // pair is the bar along the bottom, the h pair the one at the right.
    wScrollRect = hScrollRect = QRect();
    wScrollPath = hScrollPath = QPainterPath();
    if (!Root::CurrentSettings().showScrollbars || iW <= 0 || iH <= 0) return;
    const double scaledW = imageAWidth * xZoom, scaledH = imageAHeight * yZoom;
    if (scaledW > iW + 2) {
        const double ratio = iW / scaledW;
        // With 1600 scaled pixels in a view of 800 and offset 0, the ratio is 0.5, the thumb
        // starts at 200 and is 400 long.
        double pos = (offsetX + (scaledW - iW) * 0.5) * ratio;
        const double len = std::max(ratio * iW, 16.0);
        // The 16-pixel minimum can push the thumb past the end: start 792 in a view of 800 is
        // drawn back to 784.
        if (pos + len >= iW) pos -= pos + len - iW;
        wScrollRect = QRect(ToInt(pos), iH - 8, ToInt(len), 8);
        QPainterPath p;
        p.arcMoveTo(QRectF(pos, iH - 9, 8, 8), 90);
        p.arcTo(QRectF(pos, iH - 9, 8, 8), 90, 180);
        p.arcTo(QRectF(pos + len - 8, iH - 9, 8, 8), 270, 180);
        p.closeSubpath();
        wScrollPath = p;
    }
    if (scaledH > iH + 2) {
        const double ratio = iH / scaledH;
        double pos = (offsetY + (scaledH - iH) * 0.5) * ratio;
        const double len = std::max(ratio * iH, 16.0);
        if (pos + len >= iH) pos -= pos + len - iH;
        hScrollRect = QRect(iW - 8, ToInt(pos), 8, ToInt(len));
        QPainterPath p;
        p.arcMoveTo(QRectF(iW - 9, pos, 8, 8), 180);
        p.arcTo(QRectF(iW - 9, pos, 8, 8), 180, 180);
        p.arcTo(QRectF(iW - 9, pos + len - 8, 8, 8), 0, 180);
        p.closeSubpath();
        hScrollPath = p;
    }
}

void Quon::UpdatePixelAspectRatio() {
    if (!imageA) return;
    float p = Root::CurrentSettings().ShowPAR() ? imageA->PixelAspect() : 1.0f;
    // Written as a negation so that NaN fails it as well; 0, negative and infinite ratios also
    // count as 1.
    if (!(p > 0.0f) || !std::isfinite(p)) p = 1.0f;
    Logger::Log(QStringLiteral("Dispaly pixel aspect ratio has changed to") + QString::number(p));
    if (p == displayPAR) return;
    displayPAR = p;
    UpdateZoom();
    ImageSizeChanged();
}

// 0.5 is the centre, 0 and 1 the ends: with 200 pixels of overhang, offset 100 gives 1 and -100
// gives 0.
QPointF Quon::GetTranslationPercentage() const {
    const double dx = imageAWidth * xZoom - canvasRect.width();
    const double dy = imageAHeight * yZoom - canvasRect.height();
    return QPointF(dx == 0 ? 0.0 : offsetX / dx + 0.5, dy == 0 ? 0.0 : offsetY / dy + 0.5);
}

// The reverse of GetTranslationPercentage: with the same overhang, 1 gives 200 * 0.5 = 100. A side
// that fits the canvas has limit 0, so its offset becomes 0.
void Quon::SetTranslationByPercentage(const QPointF& p) {
    const double scaledW = imageAWidth * xZoom, scaledH = imageAHeight * yZoom;
    const int maxX = canvasRect.width() >= scaledW ? 0 : ToInt((scaledW - canvasRect.width()) * 0.5);
    const int maxY = canvasRect.height() >= scaledH ? 0 : ToInt((scaledH - canvasRect.height()) * 0.5);
    offsetX = std::clamp(ToInt((scaledW - canvasRect.width()) * (p.x() - 0.5)), -maxX, maxX);
    offsetY = std::clamp(ToInt((scaledH - canvasRect.height()) * (p.y() - 0.5)), -maxY, maxY);
    UpdateScrollRects();
    UpdateImageMatrix();
    Invalidate();
}

QPointF Quon::GetOriginalTranslation() const {
    double f[2] = {0.0, 0.0};
    for (int bar : {SB_HORZ, SB_VERT}) {
        int lo = 0, hi = 0;
        if (!Hwnd() || !GetScrollRange(Hwnd(), bar, &lo, &hi)) continue;
        const int pos = GetScrollPos(Hwnd(), bar);
        f[bar] = hi == 0 ? 0.0 : static_cast<double>(pos) / hi;
    }
    return QPointF(f[SB_HORZ], f[SB_VERT]);
}

void Quon::SetOriginalTranslation() {
    if (!Hwnd()) return;
    if (imageRect.width() < canvasRect.width() && imageRect.height() < canvasRect.height()) return;
    const QPointF f = GetTranslationPercentage();
    int lo = 0, hi = 0;
    // WndProc has no case for the scroll messages, so they go on to the host.
    if (GetScrollRange(Hwnd(), SB_HORZ, &lo, &hi) && hi > 0)
        SendMessageW(Hwnd(), WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, ScrollWord((hi - lo) * f.x())), 0);
    if (GetScrollRange(Hwnd(), SB_VERT, &lo, &hi) && hi > 0)
        SendMessageW(Hwnd(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, ScrollWord((hi - lo) * f.y())), 0);
}

// ---- coordinates ----

QPoint Quon::RectToBitmap(const QPoint& p) const {
    if (xZoom <= 0 || yZoom <= 0) return QPoint();
    const double bx = (p.x() + offsetX) / xZoom + ((imageAWidth + 1) - iW / xZoom) * 0.5;
    const double by = (p.y() + offsetY) / yZoom + ((imageAHeight + 1) - iH / yZoom) * 0.5;
    return QPoint(ToInt(bx), ToInt(by));
}

QPointF Quon::RectToBitmapExact(const QPointF& p) const {
    if (xZoom <= 0 || yZoom <= 0) return QPointF();
    // Using iW - 1 gives the pixel's centre: a 1000-pixel image at zoom 2 in a view of 800 starts
    // at 300, and view pixel 0, covering 300 to 300.5, gives 300.25.
    return QPointF((p.x() + offsetX) / xZoom + (imageAWidth - (iW - 1) / xZoom) * 0.5,
                   (p.y() + offsetY) / yZoom + (imageAHeight - (iH - 1) / yZoom) * 0.5);
}

QPointF Quon::BitmapToRect(const QPointF& p) const { return imageMat.map(p); }

QList<int> Quon::PixelScreenPoint(int x, int y) const {
    if (!imageA || !Hwnd()) return {};
    // Adding 0.5 takes the pixel's middle: x 10 at zoom 4 without a shift gives 42, not 40. The
    // matrix counts from imageRect's corner, which is added before the change to screen
    // coordinates.
    const QPointF r = BitmapToRect(QPointF(x + 0.5, y + 0.5));
    const QPoint p = ClientToScreen(QPoint(ToInt(r.x()), ToInt(r.y())) + imageRect.topLeft());
    return {p.x(), p.y()};
}

QRect Quon::CanvasToBitmap(const QRect& c) const {
    if (xZoom <= 0 || yZoom <= 0) return QRect();
    const int left =
        ToInt((c.x() - imageRect.x() + offsetX) / xZoom + (imageAWidth - (iW - 1) / xZoom) * 0.5);
    const int top =
        ToInt((c.y() - imageRect.y() + offsetY) / yZoom + (imageAHeight - (iH - 1) / yZoom) * 0.5);
    QRect r(left, top, ToInt(c.width() / xZoom), ToInt(c.height() / yZoom));
    // Ten extra bitmap pixels on each side, then cut to the image: 100 canvas pixels at zoom 2 are
    // 50, or 70 with the margin.
    return r.adjusted(-10, -10, 10, 10) & QRect(0, 0, imageAWidth, imageAHeight);
}

}  // namespace Keldra2
