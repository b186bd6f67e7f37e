/*
 * Arranges one or four framed viewports in a panel and tracks which is active and which is
 * maximized. A resize of the ViewPanel, or a call to Maximize, runs Layout; a viewport that
 * changes size then refits its graphics window inside the frame.
 */
#include "platform/app/windows/viewport_panel.h"

#include <QPainter>
#include <algorithm>

namespace hostapp {

ViewportPanel::ViewportPanel(QWidget* parent, const QString& name, int viewIndex)
    : HostWindow(L"ViewportPanel", parent), name_(name) {
    gw_ = new GraphicsWindow(this, viewIndex);
    gw_->SetLabel(name);
}

void ViewportPanel::SetActive(bool on) {
    active_ = on;
    InvalidateRect(Handle(), nullptr, FALSE);
}

// With no shortfall, a 512-pixel panel gives a width of 509, covering x 1 to 509; 510 is left for
// the frame and 511 for the shadow.
void ViewportPanel::resizeEvent(QResizeEvent* e) {
    // The graphics window follows its panel, inside the frame.
    gw_->setGeometry(1, 1, std::max(width() - kBorder - shortfall_, 0), std::max(height() - kBorder, 0));
    HostWindow::resizeEvent(e);
}

void ViewportPanel::PaintWindow(QPainter& p, const QRect& rcPaint) {
    p.fillRect(rcPaint, BackgroundColor());
    p.setPen(active_ ? QColor(255, 200, 0) : palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -2, -2));
    p.setPen(palette().color(QPalette::Shadow));
    p.drawLine(width() - 1, 1, width() - 1, height() - 1);
    p.drawLine(1, height() - 1, width() - 1, height() - 1);
}

ViewPanel::ViewPanel(QWidget* parent, int viewports) : HostWindow(L"ViewPanel", parent) {
    static const char* names[] = {"Top", "Front", "Left", "Perspective"};
    const int n = viewports <= 1 ? 1 : 4;
    // The viewports are the core interface's views in order; one alone is the perspective view.
    for (int i = 0; i < n; ++i)
        viewports_.push_back(new ViewportPanel(this, n == 1 ? "Perspective" : names[i], n == 1 ? 3 : i));
    // Perspective is last in both layouts and starts active.
    active_ = n - 1;
    viewports_[static_cast<size_t>(active_)]->SetActive(true);
}

void ViewPanel::SetActive(int i) {
    if (i < 0 || i >= Count()) return;
    viewports_[static_cast<size_t>(active_)]->SetActive(false);
    active_ = i;
    viewports_[static_cast<size_t>(active_)]->SetActive(true);
}

void ViewPanel::Maximize(int i) {
    // Any index out of range, not just -1, brings back the grid.
    maximized_ = (i >= 0 && i < Count()) ? i : -1;
    Layout();
}

void ViewPanel::RedrawAll() {
    // Only the graphics windows are invalidated; the frames around them have not changed.
    for (ViewportPanel* v : viewports_) InvalidateRect(v->Graphics()->Handle(), nullptr, FALSE);
}

void ViewPanel::Layout() {
    const int w = width(), h = height();
    for (int i = 0; i < Count(); ++i) {
        ViewportPanel* v = viewports_[static_cast<size_t>(i)];
        if (maximized_ >= 0 || Count() == 1) {
            v->setVisible(maximized_ < 0 || maximized_ == i);
            // Hidden viewports get the full size too, so with one maximized they all share the
            // same geometry.
            v->setGeometry(0, 0, w, h);
            continue;
        }
        v->setVisible(true);
        const int col = i % 2, row = i / 2;
        const int x0 = col * w / 2, y0 = row * h / 2;
        // Taking the width from edge to edge gives the odd pixel to the second column: 1025 splits
        // into 512 and 513. Rows work the same way.
        v->setGeometry(x0, y0, (col + 1) * w / 2 - x0, (row + 1) * h / 2 - y0);
    }
}

void ViewPanel::resizeEvent(QResizeEvent* e) {
    Layout();
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
