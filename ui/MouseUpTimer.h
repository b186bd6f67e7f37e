// Ends a press whose release the window never saw (the button was let go
// outside it): every 10 ms, on a thread of its own, it compares the button
// recorded at the press with the buttons held now; once they differ it stops
// and sends the window that button's up message at the cursor's client
// position. The send runs the handler on the user-interface thread.
#pragma once

#include <memory>

#include "platform/win32/win32.h"
#include "ui/PoolTimer.h"

namespace Keldra2 {

class MouseUpTimer {
public:
    static constexpr unsigned IntervalMs = 10;

    MouseUpTimer();
    MouseUpTimer(const MouseUpTimer&) = delete;
    MouseUpTimer& operator=(const MouseUpTimer&) = delete;

    // `button` is MK_LBUTTON, MK_RBUTTON or MK_MBUTTON; a running timer restarts.
    void Start(HWND window, unsigned button);
    // Never waits for a tick that is sending (its handler may be what stops us).
    void Stop();
    bool Running() const;

private:
    struct Press;  // shared with the timer's thread, which may outlive us
    std::shared_ptr<Press> press_;
    PoolTimer timer_;
};

}  // namespace Keldra2
