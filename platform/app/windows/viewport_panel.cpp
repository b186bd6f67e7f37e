#include "platform/app/windows/viewport_panel.h"

#include <QPainter>
#include <algorithm>

namespace hostapp {

ViewportPanel::ViewportPanel(QWidget* parent, const QString& name)
    : HostWindow(L"ViewportPanel", parent), name_(name) {
    gw_ = new GraphicsWindow(this);
}

void ViewportPanel::SetActive(bool on) {
    active_ = on;
    InvalidateRect(Handle(), nullptr, FALSE);
}

void ViewportPanel::resizeEvent(QResizeEvent* e) {
    // The graphics window follows its panel, under the label band, inside the frame.
    gw_->setGeometry(1, kLabelHeight, std::max(width() - 2, 0), std::max(height() - kLabelHeight - 1, 0));
    HostWindow::resizeEvent(e);
}

void ViewportPanel::PaintWindow(QPainter& p, const QRect& rcPaint) {
    p.fillRect(rcPaint, BackgroundColor());
    p.setPen(active_ ? QColor(255, 200, 0) : palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(6, 0, width() - 12, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter, name_);
}

}  // namespace hostapp
