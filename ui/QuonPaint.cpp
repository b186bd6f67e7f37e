// The viewer's paint: the paint-message policy and its throttle, the canvas
// composed in the back buffer (channel background, images and split, stamp,
// overlays) and copied to the window, and the reactions to a render's start
// and end.
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win32/hostwin.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Dpi.h"
#include "ui/Quon.h"
#include "ui/RegionHelper.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Takeover/PaintHelper.h"
#include "ui/Toolbar/FlyoffMenu.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"
#include "ui/history/RenderImageEntry.h"

namespace Keldra2 {
namespace {

using namespace std::chrono_literals;

// A repaint of more image pixels than this, sooner than kThrottleTime after the
// last paint, waits (while a render streams in).
constexpr qint64 kThrottlePixels = 500000;
constexpr auto kThrottleTime = 15ms;
// The catch-up comes once the throttle's window has passed.
constexpr int kCatchUpMs = 16;

// A text's outline, its layout box's top-left corner at `at`.
QPainterPath TextPath(const QString& text, const QFont& font, QPointF at) {
    QPainterPath path;
    // addText places text by its baseline, so the ascent is added to turn a top-left corner into a
    // baseline position.
    path.addText(at.x(), at.y() + QFontMetricsF(font).ascent(), font, text);
    return path;
}

QFont AtEmSize(QFont font, float em) {
    // The em is cut to whole pixels and held at 1 or more, because Qt rejects a pixel size of
    // zero: 13.9 gives 13, and 0.4 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(em)));
    return font;
}

// The entry is dereferenced unchecked, so callers must have ruled out null first, as
// PaintRenderTimes does for both images.
QString LabelTitle(const ImageEntry* e) { return e->Title().isEmpty() ? e->TitleString() : e->Title(); }

// The toolbar's composition guides across the whole image, in image pixels:
// thirds, quarters or the golden section, by the guides item's index.
void PaintCompositionGuides(QPainter& g, int w, int h, const QPen& pen) {
    const Toolbar* t = Root::GetToolbar();
    if (!t || !t->btnCompGuides->IsChecked() || w <= 0 || h <= 0) return;
    std::vector<double> at;
    switch (t->btnCompGuides->SelectedIndex()) {
        // An index outside 0 to 2 draws nothing. The same fractions serve both axes, so thirds
        // give two vertical and two horizontal lines.
        case 0: at = {0.333333, 0.666666}; break;
        case 1: at = {0.25, 0.5, 0.75}; break;
        case 2: at = {0.618047, 1.0 - 0.618047}; break;
        default: return;
    }
    g.setPen(pen);
    for (double f : at) {
        // Truncation puts a line on a whole image pixel: a third of 1920 is 639.99936 here, so
        // that line lies at 639.
        const int x = static_cast<int>(w * f), y = static_cast<int>(h * f);
        g.drawLine(QPointF(x, 0), QPointF(x, h));
        g.drawLine(QPointF(0, y), QPointF(w, y));
    }
}

// Leaves the painter with a white pen and a black brush; whatever draws next has to set its own.
void Triangle(QPainter& g, QPointF a, QPointF b, QPointF c) {
    g.setPen(Qt::white);
    g.setBrush(Qt::black);
    g.drawPolygon(QPolygonF({a, b, c}));
}

}  // namespace

const QFont& Quon::Font() {
    // Built once, on the first call, so the DPI factor read then stays in this font for the life
    // of the process.
    static const QFont font = [] {
        QFont f(QStringLiteral("Sans Serif"));
        f.setStyleHint(QFont::SansSerif);
        f.setPointSizeF(12.0 * Dpi::DpiScalingFactor());
        return f;
    }();
    return font;
}

void Quon::InitializeGdiObjects() {
    // The label and small fonts take over the family and style hint of Font(); its DPI-scaled size
    // is replaced by the fixed point sizes set here.
    labelFont = Font();
    labelFont.setPointSizeF(9);
    labelFont.setBold(true);
    smallFont = Font();
    smallFont.setPointSizeF(8);
    smallFont.setBold(true);
    // The label font's height scaled by the family's ascent per em, in whole units.
    const QRawFont raw = QRawFont::fromFont(labelFont);
    const int height = QFontMetrics(labelFont).height();
    const int em = raw.isValid() ? static_cast<int>(std::lround(raw.unitsPerEm())) : 0;
    // raw.ascent() is in pixels at the raw font's own size. Multiplying by units per em over pixel
    // size turns it back into design units, the unit em is in, so the two can be divided below.
    const int ascent = raw.isValid() && raw.pixelSize() > 0
                           ? static_cast<int>(std::lround(raw.ascent() * raw.unitsPerEm() / raw.pixelSize()))
                           : 0;
    // This is an integer division, cut before the conversion to float: height 15, ascent 1900 and
    // em 2048 give 28500 / 2048 = 13. Without a valid raw font the plain height is used.
    labelFontEm = em > 0 ? static_cast<float>(height * ascent / em) : static_cast<float>(height);
    linePen = QPen(Qt::white, 1, Qt::DotLine);
    // The outline is stroked first and the text filled over it, so about half of the 3.5 width
    // stays visible around each letter.
    outlinePen = QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    imageABrush = QBrush(QColor(85, 185, 255));
    SetControlsColor();
}

void Quon::SetControlsColor() {
    const SettingsClass& s = Root::CurrentSettings();
    controlsPen = QPen(s.controlsColor);
    controlsBrush = QBrush(s.controlsColor);
    QColor half = s.controlsColor;
    // The half-transparent colour is for a scroll thumb at rest; OnPaint fills a dragged one with
    // the opaque controlsBrush.
    half.setAlpha(128);
    scrollBrush = QBrush(half);
    guidesPen = QPen(s.guidesColor);
    // The pattern counts in pen widths: a dash of 2, a gap of 2, a dot of 1, a gap of 2. Qt
    // expects an even number of entries.
    guidesPen.setDashPattern({2, 2, 1, 2});
}

// ---- the paint message ----

// The host invalidates where it shows the pixels, at its own zoom and scroll
// position, which need not be the viewer's: its scroll ranges give its view
// (centred where it fits, scrolled where it does not).
QRect Quon::HostClientToBitmap(const QRect& client) const {
    SCROLLINFO h{}, v{};
    h.fMask = v.fMask = SIF_ALL;
    // Without usable ranges on both scroll bars the host's view cannot be worked out, and the
    // viewer's own mapping stands in for it.
    if (imageAWidth <= 0 || imageAHeight <= 0 || !GetScrollInfo(Hwnd(), SB_HORZ, &h) ||
        !GetScrollInfo(Hwnd(), SB_VERT, &v) || h.nMax <= h.nMin || v.nMax <= v.nMin)
        return CanvasToBitmap(client);
    // Scroll ranges include both ends, hence the 1: a range of 0 to 1919 is 1920 shown pixels, and
    // over an image 960 wide that makes a zoom of 2.
    const double sw = h.nMax - h.nMin + 1.0, sh = v.nMax - v.nMin + 1.0;
    const double zx = sw / imageAWidth, zy = sh / imageAHeight;
    const double cw = canvasRect.width(), ch = canvasRect.height();
    // The client position of the image's left edge. In a canvas 1000 wide, an image shown 800 wide
    // starts at 100; one that does not fit and is scrolled by 250 starts at -250.
    const double x0 = sw <= cw ? std::floor((cw - sw) / 2) : -static_cast<double>(h.nPos);
    const double y0 =
        canvasRect.top() + (sh <= ch ? std::floor((ch - sh) / 2) : -static_cast<double>(v.nPos));
    // The near edges round down and the far edges up, so a partly touched image pixel is included.
    // With zoom 2 and x0 at 100, client columns from 105 to 115 map to 2.5 and 7.5, which become 2
    // and 8.
    const double l = std::floor((client.left() - x0) / zx), t = std::floor((client.top() - y0) / zy);
    const double r = std::ceil((client.left() + client.width() - x0) / zx);
    const double b = std::ceil((client.top() + client.height() - y0) / zy);
    const QRect image(0, 0, imageAWidth, imageAHeight);
    // Outside the image entirely: nothing (and no overflow on the way).
    if (r <= 0 || b <= 0 || l >= imageAWidth || t >= imageAHeight) return QRect();
    // Clamping is done in double, before the casts, since converting an out-of-range double to int
    // is undefined.
    const int li = static_cast<int>(std::max(l, 0.0)), ti = static_cast<int>(std::max(t, 0.0));
    const int ri = static_cast<int>(std::min(r, static_cast<double>(imageAWidth)));
    const int bi = static_cast<int>(std::min(b, static_cast<double>(imageAHeight)));
    // The result grows by 10 image pixels on each side and is then cut to the image, so it can be
    // used directly as a range of pixels.
    return QRect(li, ti, ri - li, bi - ti).adjusted(-10, -10, 10, 10) & image;
}

// Collects the area to repaint, takes the canvas out of the window's update region, and lets the
// host handle the message for the rest. While a render streams in, bitmapA is then refreshed for
// the affected area, or the work is put off by the throttle, before OnPaint draws.
void Quon::OnPaintMessage() {
    RECT u;
    // Must be read before ValidateRect removes the area. It is joined to updateRect, which still
    // holds the areas of throttled messages. RECT ends one past the last pixel and QRect on it,
    // hence the 1 taken off.
    if (GetUpdateRect(Hwnd(), &u, FALSE))
        updateRect |= QRect(QPoint(u.left, u.top), QPoint(u.right - 1, u.bottom - 1));
    // The host paints only its toolbar band.
    const QRect c = OriginalCanvasRect();
    RECT rc{c.left(), c.top(), c.right() + 1, c.bottom() + 1};
    ValidateRect(Hwnd(), &rc);
    CallHost(WM_PAINT, 0, 0);
    const SettingsClass& s = Root::CurrentSettings();
    processedRect = QRect();
    if (Root::isRendering && imageA) {
        // Null when the image is not a render entry; the time estimate is then skipped but the
        // bitmap is still refreshed.
        auto* render = qobject_cast<RenderImageEntry*>(imageA.data());
        if (s.useAdvancedOptimizations) {
            const QRect mapped = HostClientToBitmap(updateRect);
            // The limit itself still passes: 1000 by 500 pixels is painted at once, 1000 by 501
            // waits if the last paint was under 15 ms ago. The 64-bit product keeps a large area
            // from overflowing.
            const auto now = clock();
            if (static_cast<qint64>(mapped.width()) * mapped.height() > kThrottlePixels &&
                now - lastPaint < kThrottleTime) {
                // The canvas is validated: without the catch-up this area could stay stale.
                if (!catchUpTimer.isActive()) catchUpTimer.start(kCatchUpMs);
                // updateRect and lastPaint stay as they are, so the next paint message also covers
                // this area and the waiting time is not extended.
                return;
            }
            if (render) render->UpdateEstimatedRenderTime();
            BitmapAChanged(mapped);
            // OnPaint needs this to add the place where the viewer shows these pixels, which can
            // differ from the place the host invalidated.
            processedRect = mapped;
        } else {
            if (render) render->UpdateEstimatedRenderTime();
            BitmapAChanged();
        }
    }
    lastPaint = clock();
    OnPaint();
}

// ---- the canvas ----

void Quon::OnPaint() {
    QElapsedTimer watch;
    watch.start();
    // This paint takes in the area saved up in updateRect, so a pending catch-up is no longer
    // needed.
    catchUpTimer.stop();
    if (!Hwnd() || canvasRect.width() <= 0 || canvasRect.height() <= 0) {
        // Both rectangles are dropped here too, or an area from before would be carried into the
        // first paint of a usable canvas.
        updateRect = processedRect = QRect();
        return;
    }
    const SettingsClass& s = Root::CurrentSettings();
    const int th = Root::ToolbarHeight();
    const QRect canvas(0, 0, canvasRect.width(), canvasRect.height());
    // imageRect is in window coordinates, while the back buffer begins below the toolbar, so it
    // moves up by the toolbar's height.
    const QRect rect = imageRect.translated(0, -th);
    const QTransform rectPlace = QTransform::fromTranslate(rect.x(), rect.y());
    // Two coordinate systems are used below. rectPlace takes screen pixels counted from the
    // image's corner, and imagePlace takes image pixels, applying imageMat first and the shift
    // second.
    const QTransform imagePlace = imageMat * rectPlace;
    QRect clip = canvas;
    // An empty update rectangle paints the whole canvas.
    if (xZoom == yZoom && s.useAdvancedOptimizations && (!updateRect.isEmpty() || !processedRect.isEmpty())) {
        // Partial painting needs equal zooms on both axes and the optimizations setting; in other
        // cases clip stays the whole canvas.
        QRect wanted = updateRect.translated(0, -th);
        // Where the pixels just processed are shown here (the host's rectangle is its own view's).
        if (!processedRect.isEmpty())
            wanted |= imagePlace.mapRect(QRectF(processedRect)).toAlignedRect().adjusted(-1, -1, 1, 1);
        clip &= wanted;
    }
    ColorCorrection::ColorInfo* cc = imageA ? imageA->CCInfo() : nullptr;
    if (cc && cc->ChromaticAberration() > 0.0f) clip = clip.adjusted(-4, -4, 4, 4) & canvas;
    // The buffer is kept between paints and remade when the canvas size changes.
    if (backBuffer.size() != canvasRect.size()) backBuffer = QImage(canvasRect.size(), QImage::Format_RGB32);
    {
        // The painter lives in its own block so that it has finished with the buffer before
        // DoBitBlt reads it.
        QPainter g(&backBuffer);
        g.setClipRect(clip);
        // The image rectangle is covered whole by opaque pixels (the display call
        // makes the lowest image opaque; the channel backgrounds are): only the
        // rest of the canvas is cleared.
        const bool covered = !bitmapA.isNull() && bitmapA.size() == QSize(imageAWidth, imageAHeight);
        for (const QRect& r : covered ? QRegion(clip).subtracted(rect) : QRegion(clip))
            g.fillRect(r, s.canvasColor);
        g.setRenderHint(QPainter::TextAntialiasing, true);
        g.setRenderHint(QPainter::SmoothPixmapTransform, s.interpolatedZoom);
        if (!bitmapA.isNull() && clip.intersects(rect)) {
            // The clip is set while the painter still has no transform, so rect is taken in canvas
            // coordinates; after the next line it would be shifted twice.
            g.setClipRect(rect, Qt::IntersectClip);
            g.setTransform(rectPlace);
            if (displayType == DisplayChannel::Checker)
                PaintChecker(g);
            else if (displayType == DisplayChannel::Color)
                g.fillRect(QRect(0, 0, iW, iH), s.customBGColor);
            // Images without anti-aliased edges (they lie on whole pixels); the overlays smooth.
            PaintImages(g, rectPlace, imagePlace);
            g.setRenderHint(QPainter::Antialiasing, true);
            g.setTransform(imagePlace);
            Stamper::StampingInfo& stamp = GetStampingInfo();
            if (stamp.Active) stamp.Paint(g, editingStamping, linePen, controlsPen);
            // The marker is drawn in image pixels, so it grows with the zoom: circles of radius 7
            // and 6 around a cross reaching 5 each way.
            if (pickMode != PickCommandMode::None && pickMarker) {
                const QPointF m(*pickMarker);
                g.setBrush(Qt::NoBrush);
                g.setPen(controlsPen);
                g.drawEllipse(QRectF(m - QPointF(7, 7), QSizeF(14, 14)));
                g.setPen(guidesPen);
                g.drawEllipse(QRectF(m - QPointF(6, 6), QSizeF(12, 12)));
                g.drawLine(m - QPointF(5, 0), m + QPointF(5, 0));
                g.drawLine(m - QPointF(0, 5), m + QPointF(0, 5));
            }
            PaintCompositionGuides(g, imageAWidth, imageAHeight, guidesPen);
            g.setTransform(rectPlace);
            if (s.showScrollbars) {
                const std::pair<const QPainterPath*, bool> thumbs[] = {{&wScrollPath, draggingHThumb},
                                                                       {&hScrollPath, draggingVThumb}};
                for (const auto& [path, dragged] : thumbs) {
                    // An empty path means there is no thumb to draw on that axis.
                    if (path->isEmpty()) continue;
                    g.fillPath(*path, dragged ? controlsBrush : scrollBrush);
                    g.strokePath(*path, QPen(Qt::black));
                }
            }
            if (s.showRenderTime) PaintRenderTimes(g);
            g.setTransform(imagePlace);
            // While a region is being dragged for a render it is shown even if the rectangle or
            // the overlays are switched off.
            if (!regionRect.isEmpty() && ((showRegionRect && showUIOverlays) || draggingDragRender))
                PaintRegionRectangle(g);
            if (dragRenderTriggered) {
                g.setTransform(rectPlace);
                // Centred on its own width (about 300 pixels where the layout was drawn up;
                // wider in our fonts), so that a small image shows it whole.
                QPainterPath hint = TextPath(Resources::DragRender(), AtEmSize(labelFont, 14.0f),
                                             QPointF(0, iH - 20));
                // The text is laid out from x = 0 and then moved: at 800 wide with a 300 wide hint
                // it shifts by 400 - 150 = 250.
                hint.translate(iW / 2 - hint.boundingRect().width() / 2, 0);
                g.strokePath(hint, QPen(Qt::black, 3));
                g.fillPath(hint, controlsBrush);
            }
        }
        // No labels were painted in these cases, so the rectangles of earlier titles must not
        // remain. When the clip merely misses the image they are kept, as the labels are still on
        // screen.
        if (bitmapA.isNull() || !s.showRenderTime) titleARect = titleBRect = QRect();
        // Last, over everything: the toolbar's open fly-off menu.
        if (FlyoffMenu* menu = Root::GetFlyoffMenu(); menu && menu->Visible()) {
            g.setClipping(false);
            g.resetTransform();
            menu->Paint(g);
            // The menu was painted without a clip and may reach outside the changed area, so the
            // whole buffer has to be copied.
            clip = canvas;
        }
    }
    // Only what was painted: the window shows the rest already.
    PaintHelper::DoBitBlt(canvasRect.topLeft(), backBuffer, Hwnd(), clip);
    updateRect = processedRect = QRect();
    const qint64 ms = watch.elapsed();
    // PaintTime draws straight into the window, so it has to follow the copy, which would
    // otherwise cover it.
    if (Root::ShowTime) PaintTime(ms);
}

void Quon::PaintChecker(QPainter& g) {
    const QSize size(iW, iH);
    // The path is kept and rebuilt when the shown size changes, since it can hold a great many
    // squares.
    if (size != checkerSize) {
        // Screen-pixel squares whatever the zoom: 16 wide, every 32 along a row,
        // every other row shifted by 16.
        QPainterPath path;
        for (int y = 0; y < iH; y += 16)
            for (int x = (y % 32 == 0) ? 0 : 16; x < iW; x += 32) path.addRect(x, y, 16, 16);
        checkerPath = path;
        checkerSize = size;
    }
    g.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    g.fillPath(checkerPath, QColor(211, 211, 211));
}

// Draws image A alone, or A and B by the split mode, then the split line. It leaves the line's
// ends in splitP1 and splitP2, from which PaintRenderTimes places its labels, so it has to run
// first.
void Quon::PaintImages(QPainter& g, const QTransform& rectPlace, const QTransform& imagePlace) {
    const int w = bitmapA.width(), h = bitmapA.height();
    splitP1 = splitP2 = QPoint();
    g.setTransform(imagePlace);
    if (!splitActive || !imageB || bitmapB.isNull() || w <= 0 || h <= 0) {
        g.drawImage(QRectF(0, 0, w, h), bitmapA, QRectF(0, 0, w, h));
        return;
    }
    const double a = splitAmount;
    QRect partA(0, 0, w, h), partB(0, 0, w, h);
    const bool vertical = splitMode == SplitType::Vertical, horizontal = splitMode == SplitType::Horizontal;
    int line = 0;
    if (vertical || horizontal) {
        // The line sits on a pixel border; its column (or row) splits the image.
        const int extent = vertical ? iW : iH;
        const double zoom = vertical ? xZoom : yZoom;
        const int offset = vertical ? offsetX : offsetY;
        // At either end the line is held one pixel inside, so it stays visible.
        if (a >= 1.0)
            line = extent - 1;
        else if (a <= 0.0)
            line = 1;
        else
            line = static_cast<int>(
                std::floor(static_cast<int>(extent * a / zoom) * zoom - std::fmod(offset, zoom)));
        const int sp = SplitPixel();
        if (vertical) {
            // The parts meet without overlap: with w = 100 and sp = 40, A has columns 0 to 39 and
            // B 40 to 99.
            partA = QRect(0, 0, sp, h);
            partB = QRect(sp, 0, w - sp, h);
            splitP1 = QPoint(line + 1, 0);
            splitP2 = QPoint(line + 1, iH);
        } else {
            // Here A takes one row more, held to the image height. With h = 100 and sp = 40, A has
            // rows 0 to 40 and B 40 to 99; B is drawn second and covers the shared row.
            partA = QRect(0, 0, w, std::min(sp + 1, h));
            partB = QRect(0, sp, w, h - sp);
            splitP1 = QPoint(0, line + 1);
            splitP2 = QPoint(iW, line + 1);
        }
    }
    // B is stretched to A's size.
    const double sx = static_cast<double>(bitmapB.width()) / w,
                 sy = static_cast<double>(bitmapB.height()) / h;
    auto drawA = [&] { g.drawImage(QRectF(partA), bitmapA, QRectF(partA)); };
    auto drawB = [&] {
        // B's part is scaled into its own pixels: if A is 1000 wide and B 500, a part starting at
        // 300 and 700 wide reads B from 150, 350 wide.
        const QRectF source(std::round(partB.x() * sx), std::round(partB.y() * sy),
                            std::round(partB.width() * sx), std::round(partB.height() * sy));
        g.drawImage(QRectF(partB), bitmapB, source);
    };
    // The image drawn last lies on top. In the composite modes both parts are the full image, so
    // this order decides which one covers the other.
    if (splitMode == SplitType::CompositeAB) {
        drawB();
        drawA();
    } else {
        drawA();
        drawB();
    }
    if (!vertical && !horizontal) return;
    g.setTransform(rectPlace);
    const QPointF p1(splitP1), p2(splitP2);
    if (Root::CurrentSettings().showSplitline) {
        // A solid black line under the dotted white one keeps the split visible on both light and
        // dark images.
        g.setPen(QPen(Qt::black));
        g.drawLine(p1, p2);
        g.setPen(linePen);
        g.drawLine(p1, p2);
    }
    g.setRenderHint(QPainter::Antialiasing, true);
    // The arrowheads sit at the two ends of the line and point into the image; they are drawn even
    // when the line itself is switched off.
    if (vertical) {
        Triangle(g, p1 - QPointF(4, 0), p1 + QPointF(4, 0), p1 + QPointF(0, 4));
        Triangle(g, p2 - QPointF(4, 0), p2 + QPointF(4, 0), p2 - QPointF(0, 4));
    } else {
        Triangle(g, p1 - QPointF(0, 4), p1 + QPointF(0, 4), p1 + QPointF(4, 0));
        Triangle(g, p2 - QPointF(0, 4), p2 + QPointF(0, 4), p2 - QPointF(4, 0));
    }
}

void Quon::PaintRenderTimes(QPainter& g) {
    titleARect = titleBRect = QRect();
    if (!imageA) return;
    const bool top = Root::CurrentSettings().showRenderTimeLocation == 0;
    const int gap = static_cast<int>(13 * Dpi::DpiScalingFactor());
    const QFontMetrics fm(labelFont);
    const bool split = splitActive && imageB && !bitmapB.isNull();
    // The time text and the title below or above it: positions, then one outline.
    struct Label {
        QPainterPath all, title;
        QRect titleRect;
    };
    auto layout = [&](const QString& time, const QString& title, QPoint timeAt, QPoint titleAt,
                      const QFont& outlineFont) {
        Label l;
        l.title = TextPath(title, outlineFont, titleAt);
        l.all = TextPath(time, outlineFont, timeAt);
        // Both texts share one path so that a single stroke comes before a single fill; otherwise
        // the outline of one could run over the letters of the other.
        l.all.addPath(l.title);
        l.titleRect = QRect(titleAt, QSize(fm.horizontalAdvance(title), fm.height()));
        return l;
    };
    QString timeA = imageA->RenderTimeString();
    // A composite view carries one label: CompositeAB shows B's and CompositeBA shows A's.
    if (!timeA.isEmpty() && !(split && splitMode == SplitType::CompositeAB)) {
        if (Root::isRendering)
            if (auto* r = qobject_cast<RenderImageEntry*>(imageA.data()))
                timeA += QStringLiteral(" / ") + r->EstimatedTimeString();
        const QString title = LabelTitle(imageA);
        const int tw = fm.horizontalAdvance(timeA), th = fm.height(), nw = fm.horizontalAdvance(title);
        QPoint t, n;
        if (split && splitMode == SplitType::Horizontal) {
            // The label ends at the split line, with the title above the time: for a line at 300,
            // a text height of 14 and a gap of 13, the time starts at 286 and the title at 273.
            t = QPoint(1, splitP1.y() - th);
            n = QPoint(1, t.y() - gap);
        } else if (split && splitMode == SplitType::Vertical) {
            // Each text is right-aligned to the split line by its own width, 4 pixels short of it:
            // at 400, a text 100 wide starts at 296.
            t = QPoint(splitP1.x() - tw - 4, top ? 1 : iH - th);
            n = QPoint(splitP1.x() - nw - 4, top ? t.y() + gap : t.y() - gap);
        } else {
            t = QPoint(1, top ? 1 : iH - th);
            // The title goes towards the middle of the image, below the time at the top edge and
            // above it at the bottom edge.
            n = QPoint(1, top ? 1 + gap : t.y() - gap);
        }
        const Label l = layout(timeA, title, t, n, AtEmSize(labelFont, labelFontEm));
        g.strokePath(l.all, outlinePen);
        g.fillPath(l.all, imageABrush);
        if (overTitleA) g.fillPath(l.title, Qt::white);
        titleARect = l.titleRect;
    }
    if (!split || splitMode == SplitType::CompositeBA) return;
    const QString timeB = imageB->RenderTimeString();
    if (timeB.isEmpty()) return;
    const QString title = LabelTitle(imageB);
    const int th = fm.height();
    QPoint t, n;
    if (splitMode == SplitType::Horizontal) {
        // B's label starts at the line and runs downwards, mirroring A's, which ends there.
        t = QPoint(1, splitP2.y());
        n = QPoint(1, splitP2.y() + gap);
    } else {
        t = QPoint(splitP2.x() + 1, top ? 1 : iH - th);
        n = QPoint(splitP2.x() + 1, top ? 1 + gap : t.y() - gap);
    }
    const Label l = layout(timeB, title, t, n, AtEmSize(smallFont, labelFontEm));
    g.strokePath(l.all, QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.fillPath(l.all, Qt::red);
    if (overTitleB) g.fillPath(l.title, Qt::white);
    titleBRect = l.titleRect;
}

void Quon::PaintRegionRectangle(QPainter& g) {
    const QRect r = regionRect;
    // Smoothing is off for the rectangles so that their one-pixel lines stay sharp, and is turned
    // on again before the text.
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(Qt::black));
    g.drawRect(r);
    g.setPen(linePen);
    g.drawRect(r);
    if (editingRegion && !draggingDragRender) {
        g.setPen(controlsPen);
        for (const QRect& handle : regionHandles) g.drawRect(handle);
        // The ninth handle is the one marked with a cross, so regionHandles must hold at least
        // nine entries.
        const QRect& close = regionHandles[8];
        g.drawLine(close.topLeft(), close.topLeft() + QPoint(close.width(), close.height()));
        g.drawLine(close.topLeft() + QPoint(0, close.height()), close.topLeft() + QPoint(close.width(), 0));
    }
    g.setRenderHint(QPainter::Antialiasing, true);
    if (!editingRegion && !draggingDragRender) return;
    const QFont font = AtEmSize(smallFont, static_cast<float>(QFontMetrics(smallFont).height()));
    const QFontMetricsF fm(font);
    auto draw = [&](const QString& text, QPointF at) {
        const QPainterPath path = TextPath(text, font, at);
        g.strokePath(path, outlinePen);
        g.fillPath(path, controlsBrush);
    };
    const int right = r.x() + r.width(), bottom = r.y() + r.height();
    const QString position = QStringLiteral("[%1,%2]").arg(r.x()).arg(r.y());
    const QSize ps(static_cast<int>(fm.horizontalAdvance(position)), static_cast<int>(fm.height()));
    // The label is placed above and left of the corner, 6 pixels away. Each axis is corrected on
    // its own: with the region at x = 10 and a label 40 wide, x is -36 and becomes 13.
    QPointF at(r.x() - ps.width() - 6, r.y() - ps.height() - 6);
    // A label that would leave the image goes inside, right of and below the corner.
    if (at.x() < 0) at.setX(r.x() + 3);
    if (at.y() < 0) at.setY(r.y() + 3);
    draw(position, at);
    // The rectangle spans one pixel more than its width, as its outline covers both edges: a width
    // of 99 is shown as 100. The height is treated alike.
    const QString width = QString::number(r.width() + 1);
    const QSizeF ws(fm.horizontalAdvance(width), fm.height());
    QPointF wAt(r.x() + (r.width() - ws.width()) / 2, bottom);
    // If the width would run past the image's bottom it moves above the region's lower edge: with
    // that edge at 1070, text 12 high and an image of 1080, it goes to 1058.
    if (wAt.y() + ws.height() > imageAHeight) wAt.ry() -= ws.height();
    draw(width, wAt);
    const QString height = QString::number(r.height() + 1);
    const QSizeF hs(fm.horizontalAdvance(height), fm.height());
    QPointF hAt(right + 2, r.y() + (r.height() - hs.height()) / 2);
    // Moves the height text inside the right edge with the same 2-pixel spacing: for an edge at
    // 500 and text 20 wide, it goes from 502 to 478 and ends at 498.
    if (hAt.x() + hs.width() > imageAWidth) hAt.rx() -= hs.width() + 4;
    draw(height, hAt);
}

void Quon::PaintTime(qint64 paintMs) {
    const SettingsClass& s = Root::CurrentSettings();
    // The box takes the edge opposite the render times. QRect::bottom() is the last row inside, so
    // 1 is added before the box height of 15 is taken off.
    const QRect box(imageRect.left(),
                    s.showRenderTimeLocation == 0 ? imageRect.bottom() + 1 - 15 : imageRect.top(), 65, 15);
    HDC dc = GetDC(Hwnd());
    QImage* surface = hostwin::DCImage(dc);
    if (surface) {
        // The painter is confined to this block so that it is finished before the device context
        // is released.
        QPainter g(surface);
        g.setClipRegion(hostwin::DCClip(dc));
        g.fillRect(box, Qt::black);
        g.setFont(smallFont);
        g.setPen(controlsBrush.color());
        g.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1/%2ms").arg(Root::processingTime).arg(paintMs));
    }
    if (dc) ReleaseDC(Hwnd(), dc);
}

// ---- a render's start and end ----

void Quon::OnIsRenderingChanged() {
    const SettingsClass& s = Root::CurrentSettings();
    Toolbar* toolbar = Root::GetToolbar();
    if (Root::isRendering) {
        if (regionHelper) regionHelper->RenderStarted();
        if (s.forceLowThreadPriority) {
            // The old priority class is stored once the change has succeeded, so a nonzero
            // processPriority means there is something to restore.
            const DWORD current = GetPriorityClass(GetCurrentProcess());
            if (current && SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS))
                Root::processPriority = current;
            else
                Logger::Log(
                    QStringLiteral("Could not lower the process priority for the render (error {0})."),
                    static_cast<qint64>(GetLastError()));
        }
        SuspendSplitForRender();
        // The toggle is locked for the length of the render if the viewer is off and images are
        // not stored in that state; the end of a render unlocks it whatever the setting.
        if (toolbar && !toolbar->KeldraActive() && !s.storeWhenDisabled) toolbar->SetToggleEnabled(false);
    } else {
        // Whatever the setting says now: a lowered priority always comes back.
        if (Root::processPriority != 0) {
            if (!SetPriorityClass(GetCurrentProcess(), Root::processPriority))
                Logger::Log(QStringLiteral("Could not restore the process priority (error {0})."),
                            static_cast<qint64>(GetLastError()));
            // Cleared even when restoring failed, so the next render's end does not apply an
            // outdated value.
            Root::processPriority = 0;
        }
        if (toolbar) toolbar->SetToggleEnabled(true);
        ResumeSplitAfterRender();
        if (regionHelper) regionHelper->RenderEnded();
    }
    if (toolbar) toolbar->Update();
    // With rendering over, OnPaintMessage no longer refreshes bitmapA, so the whole image is
    // refreshed once here to take in the last pixels, including areas the throttle put off.
    if (!Root::isRendering && FrameBufferOn() && imageA) {
        BitmapAChanged();
        Invalidate(imageRect);
    }
}

}  // namespace Keldra2
