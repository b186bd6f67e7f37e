// The host's batch render manager: a list of views, each rendered in turn by a
// batch run, which shows the Batch Render progress window instead of the
// render progress window. Published as "BatchRenderMgr"; the plug-in reaches
// it by its interface id.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/function_publishing.h"

class INode;

class HOST_EXPORT IBatchRenderView {
public:
    IBatchRenderView(std::wstring name, INode* camera) : name_(std::move(name)), camera_(camera) {}
    const MCHAR* GetName() const { return name_.c_str(); }
    // Null: the view renders the active viewport.
    INode* GetCamera() const { return camera_; }
    BOOL GetEnabled() const { return enabled_; }
    void SetEnabled(BOOL on) { enabled_ = on != 0; }

private:
    std::wstring name_;
    INode* camera_;
    bool enabled_ = true;
};

class HOST_EXPORT IBatchRenderMgr : public FPStaticInterface {
public:
    enum : FunctionID { kRender = 0, kGetNumViews = 1 };
    IBatchRenderMgr();

    int GetNumViews() const { return static_cast<int>(views_.size()); }
    // Null outside 0 ... GetNumViews() - 1.
    IBatchRenderView* GetView(int i) const;
    IBatchRenderView* CreateView(INode* camera);
    void DeleteAllViews() { views_.clear(); }

    // Renders every enabled view with the current settings. While it runs the
    // host's batch window shows the share of views begun (the overall bar:
    // (i + 1) * 100 / views during view i) and the frames done of the current
    // view. 1 when every view rendered.
    int Render();
    BOOL IsRendering() const { return running_; }

    // The host application's Batch Render progress window: shown (with its
    // bars' positions) before each view's render, hidden after the last.
    using ProgressHost = std::function<void(bool visible, int overallPercent, int framePercent)>;
    void SetProgressHost(ProgressHost host) { progressHost_ = std::move(host); }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;

private:
    std::vector<std::unique_ptr<IBatchRenderView>> views_;
    ProgressHost progressHost_;
    bool running_ = false;
};

HOST_EXPORT IBatchRenderMgr* GetBatchRenderMgr();
