#include "platform/app/windows/host_main_window.h"

namespace hostapp {

HostMainWindow::HostMainWindow(int viewports) : HostWindow(L"HostMainWindow", nullptr, true) {
    static const char* names[] = {"Top", "Front", "Left", "Perspective"};
    int n = viewports <= 1 ? 1 : 4;
    for (int i = 0; i < n; ++i)
        viewports_.push_back(new ViewportPanel(this, n == 1 ? "Perspective" : names[i]));
    active_ = n - 1;
    viewports_[static_cast<size_t>(active_)]->SetActive(true);
    setWindowTitle("Host");
    resize(1024, 720);
}

void HostMainWindow::SetActiveViewport(int i) {
    if (i < 0 || i >= ViewportCount()) return;
    viewports_[static_cast<size_t>(active_)]->SetActive(false);
    active_ = i;
    viewports_[static_cast<size_t>(active_)]->SetActive(true);
}

void HostMainWindow::MaximizeViewport(int i) {
    maximized_ = (i >= 0 && i < ViewportCount()) ? i : -1;
    Layout();
}

void HostMainWindow::Layout() {
    int w = width(), h = height();
    for (int i = 0; i < ViewportCount(); ++i) {
        ViewportPanel* v = viewports_[static_cast<size_t>(i)];
        if (maximized_ >= 0 || ViewportCount() == 1) {
            v->setVisible(maximized_ < 0 || maximized_ == i);
            v->setGeometry(0, 0, w, h);
            continue;
        }
        v->setVisible(true);
        int col = i % 2, row = i / 2;
        int x0 = col * w / 2, y0 = row * h / 2;
        v->setGeometry(x0, y0, (col + 1) * w / 2 - x0, (row + 1) * h / 2 - y0);
    }
}

void HostMainWindow::resizeEvent(QResizeEvent* e) {
    Layout();
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
