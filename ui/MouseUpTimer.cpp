/*
 * Polls the mouse buttons from a PoolTimer thread and turns the first change after a press into an
 * up message. Start and Stop write a shared Press under its mutex; Tick reads it there and sends
 * after letting the lock go.
 */
#include "ui/MouseUpTimer.h"

#include <chrono>
#include <mutex>

namespace Keldra2 {
namespace {

// The high bit of GetKeyState marks a key that is down; left and right together give 1 | 2 = 3.
unsigned HeldButtons() {
    unsigned held = 0;
    if (GetKeyState(VK_LBUTTON) & 0x8000) held |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) & 0x8000) held |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) & 0x8000) held |= MK_MBUTTON;
    return held;
}

UINT UpMessage(unsigned button) {
    switch (button) {
        case MK_RBUTTON: return WM_RBUTTONUP;
        case MK_MBUTTON: return WM_MBUTTONUP;
        default: return WM_LBUTTONUP;
    }
}

}  // namespace

struct MouseUpTimer::Press {
    mutable std::mutex mutex;
    bool running = false;
    HWND window = nullptr;
    unsigned button = 0;

    // One tick on the timer's thread: true to look again after the next interval.
    bool Tick() {
        HWND h;
        unsigned pressed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running) return false;
            // The whole mask must match: a second button joining the left one makes 3 against 1
            // and ends the press too.
            if (HeldButtons() == button) return true;
            // Cleared before the send, so one press yields at most one message. The lock is
            // released first because the handler may call Stop, which takes it.
            running = false;
            h = window;
            pressed = button;
        }
        POINT p{0, 0};
        GetCursorPos(&p);
        ScreenToClient(h, &p);
        // The up message carries the modifiers held now, as a real one does.
        WPARAM keys = HeldButtons();
        if (GetKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
        if (GetKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
        if (IsWindow(h))
            SendMessageW(h, UpMessage(pressed), keys,
                         MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        return false;
    }
};

// The timer's function holds the Press itself, not this object, so a late tick still finds it.
MouseUpTimer::MouseUpTimer()
    : press_(std::make_shared<Press>()), timer_([press = press_] { return press->Tick(); }) {}

void MouseUpTimer::Start(HWND window, unsigned button) {
    {
        std::lock_guard<std::mutex> lock(press_->mutex);
        press_->window = window;
        press_->button = button;
        press_->running = true;
    }
    timer_.Start(std::chrono::milliseconds(IntervalMs));
}

void MouseUpTimer::Stop() {
    {
        std::lock_guard<std::mutex> lock(press_->mutex);
        press_->running = false;
    }
    timer_.Stop();
}

bool MouseUpTimer::Running() const {
    std::lock_guard<std::mutex> lock(press_->mutex);
    return press_->running;
}

}  // namespace Keldra2
