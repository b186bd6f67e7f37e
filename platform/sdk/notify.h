// Host notifications: callbacks registered by code, broadcast by the host on
// its main thread. A broadcast may run inside another (nested), and a callback
// may register or unregister callbacks, itself included, while one runs:
// a callback removed during a broadcast is not called afterwards, one added
// during a broadcast is first called by the next broadcast.
#pragma once

#include <functional>
#include <vector>

#include "platform/sdk/max_types.h"

// Notification codes the host broadcasts.
enum : int {
    NOTIFY_PRE_RENDER = 20,  // call parameter: RendParams*
    NOTIFY_POST_RENDER = 21,
    NOTIFY_PRE_RENDERFRAME = 22,   // call parameter: RenderGlobalContext*
    NOTIFY_POST_RENDERFRAME = 23,  // call parameter: RenderGlobalContext*
    NOTIFY_SYSTEM_SHUTDOWN = 73,
    NOTIFY_SYSTEM_STARTUP = 80,
    NOTIFY_COLOR_CHANGE = 85,    // the interface colours changed
    NOTIFY_FILE_PRE_OPEN = 137,  // call parameter: const MCHAR* file name
    NOTIFY_FILE_POST_OPEN = 139,
    NOTIFY_POST_RENDERER_CHANGE = 143,
    NOTIFY_FILE_POST_SAVE = 175,
    NOTIFY_FILE_PRE_SAVE = 174,  // call parameter: const MCHAR* file name
    NOTIFY_SYSTEM_POST_RESET = 146,
    NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE = 211,
    NOTIFY_RENDER_REGION_ROLLUPS_UPDATE = 212,
};

struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};

typedef void (*NOTIFYPROC)(void* param, NotifyInfo* info);

// Returns TRUE; registering the same (proc, param, code) twice keeps one entry.
HOST_EXPORT int RegisterNotification(NOTIFYPROC proc, void* param, int code);
// Returns TRUE when the entry was registered.
HOST_EXPORT int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
// Removes every registration of (proc, param), whatever its code.
HOST_EXPORT int UnRegisterNotification(NOTIFYPROC proc, void* param);
HOST_EXPORT void BroadcastNotification(int code);
HOST_EXPORT void BroadcastNotification(int code, void* callParam);

// Host side: the registrations now (for tests and diagnostics).
HOST_EXPORT int NotificationCount(int code);
HOST_EXPORT int NotificationCountAll();
// The codes registered with `param`, in registration order.
HOST_EXPORT std::vector<int> NotificationCodesFor(void* param);
// Broadcasts run on the main thread. The application names that thread (the
// first thread that broadcasts otherwise) and how to run work on it; a
// broadcast from another thread is handed over and waited for.
HOST_EXPORT void SetMainThreadRunner(std::function<void(std::function<void()>)> runOnMain);
HOST_EXPORT void MarkMainThread();
HOST_EXPORT bool IsMainThread();
// Every code broadcast so far, in order (host side; tests read it).
HOST_EXPORT const std::vector<int>& BroadcastLog();
HOST_EXPORT void ClearBroadcastLog();
