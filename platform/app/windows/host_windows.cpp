/*
 * Builds the host's main window with its viewports and the two progress dialogs. A resize of the
 * main window runs Layout, which sizes the panels, and a panel's own resize then sizes its
 * graphics window. The dialogs place their children at fixed offsets and pass button clicks and
 * WM_CLOSE on to callbacks that may be left empty. Progress and status of a render may come from
 * another thread, so they go through PostPosition and a call invoked on the label's thread.
 */
#include "platform/app/windows/host_windows.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <algorithm>

namespace hostapp {

GraphicsWindow::GraphicsWindow(QWidget* parent) : HostWindow(L"GraphicsWindow", parent) {}

void GraphicsWindow::SetImage(const QImage& image) {
    image_ = image;
    InvalidateRect(Handle(), nullptr, FALSE);
}

// The grey covers only the area to repaint, but the image is stretched over the whole window
// without keeping its aspect ratio.
void GraphicsWindow::PaintWindow(QPainter& p, const QRect& rcPaint) {
    p.fillRect(rcPaint, QColor(112, 112, 112));
    if (!image_.isNull()) p.drawImage(rect(), image_);
}

ViewportPanel::ViewportPanel(QWidget* parent, const QString& name)
    : HostWindow(L"ViewportPanel", parent), name_(name) {
    gw_ = new GraphicsWindow(this);
}

void ViewportPanel::SetActive(bool on) {
    active_ = on;
    InvalidateRect(Handle(), nullptr, FALSE);
}

// A 512 by 360 panel gets a graphics window of 510 by 341 at (1, 18); the limit of 0 keeps a tiny
// panel from asking for a negative size.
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

HostMainWindow::HostMainWindow(int viewports) : HostWindow(L"HostMainWindow", nullptr, true) {
    static const char* names[] = {"Top", "Front", "Left", "Perspective"};
    // There is one viewport or four, nothing between: a request for 2 gives 4, and 0 gives 1.
    int n = viewports <= 1 ? 1 : 4;
    for (int i = 0; i < n; ++i)
        viewports_.push_back(new ViewportPanel(this, n == 1 ? "Perspective" : names[i]));
    // The last panel is Perspective in both layouts, so that one starts active.
    active_ = n - 1;
    viewports_[static_cast<size_t>(active_)]->SetActive(true);
    setWindowTitle("Host");
    resize(1024, 720);
}

void HostMainWindow::SetActiveViewport(int i) {
    if (i < 0 || i >= ViewportCount()) return;
    // The old panel is cleared before the new one is marked, so choosing the active panel again
    // leaves it active.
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
        // The size is the difference of two edges, so an odd width leaves no gap: 1025 gives
        // columns of 512 and 513.
        v->setGeometry(x0, y0, (col + 1) * w / 2 - x0, (row + 1) * h / 2 - y0);
    }
}

void HostMainWindow::resizeEvent(QResizeEvent* e) {
    Layout();
    HostWindow::resizeEvent(e);
}

RenderProgressWindow::RenderProgressWindow(QWidget* owner) : HostWindow(L"#32770", owner, true, Qt::Dialog) {
    params_ = new RollupWindow(this, "Common Parameters");
    task_ = new ProgressBar(this);
    total_ = new ProgressBar(this);
    pause_ = new PushButton(this, "Pause");
    cancel_ = new PushButton(this, "Cancel");
    status_ = new QLabel(this);  // a plain label: not a window of its own
    // The callback is tested at click time because it can be assigned after construction, and
    // calling an empty std::function throws.
    pause_->onClick = [this] {
        if (onPause) onPause();
    };
    cancel_->onClick = [this] {
        if (onCancel) onCancel();
    };
    SetWindowTextW(Handle(), L"Rendering");
    resize(420, 200);
}

void RenderProgressWindow::SetProgress(int task, int total) {
    task_->PostPosition(task);
    total_->PostPosition(total);
}

void RenderProgressWindow::SetStatus(const QString& text) {
    QPointer<QLabel> label(status_);
    // Runs at once on the label's own thread and is queued from any other. The text is captured by
    // value, and the QPointer reads null if the label is deleted before a queued call runs.
    QMetaObject::invokeMethod(
        status_,
        [label, text] {
            if (label) label->setText(text);
        },
        Qt::AutoConnection);
}

LRESULT RenderProgressWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {  // closing the progress window cancels the render
        if (onCancel) onCancel();
        return 0;
    }
    return HostWindow::WndProc(msg, w, l);
}

void RenderProgressWindow::resizeEvent(QResizeEvent* e) {
    int w = width();
    params_->setGeometry(4, 4, w - 8, 70);
    status_->setGeometry(8, 78, w - 16, 18);
    task_->setGeometry(8, 100, w - 16, 14);
    total_->setGeometry(8, 122, w - 16, 14);
    // The buttons keep to the bottom right corner: at 420 by 200, Pause starts at x 244 and Cancel
    // at 332, 8 pixels apart.
    pause_->setGeometry(w - 176, height() - 34, 80, 26);
    cancel_->setGeometry(w - 88, height() - 34, 80, 26);
    HostWindow::resizeEvent(e);
}

BatchProgressWindow::BatchProgressWindow(QWidget* owner) : HostWindow(L"#32770", owner, true, Qt::Dialog) {
    overall_ = new ProgressBar(this);
    frame_ = new ProgressBar(this);
    task_ = new ProgressBar(this);
    cancel_ = new PushButton(this, "Cancel");
    cancel_->onClick = [this] {
        if (onCancel) onCancel();
    };
    SetWindowTextW(Handle(), L"Batch Render");
    resize(400, 150);
}

LRESULT BatchProgressWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {
        // As in the render dialog, closing only reports a cancel; the message does not reach the
        // base class.
        if (onCancel) onCancel();
        return 0;
    }
    return HostWindow::WndProc(msg, w, l);
}

void BatchProgressWindow::resizeEvent(QResizeEvent* e) {
    int w = width();
    overall_->setGeometry(8, 10, w - 16, 14);
    frame_->setGeometry(8, 34, w - 16, 14);
    task_->setGeometry(8, 58, w - 16, 14);
    cancel_->setGeometry(w - 88, height() - 34, 80, 26);
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
