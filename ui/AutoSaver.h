// Saves the image of a running render at a fixed interval, so that a render
// that crashes or is stopped still leaves a recent file. The interval ticks on
// a pool thread, which only hands the save to the user-interface thread by a
// blocking window message to the viewer; the save itself runs there.
#pragma once

#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/win32/win32.h"
#include "ui/PoolTimer.h"

namespace Keldra2 {

class ImageEntry;

class AutoSaver {
public:
    AutoSaver();
    ~AutoSaver();
    AutoSaver(const AutoSaver&) = delete;
    AutoSaver& operator=(const AutoSaver&) = delete;

    // A render or bake entry starts capturing.
    void RenderStarted(ImageEntry* entry);
    // After each frame that the host saves: a full interval from now.
    void FrameComplete();
    // The render ended: no auto-save runs for it any more.
    void RenderStopped();
    // At host shutdown.
    void Dispose();

    // The entry being auto-saved; null when no render is being auto-saved.
    ImageEntry* Image() const { return image.data(); }
    bool TimerRunning() const { return timer != nullptr; }
    // The interval a render started with.
    std::chrono::milliseconds Interval() const { return interval; }

    // The viewer's part, on the user-interface thread: saves image A when it is
    // the auto-saver's entry and no other save is in progress.
    void OnAutoSaveMessage(ImageEntry* imageA);

    // `autoSaveInterval` minutes as the timer's interval: at least one minute
    // (0 would save without pause), at most what a millisecond count in 32
    // bits holds.
    static std::chrono::milliseconds IntervalOf(int minutes);
    // How long a minute lasts; tests shorten it.
    static std::chrono::milliseconds MinuteLength;

private:
    void Release();
    // The viewer's window, taken on the user-interface thread for the timer's thread.
    void TakeViewerWindow();

    QPointer<ImageEntry> image;
    std::unique_ptr<PoolTimer> timer;
    std::chrono::milliseconds interval{0};
    std::shared_ptr<std::atomic<HWND>> target;
};

}  // namespace Keldra2
