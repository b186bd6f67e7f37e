/*
 * Paints a titled group frame that serves as a parent for other widgets.
 */
#include "platform/app/windows/rollup_window.h"

#include <QPainter>

namespace hostapp {

RollupWindow::RollupWindow(QWidget* parent, const QString& title)
    : HostWindow(L"RollupWindow", parent), title_(title) {}

void RollupWindow::PaintWindow(QPainter& p, const QRect&) {
    p.fillRect(rect(), BackgroundColor());
    p.setPen(palette().color(QPalette::Mid));
    // The top edge runs at y 8, half way down the 16-pixel title band.
    p.drawRect(rect().adjusted(2, 8, -3, -3));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(8, 0, width() - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

}  // namespace hostapp
