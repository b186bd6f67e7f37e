#include "ui/AutoSaver.h"

#include <algorithm>
#include <climits>

#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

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
    timer = std::make_unique<PoolTimer>([window = target] {
        Quon::InvokeAutoSave(window->load());
        return true;
    });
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
