/*
 * Shows the progress of a render and reports the user's wish to pause or cancel it as signals. Its
 * buttons are connected straight to those signals, and WM_CLOSE emits the same one as Cancel, so a
 * listener handles both alike. SetProgress and SetStatus bring values in from the render, from
 * other threads too.
 */
#include "platform/app/windows/render_progress_window.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>

namespace hostapp {

RenderProgressWindow::RenderProgressWindow(QWidget* owner) : HostWindow(L"#32770", owner, true, Qt::Dialog) {
    params_ = new RollupWindow(this, "Common Parameters");
    task_ = new ProgressBar(this);
    total_ = new ProgressBar(this);
    pause_ = new PushButton(this, "Pause");
    cancel_ = new PushButton(this, "Cancel");
    status_ = new QLabel(this);  // a plain label: not a window of its own
    connect(pause_, &PushButton::Clicked, this, &RenderProgressWindow::PauseRequested);
    connect(cancel_, &PushButton::Clicked, this, &RenderProgressWindow::CancelRequested);
    SetWindowTextW(Handle(), L"Rendering");
    resize(420, 200);
}

void RenderProgressWindow::SetProgress(int task, int total) {
    task_->PostPosition(task);
    total_->PostPosition(total);
}

void RenderProgressWindow::SetStatus(const QString& text) {
    QPointer<QLabel> label(status_);
    // Changes the label on its own thread: directly when called there, queued otherwise. The
    // QPointer guards against the label being deleted while the call waits.
    QMetaObject::invokeMethod(
        status_,
        [label, text] {
            if (label) label->setText(text);
        },
        Qt::AutoConnection);
}

LRESULT RenderProgressWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE) {  // closing the progress window cancels the render
        Q_EMIT CancelRequested();
        // Only the request is emitted; the base class does not see the message.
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
    pause_->setGeometry(w - 176, height() - 34, 80, 26);
    cancel_->setGeometry(w - 88, height() - 34, 80, 26);
    HostWindow::resizeEvent(e);
}

}  // namespace hostapp
