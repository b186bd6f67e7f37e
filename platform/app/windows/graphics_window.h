#pragma once

#include <QImage>

#include "platform/win32/hostwin.h"

namespace hostapp {

// A viewport's drawing area ("GraphicsWindow"); it always fills its panel.
class HOST_EXPORT GraphicsWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit GraphicsWindow(QWidget* parent);
    // What the viewport shows (scaled to the window); a null image shows grey.
    void SetImage(const QImage& image);
    QImage Image() const { return image_; }
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    QImage image_;
};

}  // namespace hostapp
