/*
 * Keeps a position within a range and paints it as a filled bar, driven by the PBM_ messages or
 * directly through PostPosition. Position and limits are atomics, so they can be read and set
 * without a lock.
 */
#include "platform/app/windows/progress_bar.h"

#include <QPainter>
#include <algorithm>

#include "platform/app/windows/control_frame.h"

namespace hostapp {

ProgressBar::ProgressBar(QWidget* parent) : HostWindow(L"msctls_progress32", parent) {}

int ProgressBar::SetPos(int pos) {
    // std::clamp needs its low limit not above its high one, so an inverted range such as 50 to 10
    // pins the position to 50.
    int old = pos_.exchange(std::clamp(pos, min_.load(), std::max(min_.load(), max_.load())));
    if (old != pos_.load()) InvalidateRect(Handle(), nullptr, FALSE);
    return old;
}

void ProgressBar::PostPosition(int pos) {
    pos_ = std::clamp(pos, min_.load(), std::max(min_.load(), max_.load()));
    InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT ProgressBar::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case PBM_SETPOS: return SetPos(static_cast<int>(w));
        // The step is read as signed, so a negative one moves back; 95 plus 10 stops at 100 in the
        // default range.
        case PBM_DELTAPOS: return SetPos(pos_.load() + static_cast<int>(w));
        case PBM_GETPOS: return pos_.load();
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            LRESULT old = MAKELPARAM(min_.load(), max_.load());
            if (msg == PBM_SETRANGE) {
                min_ = LOWORD(static_cast<uintptr_t>(l));
                max_ = HIWORD(static_cast<uintptr_t>(l));
            } else {
                min_ = static_cast<int>(w);
                max_ = static_cast<int>(l);
            }
            // Brings the position into the new range: 80 becomes 50 when the range shrinks to 0 to
            // 50.
            SetPos(pos_.load());
            return old;
        }
        case PBM_GETRANGE: return w ? min_.load() : max_.load();
        default: return HostWindow::WndProc(msg, w, l);
    }
}

void ProgressBar::PaintWindow(QPainter& p, const QRect&) {
    QRect r = rect().adjusted(0, 0, -1, -1);
    PaintFrame(p, r, true, palette().color(QPalette::Base));
    // A span of at least 1 avoids dividing by zero, and the 64-bit product cannot overflow on a
    // wide range. A bar 203 pixels wide at 25 of 100 fills 200 * 25 / 100 = 50.
    int span = std::max(1, max_.load() - min_.load());
    int fill = static_cast<int>(static_cast<long long>(r.width() - 2) * (pos_.load() - min_.load()) / span);
    p.fillRect(QRect(r.left() + 1, r.top() + 1, fill, r.height() - 1), palette().color(QPalette::Highlight));
}

}  // namespace hostapp
