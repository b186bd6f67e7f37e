// The host application's windows: the main window with its viewports, the
// rendered-frame window (made when the host first shows a render) and the render
// progress window of renders the user starts. They attach to the core interface
// and follow the built-in renderer bucket by bucket.
#pragma once

#include <QPointer>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/listener_window.h"
#include "platform/app/windows/batch_progress_window.h"
#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/app/windows/render_progress_window.h"

namespace hostapp {

class AppWindows {
public:
    // `onScreen`: show the windows (off for an offscreen session).
    explicit AppWindows(bool onScreen);
    ~AppWindows();
    AppWindows(const AppWindows&) = delete;
    AppWindows& operator=(const AppWindows&) = delete;

    HostMainWindow* Main() const { return main_; }
    FrameWindow* Frame() const { return frame_; }
    RenderProgressWindow* Progress() const { return progress_; }
    BatchProgressWindow* BatchProgress() const { return batch_; }
    ListenerWindow* Listener() const { return listener_; }

    // The number of toolbar buttons of the frame dialogs made from now on (host
    // releases have 10 to 13).
    void SetFrameButtons(int buttons) { frameButtons_ = buttons; }
    // A further frame dialog, as the host shows one per render channel, showing
    // `shown`; it is announced like the first one (the rendered-frame window
    // became visible). Deleted with the windows unless closed before.
    FrameWindow* OpenChannelFrame(Bitmap* shown);

    // The frame window's image as it is shown (PNG); false without a frame window.
    bool SaveFrameImage(const std::string& path) const;
    // The whole frame window, toolbar and title band included.
    bool SaveFrameWindow(const std::string& path) const;

private:
    // The viewports become the core interface's views' drawing areas, with their pictures.
    void AttachViewports();
    void ShowFrame(bool visible, Bitmap* shown);
    void ShowProgress(bool visible);
    void ShowBatchProgress(bool visible, int overallPercent, int framePercent);

    class BarHost;
    bool onScreen_;
    HostMainWindow* main_;
    std::unique_ptr<BarHost> barHost_;
    QPointer<FrameWindow> frame_;
    std::vector<QPointer<FrameWindow>> channelFrames_;
    int frameButtons_ = HostToolbar::kButtons;
    QPointer<RenderProgressWindow> progress_;
    QPointer<BatchProgressWindow> batch_;
    QPointer<ListenerWindow> listener_;
    QSize fitted_;  // the image size the frame window was last sized for
};

}  // namespace hostapp
