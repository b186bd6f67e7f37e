/*
 * Sizes a loaded bitmap by percentages, places it through the base class and draws it once or as a
 * repeated pattern. SetFilename fetches the pixels through a replaceable loader; it and the size
 * setters call Update, which turns percentages into bounds_. Paint works from the bounds of the
 * last Update, so a layer needs its owner set and an Update before it is drawn in the right place.
 */
#include "ui/Stamper/StamperImageLayer.h"

#include <QBrush>
#include <QFileInfo>
#include <QFont>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "ui/Helpers.h"
#include "ui/Stamper/StampingInfo.h"

namespace Keldra2::Stamper {
namespace {

// A function-local static is built on first use, so the loader is ready however early SetLoader or
// SetFilename is called. All image layers share it.
StamperImageLayer::Loader& CurrentLoader() {
    static StamperImageLayer::Loader loader = &Helpers::LoadBitmap;
    return loader;
}

int CeilDiv(int a, int b) { return static_cast<int>(std::ceil(static_cast<double>(a) / b)); }

// An aspect the editor divides by: finite and positive, else 1.
float SaneAspect(float v) {
    if (!std::isfinite(v) || v <= 0.0f) return 1.0f;
    return std::clamp(v, 0.001f, 1000.0f);
}

}  // namespace

void StamperImageLayer::SetLoader(Loader loader) {
    // An empty function brings the library's loader back. Images already loaded stay as they are.
    CurrentLoader() = loader ? std::move(loader) : &Helpers::LoadBitmap;
}

StamperImageLayer::StamperImageLayer() : StamperLayer(StampAlignment::BottomLeft) {
    Name = QStringLiteral("Image");
    bounds_ = QRectF(0, 0, 100, 100);
}

bool StamperImageLayer::SetFilename(const QString& filename) {
    // The name stays also for a file missing here, so that saving the stamp
    // again keeps it for the machines that have the file.
    filename_ = filename;
    // A missing file counts as success and leaves the previous image and bounds in place.
    if (filename.isEmpty() || !QFileInfo::exists(filename)) return true;
    // Lets go of the old pixels before the loader runs, so they need not stay in memory beside the
    // new ones.
    image_ = QImage();
    image_ = CurrentLoader()(filename);
    // Runs for a failed load too, since the bounds then fall back to the placeholder's size.
    Update();
    return !image_.isNull();
}

void StamperImageLayer::SetOpacity(int v) { opacity_ = std::clamp(v, 0, 100); }

void StamperImageLayer::SetLockAspect(bool on) {
    // Only the step from unlocked to locked takes the ratio from the current percentages: 200 by
    // 50 gives 4. Locking again keeps the stored aspect. The height is at least 1, so the division
    // is sound.
    if (on && !lockAspect_) aspect_ = SaneAspect(static_cast<float>(widthP_) / static_cast<float>(heightP_));
    lockAspect_ = on;
}

void StamperImageLayer::SetAspect(float v) { aspect_ = SaneAspect(v); }

void StamperImageLayer::SetWidthP(int v) {
    v = std::clamp(v, kMinPercent, kMaxPercent);
    if (v == widthP_) return;
    widthP_ = v;
    Update();
}

void StamperImageLayer::SetHeightP(int v) {
    v = std::clamp(v, kMinPercent, kMaxPercent);
    if (v == heightP_) return;
    heightP_ = v;
    Update();
}

void StamperImageLayer::SetSpacingLockAspect(bool on) {
    if (on && !spacingLockAspect_) {
        const float a = static_cast<float>(spacingWidth_) / static_cast<float>(spacingHeight_);
        // Spacing may be 0, unlike the percentages: 0/0 is not a number, 50/0 is infinite and 0/50
        // is 0. All three become 1.
        spacingAspect_ = a > 0.0f && std::isfinite(a) ? a : 1.0f;
    }
    spacingLockAspect_ = on;
}

void StamperImageLayer::SetSpacingAspect(float v) { spacingAspect_ = SaneAspect(v); }

void StamperImageLayer::SetSpacingWidth(int v) {
    v = std::clamp(v, 0, kMaxSpacing);
    if (v == spacingWidth_) return;
    spacingWidth_ = v;
    Update();
}

void StamperImageLayer::SetSpacingHeight(int v) {
    v = std::clamp(v, 0, kMaxSpacing);
    if (v == spacingHeight_) return;
    spacingHeight_ = v;
    Update();
}

void StamperImageLayer::Update() {
    if (!Owner()) return;
    // Without an image the percentages themselves serve as pixels, so 100 by 100 percent gives a
    // placeholder of 100 x 100.
    int w = widthP_, h = heightP_;
    if (!image_.isNull()) {
        // The product is truncated: 50 percent of 333 pixels gives 166. A small image at a low
        // percentage can reach 0.
        w = static_cast<int>(static_cast<float>(widthP_) / 100.0f * static_cast<float>(image_.width()));
        h = static_cast<int>(static_cast<float>(heightP_) / 100.0f * static_cast<float>(image_.height()));
    }
    bounds_ = QRectF(QPointF(TopLeft(w, h)), QSizeF(w, h));
}

void StamperImageLayer::PaintTiles(QPainter& g, const QRect& r) const {
    const QSize area = Owner() ? Owner()->ImageSize : QSize();
    // Spacing is a percentage of the tile's own size: a tile 200 wide with spacing 50 gives a cell
    // 300 wide, 100 of it gap.
    const int cw = static_cast<int>(bounds_.width() * (1.0 + spacingWidth_ / 100.0));
    const int ch = static_cast<int>(bounds_.height() * (1.0 + spacingHeight_ / 100.0));
    // A tile that truncates to nothing shows nothing (and must not loop forever).
    if (cw <= 0 || ch <= 0 || r.width() <= 0 || r.height() <= 0 || area.isEmpty()) return;
    const QRect image(QPoint(0, 0), area);
    // Scaled once here, so that both branches below copy finished pixels.
    const QImage tile = image_.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Compared in 64 bits, as the product of two large sides can overflow an int. The test keeps
    // the cell bitmap no larger in area than the stamped image.
    if (static_cast<qint64>(cw) * ch <= static_cast<qint64>(area.width()) * area.height()) {
        // One cell (tile and gap) as a texture whose origin is the layer's own
        // top-left: the copies stay in phase with it, as many as the image needs.
        QImage cell(cw, ch, QImage::Format_ARGB32_Premultiplied);
        cell.fill(Qt::transparent);
        {
            // The inner block ends this painter before the brush takes the cell.
            QPainter c(&cell);
            c.drawImage(QPoint(0, 0), tile);
        }
        QBrush brush(cell);
        brush.setTransform(QTransform::fromTranslate(r.x(), r.y()));
        g.fillRect(image, brush);
        return;
    }
    // Cells larger than the image: only the few that reach it are drawn.
    const int x0 = r.x() - CeilDiv(r.x(), cw) * cw;
    // Steps back by whole cells to a start above -ch and at most 0, in phase with the layer: y 30
    // with cells of 100 gives -70, y -30 stays -30.
    const int y0 = r.y() - CeilDiv(r.y(), ch) * ch;
    // The part of the first cell left of the image counts too: a start of -70, a width of 250 and
    // cells of 100 need 4 columns.
    const int nx = CeilDiv(std::abs(x0) + area.width(), cw);
    const int ny = CeilDiv(std::abs(y0) + area.height(), ch);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const QRect cellRect(x0 + i * cw, y0 + j * ch, r.width(), r.height());
            // A cell can reach the image with nothing but its gap; such a copy is skipped.
            if (cellRect.intersects(image)) g.drawImage(cellRect.topLeft(), tile);
        }
}

void StamperImageLayer::Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) {
    const QRect r = Truncated(bounds_);
    if (!image_.isNull()) {
        g.save();
        // Multiplies into the painter's present opacity instead of replacing it: 50 percent on a
        // painter at 0.5 draws at 0.25.
        g.setOpacity(g.opacity() * opacity_ / 100.0);
        if (Tile)
            PaintTiles(g, r);
        else
            g.drawImage(QRectF(r), image_);
        g.restore();
    } else if (frames) {
        g.save();
        g.setBrush(Qt::NoBrush);
        g.setPen(controlPen);
        g.drawRect(r);
        QColor lines = controlPen.color();
        lines.setAlpha(100);
        g.setPen(QPen(lines, 1));
        for (int i = 1; i <= 10; ++i) {
            // Multiplying before dividing spreads the remainder: for a width of 95 the last step
            // is 95, where 95 / 10 * 10 would stop at 90.
            const int dx = i * r.width() / 10, dy = i * r.height() / 10;
            // This line hatches the upper left half and the next one the lower right half, in the
            // same slant.
            g.drawLine(QPoint(r.left() + dx, r.top()), QPoint(r.left(), r.top() + dy));
            g.drawLine(QPoint(r.left() + dx, r.bottom()), QPoint(r.right(), r.top() + dy));
        }
        QFont font;
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(10);
        g.setFont(font);
        g.setPen(controlPen.color());
        g.drawText(r, Qt::AlignCenter, QStringLiteral("No Image"));
        g.restore();
    }
    if (Selected && frames) PaintFrame(g, r, linePen, controlPen);
}

// The fields are written directly, as the clone has no owner to lay it out for. Its bounds are the
// constructor's until it gets an owner and Update runs.
std::unique_ptr<StamperLayer> StamperImageLayer::Clone() const {
    auto c = std::make_unique<StamperImageLayer>();
    CopyPlacementTo(*c);
    // The copy shows what this layer shows, also when the file has gone since.
    c->filename_ = filename_;
    c->image_ = image_;
    c->opacity_ = opacity_;
    c->widthP_ = widthP_;
    c->heightP_ = heightP_;
    c->Tile = Tile;
    c->lockAspect_ = lockAspect_;
    c->aspect_ = aspect_;
    return c;
}

}  // namespace Keldra2::Stamper
