// The host's render region and region editing for the viewer: the active
// viewport's region as fractions of the output size, the render type, the
// viewport a render will use, and the region-editing interface.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/script_runner.h"
#include "engine/store/export_guard.h"
#include "engine/store/logger.h"
#include "platform/sdk/function_publishing.h"
#include "platform/sdk/notify.h"

using namespace Keldra2;

namespace {

// Set by InitRegionInterface.
struct RegionInterface {
    // Null until InitRegionInterface finds a usable interface. IsRegionEditing and
    // InvokeEditRegion test this pointer before anything else; the two ids below mean something
    // only while it is set.
    FPInterface* editRegion = nullptr;
    FunctionID isEditingGetter = FP_NO_FUNCTION;
    FunctionID toggleEditing = FP_NO_FUNCTION;
};

RegionInterface& Region() {
    static RegionInterface r;
    return r;
}

// Null when the host reports no active viewport, which it does with a negative index, so callers
// must test the result.
ViewExp* ActiveViewport(Interface14* ip) {
    const int index = ip->getActiveViewportIndex();
    return index < 0 ? nullptr : ip->getViewportByIndex(index);
}

// floor(size x fraction + 0.5), held to the int range.
int EdgeInPixels(int size, float fraction) {
    // Halves round upward: 1921 x 0.5 is 960.5 and gives 961, while 5 x -0.5 is -2.5 and gives -2.
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined.
    const double edge = std::floor(static_cast<double>(static_cast<float>(size) * fraction) + 0.5);
    return static_cast<int>(std::clamp(edge, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

namespace Keldra2 {

void InvokeQuonRollupsUpdate() {
    ExportGuard("InvokeQuonRollupsUpdate",
                [] { BroadcastNotification(NOTIFY_RENDER_REGION_ROLLUPS_UPDATE); });
}

}  // namespace Keldra2

// On false, *r is left as it was. The edges are divided by the render size without clamping, so a
// box reaching past the output gives fractions below 0 or above 1. At 1920 x 1080, left 480 gives
// l = 0.25 and bottom 540 gives b = 0.5.
KELDRA_API bool KeldraGetRegion(RECTF* r) {
    return ExportGuard("KeldraGetRegion", false, [&] {
        Interface14* ip = CoreInterface14();
        ViewExp* view = ActiveViewport(ip);
        if (!r || !view) return false;
        const int w = ip->GetRendWidth(), h = ip->GetRendHeight();
        // Fractions of nothing are not a region.
        if (w <= 0 || h <= 0) return false;
        const Box2 box = view->GetRegionRect();
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        r->l = static_cast<float>(box.left) / fw;
        r->t = static_cast<float>(box.top) / fh;
        r->r = static_cast<float>(box.right) / fw;
        r->b = static_cast<float>(box.bottom) / fh;
        return true;
    });
}

KELDRA_API bool KeldraSetRegion(RECTF r) {
    return ExportGuard("KeldraSetRegion", false, [&] {
        Interface14* ip = CoreInterface14();
        ViewExp* view = ActiveViewport(ip);
        if (!view) return false;
        // The clamp in EdgeInPixels cannot hold a NaN, and casting one to int is undefined, so
        // every edge must be finite before any is converted.
        for (float f : {r.l, r.t, r.r, r.b})
            if (!std::isfinite(f)) {
                LogFormat(L"KeldraSetRegion: the region (%f, %f, %f, %f) is not a rectangle", r.l, r.t, r.r,
                          r.b);
                return false;
            }
        const int w = ip->GetRendWidth(), h = ip->GetRendHeight();
        // Fractions of nothing would set every edge to 0 and lose the region.
        if (w <= 0 || h <= 0) return false;
        Box2 box;
        // Rounding to the nearest pixel absorbs the float error of the division in
        // KeldraGetRegion; truncating could move an edge by one pixel on each round trip.
        box.left = EdgeInPixels(w, r.l);
        box.top = EdgeInPixels(h, r.t);
        box.right = EdgeInPixels(w, r.r);
        box.bottom = EdgeInPixels(h, r.b);
        view->SetRegionRect(box);
        // Runs after SetRegionRect so that the script meets the new rectangle. Its result is not
        // passed on: true means the rectangle was handed to the viewport, not that the script
        // succeeded.
        RunMaxScript(UpdateRegionScript(), false);
        return true;
    });
}

KELDRA_API bool IsRegionType() {
    return ExportGuard("IsRegionType", false,
                       [] { return CoreInterface14()->GetRenderType() == RENDTYPE_REGION; });
}

// Asks the host on each call instead of keeping a flag, so a change made in the host's own
// interface is seen too. Without the interface the answer is false.
KELDRA_API bool IsRegionEditing() {
    return ExportGuard("IsRegionEditing", false, [] {
        const RegionInterface& region = Region();
        if (!region.editRegion) return false;
        FPValue result;
        region.editRegion->Invoke(region.isEditingGetter, result);
        return result.AsBool();
    });
}

KELDRA_API int GetTargetViewport() {
    return ExportGuard("GetTargetViewport", -1, [] {
        Interface14* ip = CoreInterface14();
        const int active = ip->getActiveViewportIndex();
        ViewExp* activeView = ActiveViewport(ip);
        // The active viewport is tried before the search so that it wins when several show the
        // render's view. With view IDs 5, 7, 7, active index 2 and render view 7 the answer is 2,
        // where the loop alone would give 1.
        if (ip->GetRendUseActiveView() || (activeView && activeView->GetViewID() == ip->GetRendViewID()))
            return active;
        for (int i = 0; i < ip->getNumViewports(); ++i) {
            ViewExp* v = ip->getViewportByIndex(i);
            if (v && v->GetViewID() == ip->GetRendViewID()) return i;
        }
        return -1;
    });
}

KELDRA_API void InvokeEditRegion() {
    ExportGuard("InvokeEditRegion", [] {
        const RegionInterface& region = Region();
        if (!region.editRegion) {
            LogMessage(L"InvokeEditRegion: the host's region editing was not found");
            return;
        }
        FPValue result;
        region.editRegion->Invoke(region.toggleEditing, result);
        // Sent after the call, so that listeners reading the editing state find the new one.
        BroadcastNotification(NOTIFY_RENDER_REGION_ROLLUPS_UPDATE);
    });
}

// Has to run before the region-editing exports can do anything. It may run again: each run
// replaces the whole stored record.
KELDRA_API void InitRegionInterface() {
    ExportGuard("InitRegionInterface", [] {
        RegionInterface found;
        FPInterface* iface = GetCOREInterface(EDITRENDERREGION_INTERFACE);
        FPInterfaceDesc* desc = iface ? iface->GetDesc() : nullptr;
        // Without its first property and first function there is nothing to ask.
        if (!desc || desc->props().empty() || desc->functions().empty()) {
            LogMessage(L"InitRegionInterface: the host has no usable EditRenderRegion interface");
            // Here `found` still holds its defaults, so a failed run also drops an interface
            // stored by an earlier one.
            Region() = found;
            return;
        }
        found.editRegion = iface;
        // The getter and the function are taken by position, not by name, so this relies on the
        // order in which the host's interface lists them.
        found.isEditingGetter = desc->props().front().getter;
        found.toggleEditing = desc->functions().front().id;
        Region() = found;
    });
}
