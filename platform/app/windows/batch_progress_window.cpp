/*
 * Lays out three progress bars and a button, and turns both the button and WM_CLOSE into
 * CancelRequested. The window doesn't close itself; that is left to whoever handles the signal.
 */
#include "platform/app/windows/batch_progress_window.h"

namespace hostapp {

BatchProgressWindow::BatchProgressWindow(QWidget* owner) : HostWindow(L"#32770", owner, true, Qt::Dialog) {
    overall_ = new ProgressBar(this);
    frame_ = new ProgressBar(this);
    task_ = new ProgressBar(this);
    cancel_ = new PushButton(this, "Cancel");
    connect(cancel_, &PushButton::Clicked, this, &BatchProgressWindow::CancelRequested);
    SetWindowTextW(Handle(), L"Batch Render");
    // resizeEvent uses all four children, so they are created before this first resize.
    resize(400, 150);
}

LRESULT BatchProgressWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {
        Q_EMIT CancelRequested();
        // Returning here keeps the close message from the base class.
        return 0;
    }
    return HostWindow::WndProc(msg, w, l);
}

void BatchProgressWindow::resizeEvent(QResizeEvent* e) {
    int w = width();
    overall_->setGeometry(8, 10, w - 16, 14);
    frame_->setGeometry(8, 34, w - 16, 14);
    task_->setGeometry(8, 58, w - 16, 14);
    // Stays 8 pixels from the right and bottom edges: w - 88 + 80 is w - 8.
    cancel_->setGeometry(w - 88, height() - 34, 80, 26);
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
