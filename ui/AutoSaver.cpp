#include "ui/AutoSaver.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

// ---- PoolTimer ----

struct PoolTimer::State {
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> elapsed;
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
        if (std::chrono::steady_clock::now() < s->deadline) {
            s->cv.wait_until(lock, s->deadline);
            continue;
        }
        s->armed = false;
        const unsigned long long generation = s->generation;
        s->inCall = true;
        lock.unlock();
        try {
            s->elapsed();
        } catch (...) {
            // Nothing may leave a pool thread; the next interval tries again.
        }
        lock.lock();
        s->inCall = false;
        if (!s->released && s->generation == generation) {
            s->armed = true;
            s->deadline = std::chrono::steady_clock::now() + s->interval;
        }
    }
    g_liveThreads.fetch_sub(1);
}

}  // namespace

PoolTimer::PoolTimer(std::function<void()> elapsed) : state_(std::make_shared<State>()) {
    state_->elapsed = std::move(elapsed);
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

// ---- AutoSaver ----

std::chrono::milliseconds AutoSaver::MinuteLength{60000};

namespace {

// Minutes the timer can count: at least one (0 would save without pause), at
// most what a 32-bit millisecond count holds.
int TimerMinutes(int minutes) { return std::clamp(minutes, 1, INT_MAX / 60000); }

}  // namespace

AutoSaver::AutoSaver() : target(std::make_shared<std::atomic<HWND>>(nullptr)) {}

AutoSaver::~AutoSaver() { Release(); }

std::chrono::milliseconds AutoSaver::IntervalOf(int minutes) { return MinuteLength * TimerMinutes(minutes); }

void AutoSaver::TakeViewerWindow() {
    Quon* quon = Root::GetQuon();
    target->store(quon ? quon->Hwnd() : nullptr);
}

void AutoSaver::Release() {
    // The timer's thread holds only the window handle, so nothing waits here.
    timer.reset();
    image = nullptr;
}

void AutoSaver::RenderStarted(ImageEntry* entry) {
    // A render that never told of its end is over now.
    Release();
    const SettingsClass& s = Root::CurrentSettings();
    if (!s.autoSaveTimer || Root::RenderSlaveMode || !entry) return;
    image = entry;
    interval = IntervalOf(s.autoSaveInterval);
    TakeViewerWindow();
    timer = std::make_unique<PoolTimer>([window = target] { Quon::InvokeAutoSave(window->load()); });
    timer->Start(interval);
    Logger::Log(QStringLiteral("Auto-save timer started. Interval: {0} seconds"),
                TimerMinutes(s.autoSaveInterval) * 60);
}

void AutoSaver::FrameComplete() {
    if (!timer) return;
    Logger::Log("Frame complete. Auto-Save timer resetting.");
    TakeViewerWindow();
    timer->Start(interval);
}

void AutoSaver::RenderStopped() {
    const bool running = timer != nullptr;
    // A message already on its way finds no image to save.
    Release();
    if (running) Logger::Log("Render complete. Auto-save timer stopped.");
}

void AutoSaver::Dispose() { Release(); }

void AutoSaver::OnAutoSaveMessage(ImageEntry* imageA) {
    if (!imageA || imageA != image.data()) {
        Logger::Log("Auto-save skipped: image A is not the image being auto-saved.");
        return;
    }
    // A save waiting in a dialog holds the library's processing state.
    if (ImageEntry::SaveInProgress()) {
        Logger::Log("Auto-save skipped: a save is in progress.");
        return;
    }
    imageA->SaveToFileAfterRender();
}

}  // namespace Keldra2
