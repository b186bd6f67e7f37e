// A rectangle layer: a rectangle filled with a linear gradient at an angle.
#pragma once

#include <QLinearGradient>

#include "ui/Stamper/StamperLayer.h"

namespace Keldra2::Stamper {

class StamperRectangleLayer : public StamperLayer {
public:
    static constexpr int kMinSize = 1, kMaxSize = 9999;
    static constexpr int kMaxAngle = 9999;

    StamperRectangleLayer();

    LayerKind Kind() const override { return LayerKind::Rectangle; }
    void Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) override;
    // Bounds and the gradient brush.
    void Update() override;
    std::unique_ptr<StamperLayer> Clone() const override;
    QColor GetIconColor() const override { return startOpacity_ >= endOpacity_ ? startColor_ : endColor_; }

    QColor StartColor() const { return startColor_; }
    void SetStartColor(const QColor& c);
    QColor EndColor() const { return endColor_; }
    void SetEndColor(const QColor& c);
    int StartOpacity() const { return startOpacity_; }
    void SetStartOpacity(int v);
    int EndOpacity() const { return endOpacity_; }
    void SetEndOpacity(int v);
    int Width() const { return width_; }
    void SetWidth(int v);
    int Height() const { return height_; }
    void SetHeight(int v);
    int Angle() const { return angle_; }
    void SetAngle(int degrees);

    // The colour texts of stamp files set the colours without a layout pass.
    void SetColorsQuietly(const QColor& start, const QColor& end) {
        startColor_ = start;
        endColor_ = end;
    }
    const QLinearGradient& Brush() const { return brush_; }

private:
    QColor startColor_{192, 255, 192}, endColor_{255, 255, 255};
    int startOpacity_ = 100, endOpacity_ = 0;
    int width_ = 500, height_ = 25;
    int angle_ = 0;
    QLinearGradient brush_;
};

}  // namespace Keldra2::Stamper
