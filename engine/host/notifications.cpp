// The render, scene, renderer, frame-window and colour notifications, and the
// capture decision: which renders go into the history.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/api/capture.h"
#include "engine/host/host_globals.h"
#include "engine/host/mouse_tracking.h"
#include "engine/host/mxs_text.h"
#include "engine/host/notification_handler.h"
#include "engine/host/script_runner.h"
#include "engine/host/window_finders.h"
#include "engine/store/export_guard.h"
#include "engine/store/live_buffer.h"
#include "engine/store/logger.h"
#include "platform/sdk/batch_render.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"
#include "platform/sdk/render.h"
#include "platform/sdk/scene.h"

namespace Keldra2 {
namespace {

// Holds the frame windows passed to the user interface. HandleImageViewerVisible adds to the list
// and RemoveQuonHWnd takes entries out; the handles are not owned here.
std::vector<HWND>& TrackedFrameWindows() {
    static std::vector<HWND> windows;
    return windows;
}

// The main window for the frame-window search, asked on the first code-211 notification.
HWND g_frameSearchOwner = nullptr;
// Kept apart from the handle so that a null answer from the host also counts as known and is not
// asked for again.
bool g_frameSearchOwnerKnown = false;

// The image the captured render's live records stand on, so that they can be
// cut loose when the host has let go of it before the render ended.
Bitmap* g_capturedImage = nullptr;

bool IsRenderToTexture(int type) { return type == RENDTYPE_BAKE_SEL || type == RENDTYPE_BAKE_SEL_CROP; }

// Tests the context and its renderer for null first, so callers may pass a notification's
// parameter straight in.
bool IsVRay(const RenderGlobalContext* ctx) {
    return ctx && ctx->renderer && ctx->renderer->ClassID() == VRAY_RENDERER_CLASS_ID;
}

// True for a real boolean true and nothing else: a script that fails, or yields 1 or undefined,
// counts as false. The capture decisions rest on this, so an unclear answer means no capture.
bool RunsTrue(const wchar_t* script, bool quiet) {
    FPValue result;
    return RunMaxScript(script, quiet, &result) && result.type == TYPE_BOOL && result.AsBool();
}

// The render-to-texture half of the capture decision.
void DecideBake(NotificationHandler* self) {
    LogMessage(L"Render type is RenderToTexture, starting RTT procedure.");
    if (!self->rttCaptureEnabled) {
        self->skipCapture = 1;
        return;
    }
    Interface11* ip = CoreInterface11();
    // The bake elements are read from the first selected node alone, so with more nodes it would
    // be unclear which one the capture belongs to.
    if (ip->GetSelNodeCount() != 1) {
        LogMessage(
            L"Render type is RenderToTexture, but selection count is different than 1. Returning from "
            L"capture.");
        self->skipCapture = 1;
        return;
    }
    INode* node = ip->GetSelNode(0);
    auto* bake = static_cast<INodeBakeProperties*>(node ? node->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE)
                                                        : nullptr);
    if (!bake || bake->GetNBakeElements() == 0) {
        LogMessage(
            L"Render type is RenderToTexture, but no bake elements found on node. Returning from capture.");
        self->skipCapture = 1;
        return;
    }
    // The last word is the script's, asked after the cheaper host checks. It runs quietly, and a
    // failure counts as a refusal.
    if (RunsTrue(L"Keldra2Rol.preRenderFunctionBake()", true)) {
        self->bakeCapturePending = 1;
    } else {
        LogMessage(
            L"Bake render is not captured: the renderer's own frame buffer is active, Keldra is switched "
            L"off, "
            L"or no bake bitmap is defined.");
        self->skipCapture = 1;
    }
}

}  // namespace

void NotificationHandler::HandleFilePostOpen(void*, NotifyInfo*) {
    LogMessage(L"Handling FilePostOpen");
    RunMaxScript(L"keldra2Rol.postOpen()", false);
}

void NotificationHandler::HandleFilePreSave(void*, NotifyInfo*) {
    LogMessage(L"Handling FilePreSave");
    RunMaxScript(L"keldra2Rol.preSave()", false);
}

void NotificationHandler::HandlePostRendererChange(void* param, NotifyInfo*) {
    auto* self = static_cast<NotificationHandler*>(param);
    // With a status below 1 the start-up did not report a loaded interface, so there is nothing to
    // tell. The start-up handler makes this same call itself once loading succeeds.
    if (self->loadStatus >= 1) RunMaxScript(L"keldra2Rol.postRendererChange()", false);
}

// Decides whether the coming render is captured and leaves the answer in `skipCapture`, which the
// later render notifications test. Material editor renders are refused first, then bakes take
// their own path, then the render must be forced or show a progress window. An existing image and
// the script's consent come last.
void NotificationHandler::HandlePreRender(void* param, NotifyInfo* info) {
    auto* self = static_cast<NotificationHandler*>(param);
    LogMessage(L"Entered HandlePreRender\n");
    // The previous render left this at 1, whether it was captured or refused, so it has to be
    // cleared before a new decision.
    self->skipCapture = 0;
    g_capturedImage = nullptr;
    auto* rp = static_cast<RendParams*>(info ? info->callParam : nullptr);
    if (rp && rp->inMtlEdit) {
        self->skipCapture = 1;
        LogMessage(L"PreRender InMtlEdit. Returning.\n");
        return;
    }
    // Without render parameters the render counts as a normal one. A material editor render has
    // already returned, so the type reported by GetCurRenderType stays that of the last real
    // render.
    self->renderType = rp ? static_cast<int32_t>(rp->rendType) : RENDTYPE_NORMAL;
    // Bakes leave before the forced flag is read, so a forced capture stays in store for the next
    // render that is not a bake.
    if (IsRenderToTexture(self->renderType)) {
        DecideBake(self);
        return;
    }

    // Good for one render: the flag is cleared as it is used. It replaces the progress window
    // test, which a render started by a script would otherwise fail.
    if (self->forceNextCapture) {
        self->forceNextCapture = 0;
    } else if (ProgressWindowFinder::FindStandard(MaxMainWindow())) {
        LogMessage(L"Found progress window.");
    } else {
        LogMessage(L"Standard progress window is not visible. Looking for Batch Render progress window.");
        // Tried when the standard window is absent. With neither window visible the render is
        // taken as started by a script and is not captured.
        if (!ProgressWindowFinder::FindBatch()) {
            LogMessage(L"Render type is MAXScript, returning from PreRender.");
            self->skipCapture = 1;
            return;
        }
        // From here to the end of the render, progress and the camera name are taken from the
        // batch render window instead of the standard one.
        self->batchRenderActive = 1;
    }
    Bitmap* image = CoreInterface11()->GetLastRenderedImage();
    if (!image) {
        LogMessage(L"GetLastRenderedImage is NULL, returning from PreRender.");
        self->skipCapture = 1;
        return;
    }
    // The script opens the capture and may still refuse it. The image is remembered on acceptance
    // alone, so HandlePostRender has something to cut loose just when a capture is open.
    if (RunsTrue(L"keldra2Rol.preRenderFunction()", false))
        g_capturedImage = image;
    else
        self->skipCapture = 1;
}

void NotificationHandler::HandlePostRender(void* param, NotifyInfo*) {
    auto* self = static_cast<NotificationHandler*>(param);
    LogMessage(L"Entered HandlePostRender");
    // Cleared before the skip test, so a batch render that was not captured does not leave the
    // flag set for the next one.
    self->batchRenderActive = 0;
    if (self->skipCapture) return;
    if (!CoreInterface11()->GetLastRenderedImage()) {
        // The capture is still open: close it, without touching the image the
        // live records stood on.
        LogMessage(L"GetLastRenderedImage is NULL, closing the capture without it.");
        // Has to come before the closing script, which could otherwise reach live records that
        // still point at the released image. The remembered pointer serves to find the records.
        ForgetLiveRecordsOver(g_capturedImage);
    }
    g_capturedImage = nullptr;
    RunMaxScript(L"keldra2Rol.postRenderFunction()", false);
    // Marks the capture as closed. Later frame or end notifications do nothing until
    // HandlePreRender decides again.
    self->skipCapture = 1;
}

void NotificationHandler::HandlePreRenderFrame(void* param, NotifyInfo* info) {
    auto* self = static_cast<NotificationHandler*>(param);
    LogMessage(L"Entered HandlePreRenderFrame");
    if (self->skipCapture) return;
    auto* ctx = static_cast<RenderGlobalContext*>(info ? info->callParam : nullptr);
    if (ctx && ctx->inMtlEdit) {
        self->skipCapture = 1;
        return;
    }
    // Leaves this frame out but does not set `skipCapture`: the capture is open, and
    // HandlePostRender must still close it.
    if (!CoreInterface11()->GetLastRenderedImage()) {
        LogMessage(L"GetLastRenderedImage is NULL, returning from PreRenderFrame");
        return;
    }
    // Done before the script is told of the frame, so the callback is in place when the renderer
    // begins. HandlePostRenderFrame takes it out again under the same renderer test.
    if (IsVRay(ctx)) PutTrackingCallbackInPlace();
    const int ticks = GetTicksPerFrame();
    // At 160 ticks a frame, time 480 gives 3 and time -80 gives 0. A missing context or a tick
    // count of 0 gives frame 0 instead of a crash or a division by zero.
    const int frame = ctx && ticks > 0 ? ctx->time / ticks : 0;  // truncates toward zero
    // The fixed text takes 27 characters and the number at most 11, which with the terminator
    // makes 39.
    wchar_t command[40];
    std::swprintf(command, 40, L"(Keldra2Rol.root.SetFrame %i)", frame);
    RunMaxScript(command, false);
}

void NotificationHandler::HandlePostRenderFrame(void* param, NotifyInfo* info) {
    auto* self = static_cast<NotificationHandler*>(param);
    LogMessage(L"Entered HandlePostRenderFrame");
    if (self->skipCapture) return;
    // The renderer gets its callback back before any script runs, so a failing script cannot leave
    // ours in place.
    if (IsVRay(static_cast<RenderGlobalContext*>(info ? info->callParam : nullptr)))
        RestoreRendererCallback();
    // A bake is captured once: both flags change before the script runs, so further frames of the
    // same bake are passed over. The save check below still runs for this frame.
    if (self->bakeCapturePending) {
        self->bakeCapturePending = 0;
        self->skipCapture = 1;
        RunMaxScript(L"Keldra2Rol.postRenderFunctionBake()", false);
    }
    // Asked of the host at each frame; the drag render switches file saving off, so its frames do
    // not come through here.
    if (CoreInterface11()->GetRendSaveFile()) {
        LogMessage(L"Checking if save output is required.");
        RunMaxScript(L"Keldra2Rol.root.PostRenderFrame()", true);
    }
}

void NotificationHandler::HandleImageViewerVisible(void*, NotifyInfo*) {
    if (!g_frameSearchOwnerKnown) {
        g_frameSearchOwner = CoreInterface11()->GetMAXHWnd();
        g_frameSearchOwnerKnown = true;
    }
    HWND found = FindFrameWindow(g_frameSearchOwner, TrackedFrameWindows());
    // A search without result is not recorded, but the script is still called, with a pointer of
    // sixteen zeros, and must cope with a null handle.
    if (found) TrackedFrameWindows().push_back(found);
    LogFormat(L"Found Quon handle: %ls", PointerLiteral(found).c_str());
    std::wstring command =
        L"Keldra2Rol.root.ImageViewerVisible (dotnetObject \"System.IntPtr\" " + PointerLiteral(found) + L")";
    RunMaxScript(command, false);
}

void NotificationHandler::HandleUIColorsChanged(void*, NotifyInfo*) {
    RunMaxScript(L"Keldra2Rol.root.UIColorsChanged()", false);
}

const std::vector<HWND>& TrackedFrameWindowsForTests() { return TrackedFrameWindows(); }

// Clears the owner together with its known mark; clearing the handle alone would leave null as the
// remembered answer.
void ResetCaptureStateForTests() {
    TrackedFrameWindows().clear();
    g_frameSearchOwner = nullptr;
    g_frameSearchOwnerKnown = false;
    g_capturedImage = nullptr;
    ProgressWindowFinder::Reset();
}

namespace {

// The camera of the batch view being rendered, judged from the overall bar.
INode* GetBatchViewCamera() {
    auto* mgr = static_cast<IBatchRenderMgr*>(GetCOREInterface(BATCHRENDERMGR_INTERFACE));
    if (!mgr) return nullptr;
    const unsigned pos = ProgressWindowFinder::BatchOverallProgress();
    // 0xFFFFFFFF means that no bar was found and is taken as 0 percent, which leads to the first
    // view.
    const float completion = pos == 0xFFFFFFFFu ? 0.0f : static_cast<float>(pos) / 100.0f;
    const int views = mgr->GetNumViews();
    // The small subtraction keeps an exact boundary in the view before it. With 4 views, 50
    // percent gives 1.996 and so index 1, and 100 percent gives 3.996 and so index 3, still inside
    // the list. At 0 percent the value is -0.004, which truncates to index 0.
    const int index = static_cast<int>((completion - 0.001f) * static_cast<float>(views));
    LogFormat(L"viewCompletion: %f, currentActiveView: %i", static_cast<double>(completion), index);
    // The bar may run ahead of or behind the list (views added or removed).
    if (index < 0 || index >= views) return nullptr;
    IBatchRenderView* view = mgr->GetView(index);
    return view ? view->GetCamera() : nullptr;
}

}  // namespace

}  // namespace Keldra2

using namespace Keldra2;

// Gives the type stored by the last HandlePreRender outside the material editor, or 0 while no
// handler exists.
KELDRA_API int GetCurRenderType() {
    return ExportGuard("GetCurRenderType", 0, [&] {
        NotificationHandler* h = TheNotificationHandler();
        return h ? h->renderType : 0;
    });
}

// Reads the bar of the batch window while a batch render runs and the standard one otherwise.
// 0xFFFFFFFF is also the answer when the guarded code fails.
KELDRA_API unsigned GetRenderProgress() {
    return ExportGuard("GetRenderProgress", 0xFFFFFFFFu, [&] {
        NotificationHandler* h = TheNotificationHandler();
        if (h && h->batchRenderActive) return ProgressWindowFinder::BatchFrameProgress();
        return ProgressWindowFinder::GetProgBarPos();
    });
}

// Writes the view's name and returns the camera's node handle, or 0 for a view without a camera.
// `name` must have room for 64 bytes. Some paths return 0 and write nothing, so the caller should
// set the buffer beforehand.
KELDRA_API int GetActiveViewportName(char* name, bool useRendView) {
    return ExportGuard("GetActiveViewportName", 0, [&]() -> int {
        if (!name) return 0;
        NotificationHandler* h = TheNotificationHandler();
        // During a batch render the camera comes from the batch list, not from the viewports. If
        // none is found there, the normal search below takes over.
        if (useRendView && h && h->batchRenderActive) {
            if (INode* camera = GetBatchViewCamera()) {
                CopyCut(camera->GetName(), name, 64);
                return static_cast<int>(camera->GetHandle());
            }
        }
        Interface11* ip = CoreInterface11();
        ViewExp* view = nullptr;
        // Takes the active viewport when the caller does not ask for the render view, or when the
        // host is set to render the active one. Otherwise the view is looked up by the host's
        // render view id, and may be missing.
        if (!useRendView || ip->GetRendUseActiveView())
            view = ip->getNumViewports() > 0 ? &ip->GetActiveViewExp() : nullptr;
        else
            view = ip->GetViewExpByID(ip->GetRendViewID());
        if (!view) {
            CopyCut(L"Unknown", name, 64);
            return 0;
        }
        // Indexed by the host's view type, so the order is fixed: type 2 is "Top" and type 7 is
        // "Perspective".
        static const wchar_t* const kNames[] = {L"Left",  L"Right", L"Top",  L"Bottom",
                                                L"Front", L"Back",  L"User", L"Perspective"};
        const int type = view->GetViewType();
        if (type >= 0 && type <= 7) {
            CopyCut(kNames[type], name, 64);
            return 0;
        }
        switch (type) {
            case VIEW_CAMERA: {
                INode* camera = view->GetViewCamera();
                if (!camera) return 0;
                CopyCut(camera->GetName(), name, 64);
                return static_cast<int>(camera->GetHandle());
            }
            case VIEW_GRID: CopyCut(L"Grid", name, 64); return 0;
            case VIEW_NONE:
            case VIEW_TRACK:
            case VIEW_SCHEMATIC:
            case VIEW_OTHER: CopyCut(L"Unknown", name, 64); return 0;
            case VIEW_SPOT:
                // The light's name is given but its handle is not: a result other than 0 stands
                // for a camera.
                if (INode* light = view->GetViewSpotLight()) CopyCut(light->GetName(), name, 64);
                return 0;
            default: return 0;  // shape, render, scene-explorer views and above: nothing written
        }
    });
}

// Must be called when a frame window goes away, because Windows can give the same handle value to
// a new window. A handle that is not in the list changes nothing.
KELDRA_API void RemoveQuonHWnd(void* window) {
    ExportGuard("RemoveQuonHWnd", [&] {
        auto& tracked = TrackedFrameWindows();
        tracked.erase(std::remove(tracked.begin(), tracked.end(), static_cast<HWND>(window)), tracked.end());
    });
}
