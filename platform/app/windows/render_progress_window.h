#pragma once

#include <QString>

#include "platform/app/windows/progress_bar.h"
#include "platform/app/windows/push_button.h"
#include "platform/app/windows/rollup_window.h"

class QLabel;

namespace hostapp {

// The render progress window: a dialog ("#32770") owned by the main window
// with one rollout panel, two progress bars (the current task first, then the
// whole render) and the buttons "Pause" and "Cancel".
class HOST_EXPORT RenderProgressWindow : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit RenderProgressWindow(QWidget* owner);
    ProgressBar* TaskBar() const { return task_; }
    ProgressBar* TotalBar() const { return total_; }
    PushButton* PauseButton() const { return pause_; }
    PushButton* CancelButton() const { return cancel_; }
    RollupWindow* Parameters() const { return params_; }
    // Safe from worker threads.
    void SetProgress(int taskPercent, int totalPercent);
    void SetStatus(const QString& text);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

Q_SIGNALS:
    // The "Cancel" button, or closing the window.
    void CancelRequested();
    void PauseRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    RollupWindow* params_;
    ProgressBar* task_;
    ProgressBar* total_;
    PushButton* pause_;
    PushButton* cancel_;
    QLabel* status_;
};

}  // namespace hostapp
