/*
 * Keeps an ordered list of callbacks and calls those that match a broadcast code. Registering
 * appends to the list. Unregistering marks an entry dead, and Compact erases it once no broadcast
 * is running. BroadcastNotification picks the thread and BroadcastHere does the calling. The list,
 * depth and log have no lock, so they rely on use from the main thread.
 */
#include "platform/sdk/notify.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Registration {
    NOTIFYPROC proc;
    void* param;
    int code;
    bool alive;
};

// Registrations in order. Broadcasts walk the list by index; removal during a
// broadcast only marks an entry dead, and the list is compacted when no
// broadcast runs, so indices stay valid for every running broadcast.
std::vector<Registration> g_regs;
// Number of BroadcastHere calls now on the stack; above 1 when a callback broadcasts in turn.
int g_depth = 0;
std::vector<int> g_log;

std::function<void(std::function<void()>)> g_runOnMain;
std::thread::id g_mainThread;
bool g_mainKnown = false;

void Compact() {
    if (g_depth > 0) return;
    g_regs.erase(std::remove_if(g_regs.begin(), g_regs.end(), [](const Registration& r) { return !r.alive; }),
                 g_regs.end());
}

void BroadcastHere(int code, void* callParam) {
    // Logged before the callbacks run, so a nested code follows its outer one: 80 whose callback
    // broadcasts 85 gives 80, 85.
    g_log.push_back(code);
    NotifyInfo info;
    info.intcode = code;
    info.callParam = callParam;
    size_t end = g_regs.size();  // callbacks added now wait for the next broadcast
    ++g_depth;
    // A destructor does this so that the depth also drops when a callback throws; otherwise
    // Compact would never erase again.
    struct Leave {
        ~Leave() {
            --g_depth;
            Compact();
        }
    } leave;
    for (size_t i = 0; i < end && i < g_regs.size(); ++i) {
        // Copied, because a callback that registers another can make the vector reallocate and
        // would leave a reference dangling.
        Registration r = g_regs[i];
        if (!r.alive || r.code != code) continue;
        r.proc(r.param, &info);
    }
}

}  // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code) {
    if (!proc) return FALSE;
    // Dead entries do not count as duplicates: a callback that removes and re-adds itself while
    // running gets a new entry at the end.
    for (const auto& r : g_regs)
        if (r.alive && r.proc == proc && r.param == param && r.code == code) return TRUE;
    g_regs.push_back({proc, param, code, true});
    return TRUE;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
    for (auto& r : g_regs) {
        if (r.alive && r.proc == proc && r.param == param && r.code == code) {
            r.alive = false;
            Compact();
            return TRUE;
        }
    }
    return FALSE;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param) {
    bool any = false;
    for (auto& r : g_regs) {
        if (r.alive && r.proc == proc && r.param == param) {
            r.alive = false;
            any = true;
        }
    }
    // Erasing waits until the loop is over, since it would invalidate the loop's iterators.
    Compact();
    return any ? TRUE : FALSE;
}

void MarkMainThread() {
    g_mainThread = std::this_thread::get_id();
    g_mainKnown = true;
}

bool IsMainThread() { return !g_mainKnown || g_mainThread == std::this_thread::get_id(); }

void SetMainThreadRunner(std::function<void(std::function<void()>)> runOnMain) {
    g_runOnMain = std::move(runOnMain);
}

void BroadcastNotification(int code) { BroadcastNotification(code, nullptr); }

void BroadcastNotification(int code, void* callParam) {
    if (!g_mainKnown) MarkMainThread();
    if (IsMainThread() || !g_runOnMain) {
        BroadcastHere(code, callParam);
        return;
    }
    // Another thread: run it on the main thread and wait, as the callers expect
    // the broadcast to be over when this returns.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The lambda refers to locals of this call, which stay valid because the call blocks until
    // done is set. The runner must therefore run the work it is given.
    g_runOnMain([&] {
        BroadcastHere(code, callParam);
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(m);
    // A runner that runs the work at once has already set done, so the predicate lets this return
    // without waiting.
    cv.wait(lock, [&] { return done; });
}

int NotificationCount(int code) {
    return static_cast<int>(std::count_if(
        g_regs.begin(), g_regs.end(), [code](const Registration& r) { return r.alive && r.code == code; }));
}

int NotificationCountAll() {
    return static_cast<int>(
        std::count_if(g_regs.begin(), g_regs.end(), [](const Registration& r) { return r.alive; }));
}

const std::vector<int>& BroadcastLog() { return g_log; }
void ClearBroadcastLog() { g_log.clear(); }

std::vector<int> NotificationCodesFor(void* param) {
    std::vector<int> out;
    for (const auto& r : g_regs)
        if (r.alive && r.param == param) out.push_back(r.code);
    return out;
}
