// Mouse-follow rendering: the third-party renderer asks a callback of its
// callback class whether to render the region under the pointer first. Before
// each of its frames the library's callback goes into the renderer's render
// context, after the frame the renderer's own comes back.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sdk/max_types.h"
#include "platform/vrender/regs_gen_callback.h"

namespace Keldra2 {

constexpr Class_ID VRAY_RENDERER_CLASS_ID(0x73BAB286, 0x77F8FD0C);

class MouseTrackingCallback;

// Written by the user interface's thread, read by the renderer's threads
// through the callback: each field whole, without a lock.
struct MouseTrackingState {
    MouseTrackingCallback* callback = nullptr;
    RegsGenCallback* saved = nullptr;  // the renderer's callback (main thread only)
    std::atomic<uint8_t> supported{0};
    std::atomic<uint8_t> active{0};
    uint8_t restorePending = 0;  // main thread only
    std::atomic<int32_t> x{0};
    std::atomic<int32_t> y{0};
};

class MouseTrackingCallback final : public RegsGenCallback {
public:
    explicit MouseTrackingCallback(MouseTrackingState* state) : state_(state) {}
    bool IsTrackingActive() override;
    void GetTrackingCoordinates(int& x, int& y) override;

private:
    MouseTrackingState* state_;
};

// The process's record, made at load and never freed (the renderer may keep
// the callback).
MouseTrackingState& TrackingState();

// `VUtils::getRenderGlobalContext` of the renderer's render module: the first
// of "vrender2009.dlr" ... "vrender2019.dlr" that is loaded, by its 64-bit or
// else its 32-bit decorated name. Only a found address is remembered; null
// (and logged) otherwise.
using GetRenderGlobalContextFn = void* (*)();
GetRenderGlobalContextFn FindVRayGlobalContextFunction();

// Where the renderer keeps its callback in `context`: virtual slot 17, then
// the pointers at bytes 32, 144 and 56. Null (logged) when a link is null.
RegsGenCallback** TrackingCallbackPlace(void* context);

// Whether the renderer's version (MAXScript `vrayVersion()`) is one whose
// layout the place above is: major versions 2 and 3. Logs a refusal.
bool IsRecognisedVRayVersion();

// The frame notifications' steps, for the third-party renderer only.
void PutTrackingCallbackInPlace();
void RestoreRendererCallback();

// Forgets the found function and the saved callback; the record's values go to 0.
void ResetMouseTrackingForTests();

}  // namespace Keldra2
