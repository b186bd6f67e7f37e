#pragma once

#include <QImage>

#include "platform/sdk/graphics_window.h"
#include "platform/win32/hostwin.h"

namespace hostapp {

// A viewport's drawing area ("GraphicsWindow"); its panel sizes it. It shows its
// view's picture over the whole window (cropped to keep its aspect) with the
// view's grid and safe frame over it when those display options are on.
class HOST_EXPORT GraphicsWindow : public hostwin::HostWindow, public ::GraphicsWindow {
    Q_OBJECT
public:
    // `viewIndex`: the core interface's view whose display options it draws.
    GraphicsWindow(QWidget* parent, int viewIndex);
    // What the viewport shows; a null image shows grey.
    void SetImage(const QImage& image);
    QImage Image() const { return image_; }
    // The view's name, drawn in the top left corner.
    void SetLabel(const QString& label) { label_ = label; }
    int ViewIndex() const { return viewIndex_; }
    // The window's picture as it is drawn now, at its own size.
    QImage Picture();
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

    int getWinSizeX() override;
    int getWinSizeY() override;
    BOOL getDIB(BITMAPINFO* bmi, int* size) override;

private:
    void Draw(QPainter& p, const QRect& r) const;
    QImage image_;
    QString label_;
    int viewIndex_;
};

}  // namespace hostapp
