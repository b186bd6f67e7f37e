/*
 * Collects views in a list, renders the enabled ones in turn and reports progress to an optional
 * callback. The run and the view count can also be reached by function id through the dispatch
 * method. One manager, created on first request and requested once at load, holds the list and the
 * flag that keeps runs from overlapping.
 */
#include "platform/sdk/batch_render.h"

#include "platform/sdk/core_interface.h"
#include "platform/sdk/scene.h"

IBatchRenderMgr::IBatchRenderMgr()
    : FPStaticInterface(BATCHRENDERMGR_INTERFACE, L"BatchRenderMgr", 0, nullptr, FP_CORE) {
    AppendFunction(kRender, L"Render", 0, TYPE_BOOL, {});
    AppendProperty(kGetNumViews, FP_NO_FUNCTION, L"numViews", 0, TYPE_INT);
}

IBatchRenderView* IBatchRenderMgr::GetView(int i) const {
    if (i < 0 || i >= GetNumViews()) return nullptr;
    return views_[static_cast<size_t>(i)].get();
}

IBatchRenderView* IBatchRenderMgr::CreateView(INode* camera) {
    std::wstring name = L"View" + std::to_wstring(views_.size() + 1);
    views_.push_back(std::make_unique<IBatchRenderView>(name, camera));
    return views_.back().get();
}

int IBatchRenderMgr::Render() {
    // A call made during a run, say from the progress callback, returns 0 and leaves that run
    // alone.
    if (running_) return 0;
    running_ = true;
    // Clears the flag and hides the window on every way out, exceptions included.
    struct Done {
        IBatchRenderMgr& m;
        ~Done() {
            m.running_ = false;
            if (m.progressHost_) m.progressHost_(false, 100, 100);
        }
    } done{*this};
    Interface* ip = GetCOREInterface();
    const int n = GetNumViews();
    // One failed render turns this to 0, but the remaining views still run.
    int ok = 1;
    for (int i = 0; i < n; ++i) {
        if (!views_[static_cast<size_t>(i)]->GetEnabled()) continue;
        if (progressHost_) progressHost_(true, (i + 1) * 100 / n, 0);
        // The batch window stands in for the render progress window.
        if (!ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true)) ok = 0;
        if (progressHost_) progressHost_(true, (i + 1) * 100 / n, 100);
    }
    return ok;
}

FPStatus IBatchRenderMgr::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) {
    switch (fid) {
        case kRender: result = FPValue(Render() != 0); return FPS_OK;
        case kGetNumViews: result = FPValue(GetNumViews()); return FPS_OK;
        default: return FPS_NO_SUCH_FUNCTION;
    }
}

IBatchRenderMgr* GetBatchRenderMgr() {
    static IBatchRenderMgr* mgr = new IBatchRenderMgr();  // a core interface for the whole run
    return mgr;
}

namespace {
// Registered while the SDK loads, as the host's other core interfaces.
[[maybe_unused]] IBatchRenderMgr* const g_batchAtLoad = GetBatchRenderMgr();
}  // namespace
