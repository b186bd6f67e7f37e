#include "platform/app/windows/host_main_window.h"

#include <QShortcut>
#include <algorithm>

namespace hostapp {

HostMainWindow::HostMainWindow(int viewports) : HostWindow(L"HostMainWindow", nullptr, true) {
    render_ = new PushButton(this, "Render");
    connect(render_, &PushButton::Clicked, this, &HostMainWindow::renderRequested);
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Q), this);
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, &HostMainWindow::renderRequested);
    frameWindow_ = new PushButton(this, "Rendered Frame Window");
    connect(frameWindow_, &PushButton::Clicked, this, &HostMainWindow::frameWindowRequested);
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

void HostMainWindow::DockBar(QWidget* bar, bool top) {
    if (!bar) return;
    std::erase_if(bars_, [bar](const Bar& b) { return b.widget == bar || !b.widget; });
    const int h = std::max(bar->height(), 1);
    // A floating bar is a window of its own even when this window owns it.
    if (bar->isWindow() || bar->parentWidget() != this) bar->setParent(this, Qt::Widget);
    bars_.push_back({bar, top, h});
    Layout();
    bar->show();
}

void HostMainWindow::UndockBar(QWidget* bar) {
    const size_t before = bars_.size();
    std::erase_if(bars_, [bar](const Bar& b) { return b.widget == bar || !b.widget; });
    if (bars_.size() != before) Layout();
}

QRect HostMainWindow::ViewportArea() const {
    int top = kBandHeight, bottom = height();
    for (const Bar& b : bars_) {
        if (!b.widget) continue;
        if (b.top)
            top += b.height;
        else
            bottom -= b.height;
    }
    return QRect(0, top, width(), std::max(bottom - top, 0));
}

void HostMainWindow::Layout() {
    render_->setGeometry(6, 4, 80, kBandHeight - 8);
    frameWindow_->setGeometry(92, 4, 160, kBandHeight - 8);
    int top = kBandHeight, bottom = height();
    for (const Bar& b : bars_) {
        if (!b.widget) continue;
        if (b.top) {
            b.widget->setGeometry(0, top, width(), b.height);
            top += b.height;
        } else {
            bottom -= b.height;
            b.widget->setGeometry(0, bottom, width(), b.height);
        }
    }
    const QRect area = ViewportArea();
    top = area.top();
    int w = area.width(), h = area.height();
    for (int i = 0; i < ViewportCount(); ++i) {
        ViewportPanel* v = viewports_[static_cast<size_t>(i)];
        if (maximized_ >= 0 || ViewportCount() == 1) {
            v->setVisible(maximized_ < 0 || maximized_ == i);
            v->setGeometry(0, top, w, h);
            continue;
        }
        v->setVisible(true);
        int col = i % 2, row = i / 2;
        int x0 = col * w / 2, y0 = row * h / 2;
        v->setGeometry(x0, top + y0, (col + 1) * w / 2 - x0, (row + 1) * h / 2 - y0);
    }
}

void HostMainWindow::resizeEvent(QResizeEvent* e) {
    Layout();
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
