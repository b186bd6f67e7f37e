/*
 * Turns an anchor, an offset and a layer's size into a position on the owner's image, and holds
 * the drawing and copying steps that layer kinds share. A changed alignment or offset calls the
 * derived class's Update, which asks TopLeft for the position and stores bounds_. Painting later
 * truncates those bounds to whole pixels.
 */
#include "ui/Stamper/StamperLayer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ui/Stamper/StampingInfo.h"

namespace Keldra2::Stamper {
namespace {

// Serves both directions of the name lookup. The texts are what stamp files hold, so changing one
// stops existing files from matching.
constexpr std::array<std::pair<StampAlignment, const char*>, 9> kNames = {{
    {StampAlignment::TopLeft, "TopLeft"},
    {StampAlignment::TopCenter, "TopCenter"},
    {StampAlignment::TopRight, "TopRight"},
    {StampAlignment::MiddleLeft, "MiddleLeft"},
    {StampAlignment::MiddleCenter, "MiddleCenter"},
    {StampAlignment::MiddleRight, "MiddleRight"},
    {StampAlignment::BottomLeft, "BottomLeft"},
    {StampAlignment::BottomCenter, "BottomCenter"},
    {StampAlignment::BottomRight, "BottomRight"},
}};

enum class Axis { Start, Center, End, None };

// Horizontal and vertical placement of an anchor; None for a value that is no anchor.
std::pair<Axis, Axis> Placement(StampAlignment a) {
    switch (a) {
        case StampAlignment::TopLeft: return {Axis::Start, Axis::Start};
        case StampAlignment::TopCenter: return {Axis::Center, Axis::Start};
        case StampAlignment::TopRight: return {Axis::End, Axis::Start};
        case StampAlignment::MiddleLeft: return {Axis::Start, Axis::Center};
        case StampAlignment::MiddleCenter: return {Axis::Center, Axis::Center};
        case StampAlignment::MiddleRight: return {Axis::End, Axis::Center};
        case StampAlignment::BottomLeft: return {Axis::Start, Axis::End};
        case StampAlignment::BottomCenter: return {Axis::Center, Axis::End};
        case StampAlignment::BottomRight: return {Axis::End, Axis::End};
    }
    // Reached when a number that is none of the nine anchors was cast to the enum.
    return {Axis::None, Axis::None};
}

template <typename T>
T Place(Axis axis, int size, T extent, T half) {
    // Start and None both give 0, so a value that is no anchor is placed like TopLeft.
    switch (axis) {
        // The image's half is an integer division even for floats. For an image 101 wide and a
        // layer 15 wide, the integer form gives 50 - 7 = 43 and the float form 50 - 7.5 = 42.5.
        case Axis::Center: return static_cast<T>(size / 2) - half;
        case Axis::End: return static_cast<T>(size) - extent;
        default: return T(0);
    }
}

}  // namespace

QString AlignmentName(StampAlignment a) {
    for (const auto& [value, name] : kNames)
        if (value == a) return QString::fromLatin1(name);
    // A value without a name is written as its decimal number.
    return QString::number(static_cast<int>(a));
}

bool AlignmentFromName(const QString& name, StampAlignment& a) {
    for (const auto& [value, text] : kNames)
        if (name == QLatin1String(text)) {
            a = value;
            return true;
        }
    // The caller's value is left untouched when no name matches; the comparison is case-sensitive.
    return false;
}

int OpacityToAlpha(int opacity) {
    const float product = static_cast<float>(opacity) * 2.55f;
    // The clamp covers input outside 0 to 100: 120 gives 306 and ends at 255, a negative one ends
    // at 0.
    return std::clamp(static_cast<int>(product), 0, 255);
}

void StamperLayer::SetAlignment(StampAlignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    Update();
}

void StamperLayer::SetOffset(QPoint p) {
    // Clamped before the comparison, so asking for 12000 on a layer already at 9999 causes no new
    // layout.
    p = QPoint(std::clamp(p.x(), -kMaxOffset, kMaxOffset), std::clamp(p.y(), -kMaxOffset, kMaxOffset));
    if (p == offset_) return;
    offset_ = p;
    Update();
}

QPointF StamperLayer::TopLeft(qreal w, qreal h) const {
    // Without an owner the size is QSize's default of -1 x -1, so the result is meaningful only
    // once an owner is set.
    const QSize image = owner_ ? owner_->ImageSize : QSize();
    const auto [hx, vy] = Placement(alignment_);
    return QPointF(Place<qreal>(hx, image.width(), w, w / 2), Place<qreal>(vy, image.height(), h, h / 2)) +
           QPointF(offset_);
}

QPoint StamperLayer::TopLeft(int w, int h) const {
    const QSize image = owner_ ? owner_->ImageSize : QSize();
    const auto [hx, vy] = Placement(alignment_);
    // BottomRight in a 1920 x 1080 image, for a 200 x 50 layer with offset (-10, -10), gives
    // (1710, 1020).
    return QPoint(Place<int>(hx, image.width(), w, w / 2), Place<int>(vy, image.height(), h, h / 2)) +
           offset_;
}

QRect StamperLayer::Truncated(const QRectF& r) {
    return QRect(static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
                 static_cast<int>(r.height()));
}

void StamperLayer::PaintFrame(QPainter& g, const QRect& r, const QPen& linePen, const QPen& controlPen) {
    // A 100 x 50 rectangle at (0, 0) gets a frame of 104 x 54 at (-2, -2).
    const QRect frame = r.adjusted(-2, -2, 2, 2);
    g.save();
    g.setBrush(Qt::NoBrush);
    g.setPen(controlPen);
    g.drawRect(frame);
    // Drawn over the same rectangle, so the control pen shows wherever the line pen leaves gaps.
    g.setPen(linePen);
    g.drawRect(frame);
    g.restore();
}

void StamperLayer::CopyPlacementTo(StamperLayer& clone) const {
    // Assigned without the setters, so no Update runs on the clone. Owner and bounds are not
    // carried over.
    clone.alignment_ = alignment_;
    clone.offset_ = offset_;
}

}  // namespace Keldra2::Stamper
