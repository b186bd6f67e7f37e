// Mouse-follow rendering: the tracking record, its exports, the search for the
// renderer's render module and the callback swap around each frame.
#include "engine/host/mouse_tracking.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "engine/api/tracking.h"
#include "engine/host/script_runner.h"
#include "engine/store/export_guard.h"
#include "engine/store/logger.h"
#include "platform/sdk/fp_value.h"
#ifndef KELDRA_NO_WINDOW_SYSTEM
#include "platform/win32/win32.h"
#endif

namespace Keldra2 {
namespace {

// Built in two steps because record and callback point at each other: the callback needs the
// record's address to read from, and the record keeps the callback to install.
MouseTrackingState* MakeState() {
    auto* state = new MouseTrackingState;
    state->callback = new MouseTrackingCallback(state);
    return state;
}

// Made while the library loads.
MouseTrackingState* const g_state = MakeState();

// Set on success alone, so a renderer that is loaded later is still found by a later call.
GetRenderGlobalContextFn g_contextFunction = nullptr;

// The two names differ in the pointer code: `PEAV` marks a 64-bit pointer and `PAV` a 32-bit one.
// They must match the renderer's export table letter for letter.
constexpr const char* kContextName64 = "?getRenderGlobalContext@VUtils@@YAPEAVVRayRenderGlobalContext@1@XZ";
constexpr const char* kContextName32 = "?getRenderGlobalContext@VUtils@@YAPAVVRayRenderGlobalContext@1@XZ";

// GetModuleHandleW finds modules that are already loaded and adds no reference, so the result must
// not be released.
void* FindModule(const wchar_t* name) {
#ifdef KELDRA_NO_WINDOW_SYSTEM
    (void)name;
    return nullptr;
#else
    return GetModuleHandleW(name);
#endif
}

void* FindProc(void* module, const char* name) {
#ifdef KELDRA_NO_WINDOW_SYSTEM
    (void)module;
    (void)name;
    return nullptr;
#else
    return GetProcAddress(module, name);
#endif
}

// Reads the pointer stored `offset` bytes into an object. The copy avoids assumptions about type
// and alignment; `object` must not be null, which TrackingCallbackPlace tests before each step.
void* PointerAt(const void* object, size_t offset) {
    void* p;
    std::memcpy(&p, static_cast<const char*>(object) + offset, sizeof p);
    return p;
}

// The renderer's callback place, for a renderer whose layout we know.
RegsGenCallback** CurrentPlace() {
    // The function is looked up first, so no version script runs when the renderer is absent. The
    // version is tested before any offset is followed, because another layout would hold other
    // data at those places.
    GetRenderGlobalContextFn find = FindVRayGlobalContextFunction();
    if (!find || !IsRecognisedVRayVersion()) return nullptr;
    void* context = find();
    if (!context) {
        LogMessage(L"getRenderGlobalContext returned no context. Mouse tracking will be disabled.");
        return nullptr;
    }
    return TrackingCallbackPlace(context);
}

}  // namespace

// Relaxed order is enough because the flag does not announce any other data; the renderer's
// threads just need its current value.
bool MouseTrackingCallback::IsTrackingActive() { return state_->active.load(std::memory_order_relaxed) != 0; }

// Each coordinate is whole by itself but the two are not read as one unit, so a call during an
// update may pair a new x with the previous y.
void MouseTrackingCallback::GetTrackingCoordinates(int& x, int& y) {
    x = state_->x.load(std::memory_order_relaxed);
    y = state_->y.load(std::memory_order_relaxed);
}

MouseTrackingState& TrackingState() { return *g_state; }

GetRenderGlobalContextFn FindVRayGlobalContextFunction() {
    if (g_contextFunction) return g_contextFunction;
    void* module = nullptr;
    wchar_t name[32] = L"";
    // Tries the years upwards and stops at the first loaded module. `name` then still holds that
    // module's name, which the message about a missing function uses.
    for (int year = 2009; year <= 2019 && !module; ++year) {
        std::swprintf(name, 32, L"vrender%d.dlr", year);
        module = FindModule(name);
    }
    if (!module) {
        LogMessage(L"Unable to find vrender module. Mouse tracking will be disabled.");
        return nullptr;
    }
    void* address = FindProc(module, kContextName64);
    if (!address) address = FindProc(module, kContextName32);
    if (!address) {
        LogFormat(
            L"Unable to find address of getRenderGlobalContext in %ls. Mouse tracking will be disabled.",
            name);
        return nullptr;
    }
    g_contextFunction = reinterpret_cast<GetRenderGlobalContextFn>(address);
    return g_contextFunction;
}

// Walks from the context to the place that holds the callback and returns its address, not its
// content, so callers can both read and replace it. The offsets hold for the versions
// IsRecognisedVRayVersion accepts, so that test must come first.
RegsGenCallback** TrackingCallbackPlace(void* context) {
    if (!context) return nullptr;
    // Virtual slot 17 of the context: a member function taking only `this`.
    using Slot17 = void* (*)(void*);
    // The object's first pointer is its virtual table. Slot 17 is called with the context as
    // `this`, and its result is the object in which byte 32 is read next.
    void** table = static_cast<void**>(PointerAt(context, 0));
    void* state = table ? reinterpret_cast<Slot17>(table[17])(context) : nullptr;
    void* tracking = state ? PointerAt(state, 32) : nullptr;
    void* slot = tracking ? PointerAt(tracking, 144) : nullptr;
    if (!slot) {
        LogMessage(
            L"The renderer's tracking callback could not be reached. Mouse tracking will be disabled.");
        return nullptr;
    }
    // The last step adds 56 bytes without reading there: an empty callback place is a valid
    // result, and the null test above concerns the block around it.
    return reinterpret_cast<RegsGenCallback**>(static_cast<char*>(slot) + 56);
}

// Accepts a 2 or 3 followed directly by a dot: "3.60" passes, while "30.1" and "5.0" do not. A
// script that fails or returns no string leaves the version empty, which is refused too.
bool IsRecognisedVRayVersion() {
    FPValue result;
    std::wstring version;
    if (RunMaxScript(L"(vrayVersion())[1]", true, &result) && result.type == TYPE_STRING) version = result.s;
    const bool known =
        version.size() >= 2 && (version[0] == L'2' || version[0] == L'3') && version[1] == L'.';
    if (!known)
        LogFormat(
            L"Renderer version \"%ls\" is not one whose tracking callback is known. Mouse tracking will be "
            L"disabled.",
            version.c_str());
    return known;
}

void PutTrackingCallbackInPlace() {
    MouseTrackingState& s = TrackingState();
    if (!s.supported.load()) return;
    RegsGenCallback** place = CurrentPlace();
    if (!place) return;
    // When ours is already in place, an earlier frame left it there. Saving it now would overwrite
    // the renderer's own callback with ours, and there would be nothing left to restore.
    if (*place != s.callback) s.saved = *place;
    *place = s.callback;
    s.restorePending = 1;
}

void RestoreRendererCallback() {
    MouseTrackingState& s = TrackingState();
    if (!s.supported.load() || !s.restorePending) return;
    if (!s.saved) {
        // The renderer had none: ours stays for the next frame.
        s.restorePending = 0;
        return;
    }
    // The place is looked up afresh instead of being kept from before the frame. If it cannot be
    // reached, the pending mark stays set and a later call tries again.
    if (RegsGenCallback** place = CurrentPlace()) {
        *place = s.saved;
        s.restorePending = 0;
    }
}

// The record and its callback object stay allocated, since the renderer may still hold the
// callback's address.
void ResetMouseTrackingForTests() {
    MouseTrackingState& s = TrackingState();
    g_contextFunction = nullptr;
    s.saved = nullptr;
    s.restorePending = 0;
    s.supported = 0;
    s.active = 0;
    s.x = 0;
    s.y = 0;
}

}  // namespace Keldra2

using namespace Keldra2;

// Decides whether the callback is swapped in around frames at all; the active flag just changes
// what an installed callback answers.
KELDRA_API void SetTrackingSupported(bool state) {
    ExportGuard("SetTrackingSupported", [&] { TrackingState().supported = state ? 1 : 0; });
}

// Takes effect in a running frame, because the callback reads the flag each time the renderer
// asks.
KELDRA_API void SetTrackingActive(bool state) {
    ExportGuard("SetTrackingActive", [&] { TrackingState().active = state ? 1 : 0; });
}

KELDRA_API void SetTrackingCoordinates(int x, int y) {
    ExportGuard("SetTrackingCoordinates", [&] {
        TrackingState().x = x;
        TrackingState().y = y;
    });
}
