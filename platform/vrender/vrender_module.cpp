// Stands in for the third-party renderer's render module ("vrender<year>.dlr"):
// its render global context, reached through `VUtils::getRenderGlobalContext`,
// keeps the registered tracking callback at the end of a chain of members
// (virtual slot 17 of the context, then the pointers at bytes 32, 144 and 56),
// the layout of the renderer builds the frame buffer knows. The module
// registers a callback of its own, as the renderer does, which never tracks.
//
// Which decorated names a build exports is chosen by VRENDER_EXPORT_64 and
// VRENDER_EXPORT_32 (tests build modules with one, the other or neither). The
// names carry '@', which every linker reads as a symbol version, so the module
// is linked with '_' in its place and elf_rename_symbols writes the real names.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/vrender/regs_gen_callback.h"
#include "platform/vrender/vrender_module.h"

#define VRENDER_API extern "C" __attribute__((visibility("default")))

namespace VUtils {

struct CallbackSlot {
    std::byte before[56];
    RegsGenCallback* callback;
};
struct TrackingState {
    std::byte before[144];
    CallbackSlot* slot;
};
struct RenderState {
    std::byte before[32];
    TrackingState* tracking;
};
static_assert(offsetof(CallbackSlot, callback) == 56);
static_assert(offsetof(TrackingState, slot) == 144);
static_assert(offsetof(RenderState, tracking) == 32);

[[noreturn]] void NotInStandIn(const char* what) {
    std::fprintf(stderr, "vrender: %s is not part of this stand-in\n", what);
    std::abort();
}

// Slots 0 to 16 stand for the context's other operations, which nothing here
// calls; slot 17 hands out the render state.
class VRayRenderGlobalContext {
public:
#define VRENDER_OTHER_SLOT(n) \
    virtual void other##n() { NotInStandIn("context slot " #n); }
    VRENDER_OTHER_SLOT(0)
    VRENDER_OTHER_SLOT(1)
    VRENDER_OTHER_SLOT(2)
    VRENDER_OTHER_SLOT(3)
    VRENDER_OTHER_SLOT(4)
    VRENDER_OTHER_SLOT(5)
    VRENDER_OTHER_SLOT(6)
    VRENDER_OTHER_SLOT(7)
    VRENDER_OTHER_SLOT(8)
    VRENDER_OTHER_SLOT(9)
    VRENDER_OTHER_SLOT(10)
    VRENDER_OTHER_SLOT(11)
    VRENDER_OTHER_SLOT(12)
    VRENDER_OTHER_SLOT(13)
    VRENDER_OTHER_SLOT(14)
    VRENDER_OTHER_SLOT(15)
    VRENDER_OTHER_SLOT(16)
#undef VRENDER_OTHER_SLOT
    virtual RenderState* renderState() { return &state_; }

    RegsGenCallback*& Callback() { return slot_.callback; }

protected:
    ~VRayRenderGlobalContext() = default;

private:
    CallbackSlot slot_{};
    TrackingState tracking_{{}, &slot_};
    RenderState state_{{}, &tracking_};
};

// The renderer's own callback: its frame buffer does not follow the mouse.
class OwnCallback final : public RegsGenCallback {
public:
    bool IsTrackingActive() override { return false; }
    void GetTrackingCoordinates(int& x, int& y) override { x = y = 0; }
};

OwnCallback g_ownCallback;

class Context final : public VRayRenderGlobalContext {
public:
    Context() { Callback() = &g_ownCallback; }
};

// The module's one context, for as long as the module is loaded.
Context& TheContext() {
    static Context context;
    return context;
}

VRayRenderGlobalContext* getRenderGlobalContext() { return &TheContext(); }

}  // namespace VUtils

#if VRENDER_EXPORT_64
VRENDER_API void* GetRenderGlobalContext64() __asm__(
    "\"?getRenderGlobalContext_VUtils__YAPEAVVRayRenderGlobalContext_1_XZ\"");
VRENDER_API void* GetRenderGlobalContext64() { return VUtils::getRenderGlobalContext(); }
#endif
#if VRENDER_EXPORT_32
VRENDER_API void* GetRenderGlobalContext32() __asm__(
    "\"?getRenderGlobalContext_VUtils__YAPAVVRayRenderGlobalContext_1_XZ\"");
VRENDER_API void* GetRenderGlobalContext32() { return VUtils::getRenderGlobalContext(); }
#endif

VRENDER_API int VRenderNextBucket(const int* centres, int count) {
    RegsGenCallback* callback = VUtils::TheContext().Callback();
    if (!callback || !centres || count <= 0 || !callback->IsTrackingActive()) return -1;
    int x = 0, y = 0;
    callback->GetTrackingCoordinates(x, y);
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < count; ++i) {
        const double d = std::hypot(double(centres[2 * i]) - x, double(centres[2 * i + 1]) - y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}
