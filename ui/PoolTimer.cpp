/*
 * Runs one worker thread per timer, which sleeps on a condition variable until a deadline and then
 * calls the function it was given. Start, Stop and the destructor change the shared State under
 * its mutex and notify; RunTimer looks at the State again after each wake. The thread holds its
 * own reference to the State, so it can outlive the timer.
 */
#include "ui/PoolTimer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Keldra2 {

struct PoolTimer::State {
    std::mutex m;
    std::condition_variable cv;
    std::function<bool()> elapsed;
    std::thread thread;
    std::chrono::milliseconds interval{0};
    std::chrono::steady_clock::time_point deadline;
    bool armed = false;
    bool released = false;
    bool inCall = false;
    // Every Start and Stop counts, so that a call that ends does not undo them.
    unsigned long long generation = 0;
};

namespace {

std::atomic<int> g_liveThreads{0};

void RunTimer(const std::shared_ptr<PoolTimer::State>& s) {
    std::unique_lock<std::mutex> lock(s->m);
    while (!s->released) {
        if (!s->armed) {
            s->cv.wait(lock);
            continue;
        }
        // A wake proves nothing by itself: a Start at 5 ms with a 10 ms interval moves the
        // deadline to 15, and the loop waits again.
        if (std::chrono::steady_clock::now() < s->deadline) {
            s->cv.wait_until(lock, s->deadline);
            continue;
        }
        s->armed = false;
        const unsigned long long generation = s->generation;
        s->inCall = true;
        // The function runs unlocked, so it may call Start or Stop without deadlocking.
        lock.unlock();
        bool again = true;
        try {
            again = s->elapsed();
        } catch (...) {
            // Nothing may leave a pool thread; the next interval tries again.
        }
        lock.lock();
        s->inCall = false;
        // If the count was 4 before the call and a Start made it 5, that Start's deadline stands;
        // after a Stop the timer stays disarmed.
        if (again && !s->released && s->generation == generation) {
            s->armed = true;
            s->deadline = std::chrono::steady_clock::now() + s->interval;
        }
    }
    g_liveThreads.fetch_sub(1);
}

}  // namespace

PoolTimer::PoolTimer(std::function<bool()> elapsed) : state_(std::make_shared<State>()) {
    state_->elapsed = std::move(elapsed);
    // Counted before the thread exists, since RunTimer takes one off when it ends.
    g_liveThreads.fetch_add(1);
    state_->thread = std::thread([s = state_] { RunTimer(s); });
}

PoolTimer::~PoolTimer() {
    bool inCall;
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->released = true;
        inCall = state_->inCall;
    }
    state_->cv.notify_all();
    // A call in progress may be waiting for this very thread: let it end alone.
    if (inCall || std::this_thread::get_id() == state_->thread.get_id())
        state_->thread.detach();
    else
        state_->thread.join();
}

void PoolTimer::Start(std::chrono::milliseconds interval) {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->interval = interval;
        state_->deadline = std::chrono::steady_clock::now() + interval;
        state_->armed = true;
        ++state_->generation;
    }
    state_->cv.notify_all();
}

void PoolTimer::Stop() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->armed = false;
        ++state_->generation;
    }
    state_->cv.notify_all();
}

int PoolTimer::LiveThreads() { return g_liveThreads.load(); }

}  // namespace Keldra2
