#include "platform/app/windows/graphics_window.h"

#include <QPainter>

namespace hostapp {

GraphicsWindow::GraphicsWindow(QWidget* parent) : HostWindow(L"GraphicsWindow", parent) {}

void GraphicsWindow::SetImage(const QImage& image) {
    image_ = image;
    InvalidateRect(Handle(), nullptr, FALSE);
}

void GraphicsWindow::PaintWindow(QPainter& p, const QRect& rcPaint) {
    p.fillRect(rcPaint, QColor(112, 112, 112));
    if (!image_.isNull()) p.drawImage(rect(), image_);
}

}  // namespace hostapp
