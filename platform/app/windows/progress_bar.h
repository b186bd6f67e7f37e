#pragma once

#include <atomic>

#include "platform/win32/hostwin.h"

namespace hostapp {

// A progress bar ("msctls_progress32"): range 0 to 100 unless set otherwise.
// The position is kept atomically, so PBM_GETPOS answers what was last set
// from any thread.
class HOST_EXPORT ProgressBar : public hostwin::HostWindow {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent);
    int Position() const { return pos_.load(); }
    // Safe from worker threads (the repaint goes through the event loop).
    void PostPosition(int pos);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void PaintWindow(QPainter& p, const QRect& rcPaint) override;

private:
    int SetPos(int pos);
    std::atomic<int> pos_{0};
    std::atomic<int> min_{0}, max_{100};
};

}  // namespace hostapp
