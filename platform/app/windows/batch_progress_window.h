#pragma once

#include "platform/app/windows/progress_bar.h"
#include "platform/app/windows/push_button.h"

namespace hostapp {

// The Batch Render progress window: a dialog with three progress bars (the
// whole batch first, then the current view's frame, then its task) and a
// "Cancel" button.
class HOST_EXPORT BatchProgressWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit BatchProgressWindow(QWidget* owner);
    ProgressBar* OverallBar() const { return overall_; }
    ProgressBar* FrameBar() const { return frame_; }
    ProgressBar* TaskBar() const { return task_; }
    PushButton* CancelButton() const { return cancel_; }
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

Q_SIGNALS:
    // The "Cancel" button, or closing the window.
    void CancelRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    ProgressBar* overall_;
    ProgressBar* frame_;
    ProgressBar* task_;
    PushButton* cancel_;
};

}  // namespace hostapp
