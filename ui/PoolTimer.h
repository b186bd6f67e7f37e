#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace Keldra2 {

// A timer on a thread of its own. When an interval elapses it calls `elapsed`
// on that thread and, when that returns true and the timer was neither started
// nor stopped meanwhile, starts again, so the next interval counts from the
// call's end. Deleting it never waits for a call in progress (that call may be
// waiting for the very thread that deletes it); the thread ends by itself
// after it.
class PoolTimer {
public:
    explicit PoolTimer(std::function<bool()> elapsed);
    ~PoolTimer();
    PoolTimer(const PoolTimer&) = delete;
    PoolTimer& operator=(const PoolTimer&) = delete;

    // (Re)starts a full interval from now.
    void Start(std::chrono::milliseconds interval);
    void Stop();
    // Pool threads of timers still running (deleted timers' threads included until they end).
    static int LiveThreads();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Keldra2
