/*
 * Draws a rectangle filled with a two-colour gradient at a chosen angle. The setters ignore
 * unchanged values and otherwise call Update, which rebuilds both the bounds and the brush. Paint
 * only uses these results, so a change made before the layer has an owner shows after the next
 * Update with one.
 */
#include "ui/Stamper/StamperRectangleLayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Keldra2::Stamper {

StamperRectangleLayer::StamperRectangleLayer() : StamperLayer(StampAlignment::BottomLeft) {
    Name = QStringLiteral("Rectangle");
}

void StamperRectangleLayer::SetStartColor(const QColor& c) {
    if (c == startColor_) return;
    startColor_ = c;
    // Colours and opacities need an Update as well, because they are baked into the brush there.
    Update();
}
void StamperRectangleLayer::SetEndColor(const QColor& c) {
    if (c == endColor_) return;
    endColor_ = c;
    Update();
}
void StamperRectangleLayer::SetStartOpacity(int v) {
    // Clamping first means that 150 on a layer already at 100 counts as no change.
    v = std::clamp(v, 0, 100);
    if (v == startOpacity_) return;
    startOpacity_ = v;
    Update();
}
void StamperRectangleLayer::SetEndOpacity(int v) {
    v = std::clamp(v, 0, 100);
    if (v == endOpacity_) return;
    endOpacity_ = v;
    Update();
}
void StamperRectangleLayer::SetWidth(int v) {
    v = std::clamp(v, kMinSize, kMaxSize);
    if (v == width_) return;
    width_ = v;
    Update();
}
void StamperRectangleLayer::SetHeight(int v) {
    v = std::clamp(v, kMinSize, kMaxSize);
    if (v == height_) return;
    height_ = v;
    Update();
}
void StamperRectangleLayer::SetAngle(int degrees) {
    degrees = std::clamp(degrees, -kMaxAngle, kMaxAngle);
    if (degrees == angle_) return;
    angle_ = degrees;
    Update();
}

void StamperRectangleLayer::Update() {
    if (!Owner()) return;
    // Integer arguments pick the integer overload of TopLeft, so the rectangle starts on a whole
    // pixel.
    bounds_ = QRectF(QPointF(TopLeft(width_, height_)), QSizeF(width_, height_));
    // The gradient runs along the angle (clockwise, y down) and spans the
    // brush rectangle: its first and last lines pass through opposite corners.
    const QRectF rect = bounds_.adjusted(-1, -1, 1, 1);
    const double a = angle_ * std::numbers::pi / 180.0;
    const QPointF dir(std::cos(a), std::sin(a));
    const QPointF c = rect.center();
    // Half the length of the rectangle's projection onto the direction. A 100 x 50 layer has a 102
    // x 52 brush rectangle: the reach is 51 at 0 degrees, 26 at 90 and about 54.4 at 45.
    const double reach = std::abs(rect.width() / 2 * dir.x()) + std::abs(rect.height() / 2 * dir.y());
    // A fresh gradient also drops the colour stops of the previous layout.
    brush_ = QLinearGradient(c - dir * reach, c + dir * reach);
    QColor start = startColor_, end = endColor_;
    // Replaces any alpha the colour itself carries; opacity 50 gives 127.
    start.setAlpha(OpacityToAlpha(startOpacity_));
    end.setAlpha(OpacityToAlpha(endOpacity_));
    brush_.setColorAt(0, start);
    brush_.setColorAt(1, end);
}

void StamperRectangleLayer::Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) {
    const QRect r = Truncated(bounds_);
    // The brush lies in the painter's coordinates, not the rectangle's, so it matches only while
    // both come from the same Update.
    g.fillRect(r, QBrush(brush_));
    if (Selected && frames) PaintFrame(g, r, linePen, controlPen);
}

std::unique_ptr<StamperLayer> StamperRectangleLayer::Clone() const {
    auto c = std::make_unique<StamperRectangleLayer>();
    CopyPlacementTo(*c);
    // Copied past the setters, values already being in range. Bounds and brush are left out: the
    // clone builds its own once it has an owner and Update runs.
    c->width_ = width_;
    c->height_ = height_;
    c->startColor_ = startColor_;
    c->endColor_ = endColor_;
    c->startOpacity_ = startOpacity_;
    c->endOpacity_ = endOpacity_;
    c->angle_ = angle_;
    return c;
}

}  // namespace Keldra2::Stamper
