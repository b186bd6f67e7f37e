// The plug-in's one receiver of host notifications. It holds the user
// interface's load status, the current render type and the capture flags, and
// registers its eleven callbacks when it is made.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sdk/notify.h"

namespace Keldra2 {

class NotificationHandler {
public:
    NotificationHandler();  // registers the callbacks
    NotificationHandler(const NotificationHandler&) = delete;
    NotificationHandler& operator=(const NotificationHandler&) = delete;

    void UnregisterAll();

    int32_t loadStatus = 0;
    uint8_t batchRenderActive = 0;
    uint8_t bakeCapturePending = 0;
    uint8_t rttCaptureEnabled = 0;
    uint8_t skipCapture = 0;
    int32_t renderType = 0;
    uint8_t forceNextCapture = 0;

    static void HandleSystemStartup(void* param, NotifyInfo* info);
    static void HandleFilePostOpen(void* param, NotifyInfo* info);
    static void HandleFilePreSave(void* param, NotifyInfo* info);
    static void HandleSystemShutdown(void* param, NotifyInfo* info);
    static void HandlePostRendererChange(void* param, NotifyInfo* info);
    static void HandlePreRender(void* param, NotifyInfo* info);
    static void HandlePostRender(void* param, NotifyInfo* info);
    static void HandleImageViewerVisible(void* param, NotifyInfo* info);
    static void HandlePreRenderFrame(void* param, NotifyInfo* info);
    static void HandlePostRenderFrame(void* param, NotifyInfo* info);
    static void HandleUIColorsChanged(void* param, NotifyInfo* info);
};

// The process-wide handler, null until one of LibInit, SetRTTCapture and
// Keldra2.ForceNextCapture makes it.
NotificationHandler* TheNotificationHandler();
// Makes the handler when there is none; returns it.
NotificationHandler* EnsureNotificationHandler();

// The user interface's start-up: runs the start-up script and hands it the
// module. Returns the status (1 or more loaded, -101 script not true, the
// root object's negated step on its failure, 0 none). Throws std::runtime_error
// when the library's resources cannot be found.
int LoadManagedUI();

// Tests only: the frame windows handed to the user interface so far, and a
// fresh start for the capture's process-wide state (tracked windows, the
// progress bars found, the main window of the frame-window search).
const std::vector<HWND>& TrackedFrameWindowsForTests();
void ResetCaptureStateForTests();

// Tests only: forgets the handler (unregistering it) and LibInit's once-flag.
void ResetPluginStateForTests();
void ForgetNotificationHandlerForTests();

}  // namespace Keldra2
