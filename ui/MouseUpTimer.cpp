#include "ui/MouseUpTimer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Keldra2 {
namespace {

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

struct MouseUpTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    bool quit = false;
    bool sending = false;
    unsigned generation = 0;  // a new Start while a tick sends is not stopped by it
    HWND window = nullptr;
    unsigned button = 0;
    std::thread worker;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            if (!running) {
                wake.wait(lock, [this] { return quit || running; });
                continue;
            }
            const unsigned started = generation;
            wake.wait_for(lock, std::chrono::milliseconds(IntervalMs));
            if (quit || !running || generation != started) continue;
            if (HeldButtons() == button) continue;
            running = false;
            const HWND h = window;
            const UINT msg = UpMessage(button);
            sending = true;
            lock.unlock();
            POINT p{0, 0};
            GetCursorPos(&p);
            ScreenToClient(h, &p);
            // The up message carries the modifiers held now, as a real one does.
            WPARAM keys = HeldButtons();
            if (GetKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
            if (GetKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
            if (IsWindow(h))
                SendMessageW(h, msg, keys, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
            lock.lock();
            sending = false;
        }
    }
};

MouseUpTimer::MouseUpTimer() : state_(std::make_shared<State>()) {}

MouseUpTimer::~MouseUpTimer() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->quit = true;
    state_->wake.notify_all();
    if (!state_->worker.joinable()) return;
    // A tick in the middle of a send waits for this thread: let it finish on its own.
    if (state_->sending) {
        state_->worker.detach();
        return;
    }
    lock.unlock();
    state_->worker.join();
}

void MouseUpTimer::Start(HWND window, unsigned button) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->window = window;
    state_->button = button;
    state_->running = true;
    ++state_->generation;
    if (!state_->worker.joinable()) {
        // The thread keeps its state alive, so a detached tick outlives the timer safely.
        std::shared_ptr<State> s = state_;
        state_->worker = std::thread([s] { s->Run(); });
    }
    state_->wake.notify_all();
}

void MouseUpTimer::Stop() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->running = false;
    state_->wake.notify_all();
}

bool MouseUpTimer::Running() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running;
}

}  // namespace Keldra2
