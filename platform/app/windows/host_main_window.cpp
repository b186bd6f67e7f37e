/*
 * Lays out the main window as a button band, docked bars and the viewport panel in what is left.
 * `bars_` holds the docked bars in order, and a change to it or to the window's size runs Layout
 * again. The buttons and the shortcut start no render themselves; they emit signals for others to
 * act on.
 */
#include "platform/app/windows/host_main_window.h"

#include <QShortcut>
#include <algorithm>

namespace hostapp {

HostMainWindow::HostMainWindow(int viewports) : HostWindow(L"HostMainWindow", nullptr, true) {
    render_ = new PushButton(this, "Render");
    connect(render_, &PushButton::Clicked, this, &HostMainWindow::renderRequested);
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Q), this);
    // Lets the shortcut work while another window of the application, such as the frame window,
    // has the focus.
    shortcut->setContext(Qt::ApplicationShortcut);
    connect(shortcut, &QShortcut::activated, this, &HostMainWindow::renderRequested);
    frameWindow_ = new PushButton(this, "Rendered Frame Window");
    connect(frameWindow_, &PushButton::Clicked, this, &HostMainWindow::frameWindowRequested);
    panel_ = new ViewPanel(this, viewports);
    setWindowTitle("Host");
    resize(1024, 720);
}

void HostMainWindow::DockBar(QWidget* bar, bool top) {
    if (!bar) return;
    // Drops the bar's earlier entry, so docking again moves it to the end, along with entries
    // whose widget has been destroyed and whose QPointer is now null.
    std::erase_if(bars_, [bar](const Bar& b) { return b.widget == bar || !b.widget; });
    // Layout keeps using this stored height, so a bar that changes its own height must be docked
    // again.
    const int h = std::max(bar->height(), 1);
    // A floating bar is a window of its own even when this window owns it.
    if (bar->isWindow() || bar->parentWidget() != this) bar->setParent(this, Qt::Widget);
    bars_.push_back({bar, top, h});
    Layout();
    // Needed because setParent hides a widget.
    bar->show();
}

void HostMainWindow::UndockBar(QWidget* bar) {
    const size_t before = bars_.size();
    std::erase_if(bars_, [bar](const Bar& b) { return b.widget == bar || !b.widget; });
    if (bars_.size() != before) Layout();
}

// Walks the bars as Layout does, and the two must stay in step or the panel would overlap them.
// With a height of 720, a top bar of 40 and a bottom bar of 30, the area starts at 72 and is 618
// high.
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
            // Moves up before placing, so the bottom bar docked first lies lowest.
            bottom -= b.height;
            b.widget->setGeometry(0, bottom, width(), b.height);
        }
    }
    panel_->setGeometry(ViewportArea());
}

LRESULT HostMainWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE) Layout();
    return HostWindow::WndProc(msg, wParam, lParam);
}

void HostMainWindow::resizeEvent(QResizeEvent* e) {
    Layout();
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
