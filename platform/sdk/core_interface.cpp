/*
 * Holds a rendering host's state in one process-wide object and runs its renders, from output size
 * through per-frame notifications to saved files and the frame window. A render fills a bitmap the
 * object owns, while the frame window borrows a pointer to it, so the image is swapped by one
 * method that moves the window off it first. Construction is a reset to defaults, which also
 * rebuilds the nodes and views. Notifications run callbacks in the middle of a render, so the
 * render reads shared state again after them. A separate singleton finds the host's folders from
 * the environment.
 */
#include "platform/sdk/core_interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "platform/sdk/notify.h"
#include "platform/sdk/sdk_text.h"

namespace fs = std::filesystem;
using hostsdk::PathFromWide;
using hostsdk::Utf8;
using hostsdk::Wide;
using hostsdk::WideFromPath;

namespace {

// Headless, the main window is this token; the application sets its own.
char g_mainWindowToken;

// Serves both as the registered factory and as the source of the initial renderer, so the two
// start with the same properties.
std::unique_ptr<Renderer> MakeScanline() {
    auto r = std::make_unique<Renderer>(SCANLINE_RENDERER_CLASS_ID, L"Default Scanline Renderer");
    r->AddProperty(L"antiAliasing", true);
    r->AddProperty(L"filterMaps", true);
    r->AddProperty(L"shadows", true);
    r->AddProperty(L"mapping", true);
    r->AddProperty(L"autoReflect", true);
    r->AddProperty(L"globalSamplerEnabled", false);
    return r;
}

}  // namespace

// ---- nodes ----

INode::INode(std::wstring name, ULONG handle) : name_(std::move(name)), handle_(handle) {}
INode::~INode() = default;

// The returned pointer is to a member of the node, so it must not be freed or kept after the node
// is gone.
void* INode::GetInterface(Interface_ID id) {
    if (id == NODE_BAKE_PROPERTIES_INTERFACE) return &bake_;
    return nullptr;
}

// The four key values together identify a chunk, so adding again under the same key replaces the
// old data. The bytes are copied, and null data or a zero length still stores a chunk, an empty
// one.
void INode::AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub, DWORD len, const void* data) {
    AppDataChunk c;
    c.classID = cid;
    c.superClassID = sid;
    c.subID = sub;
    if (data && len) c.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + len);
    appData_[{cid.PartA(), cid.PartB(), sid, sub}] = std::move(c);
}

AppDataChunk* INode::GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub) {
    auto it = appData_.find({cid.PartA(), cid.PartB(), sid, sub});
    return it == appData_.end() ? nullptr : &it->second;
}

BOOL INode::RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub) {
    return appData_.erase({cid.PartA(), cid.PartB(), sid, sub}) ? TRUE : FALSE;
}

void INode::ClearAllAppData() { appData_.clear(); }

// The vector is the caller's, but its pointers lead into the node's own store and end when their
// chunks are removed or cleared.
std::vector<const AppDataChunk*> INode::AllAppData() const {
    std::vector<const AppDataChunk*> out;
    for (const auto& [k, v] : appData_) out.push_back(&v);
    return out;
}

MaxBakeElement* INodeBakeProperties::GetBakeElement(int i) const {
    // The check comes before the cast because a negative index would turn into a huge unsigned
    // one.
    if (i < 0 || i >= GetNBakeElements()) return nullptr;
    return elements_[static_cast<size_t>(i)].get();
}

// ---- the core interface ----

Interface::Interface() : mainWindow_(&g_mainWindowToken) { ResetToDefaults(); }

Interface::~Interface() {
    // The last rendered image belongs to the host.
    if (lastRendered_) lastRendered_->DeleteThis();
}

void Interface::ResetRenderSettings() {
    rendWidth_ = 640;
    rendHeight_ = 480;
    rendPixelAspect_ = 1.0f;
    rendSaveFile_ = false;
    rendShowVFB_ = true;
    rendUseNet_ = false;
    rendUseActiveView_ = true;
    rendType_ = RENDTYPE_NORMAL;
    rendTimeType_ = REND_TIMESINGLE;
    rendFileNumberBase_ = 0;
    rendViewID_ = 0;
    rendStart_ = 0;
    // Times are in ticks: 16000 is frame 100 at the default 160 ticks per frame.
    rendEnd_ = 100 * 160;
    rendFileBI_ = BitmapInfo();
}

void Interface::ResetToDefaults() {
    ResetRenderSettings();
    rendDialogOpen_ = false;
    rendDialogOpens_ = rendDialogCloses_ = 0;
    time_ = 0;
    ticksPerFrame_ = 160;
    renderLog_.clear();
    renderFailure_.clear();
    // While a render runs, the image is kept, because the frame loop may be drawing into it.
    if (lastRendered_ && !rendering_) {
        // Cleared before the swap so that the window's host is told hidden and null in one call.
        frameVisible_ = false;
        ReplaceLastRendered(nullptr);
    }
    elementMgr_.RemoveAllRenderElements();
    elementMgr_.SetElementsActive(TRUE);
    elementMgr_.SetDisplayElements(TRUE);
    useElementMgr_ = true;
    // The list is emptied before the scanline class is registered again, so classes added by
    // others are gone after a reset.
    rendererClasses_.clear();
    RegisterRendererClass(SCANLINE_RENDERER_CLASS_ID, L"Default Scanline Renderer", MakeScanline);
    renderer_ = MakeScanline();
    netServer_ = false;
    flyOffTime_ = 300;
    dialogWindows_.clear();
    accelerators_ = true;
    // This also drops the application's actions. Just the one registered below comes back, so the
    // application must add its own again after a reset.
    actions_.clear();
    colorCorrection_ = IColorCorrectionMgr();
    frameBitmap_ = nullptr;
    frameDisplays_ = 0;
    frameVisible_ = false;
    // "Rendered Frame Window": the window with the last render, shown or not before.
    RegisterAction(0, 348, [this] {
        // ShowFrameWindow tells the host about the bitmap only when the window was hidden. The old
        // visibility and the change of image are noted first, so that an open window is told once
        // and an unchanged one is left alone.
        const bool wasVisible = frameVisible_, changed = lastRendered_ && frameBitmap_ != lastRendered_;
        if (lastRendered_) frameBitmap_ = lastRendered_;
        ShowFrameWindow();
        if (wasVisible && changed && frameHost_) frameHost_(true, frameBitmap_);
    });
    ResetScene();
}

void Interface::ResetScene() {
    // The selection holds plain pointers to nodes owned by the list cleared next, so the two must
    // be emptied together.
    selection_.clear();
    nodes_.clear();
    root_ = std::make_unique<INode>(L"Scene Root", 0);
    // Handle 0 stays with the root, so created nodes count from 1. Handles start over here, so one
    // kept from the old scene may name a different node.
    nextHandle_ = 1;
    views_.clear();
    views_.push_back(std::make_unique<ViewExp>(0, VIEW_TOP));
    views_.push_back(std::make_unique<ViewExp>(1, VIEW_FRONT));
    views_.push_back(std::make_unique<ViewExp>(2, VIEW_LEFT));
    views_.push_back(std::make_unique<ViewExp>(3, VIEW_PERSP_USER));
    // The drawing areas outlive the scene, so the new views are attached to them again. With fewer
    // areas than views, the remaining views get none here.
    for (size_t i = 0; i < views_.size() && i < viewWindows_.size(); ++i) views_[i]->SetGW(viewWindows_[i]);
    activeView_ = 3;
    curFileName_.clear();
    curFilePath_.clear();
}

float Interface::GetRendImageAspect() const {
    // With 640 by 480 and square pixels this gives about 1.333. A height of zero or less gives 1
    // instead of a division by zero.
    return rendHeight_ > 0
               ? static_cast<float>(rendWidth_) * rendPixelAspect_ / static_cast<float>(rendHeight_)
               : 1.0f;
}

void Interface::OpenRenderDialog() {
    rendDialogOpen_ = true;
    ++rendDialogOpens_;
}

void Interface::CloseRenderDialog() {
    if (!rendDialogOpen_) return;
    rendDialogOpen_ = false;
    ++rendDialogCloses_;
}

int Interface::QuickRender(TimeValue t, Bitmap* bm, RendProgressCallback* prog, bool fromScript) {
    // Refuses a render started from inside another one, for example by a notification callback.
    // Such a call is not logged.
    if (rendering_) return 0;
    if (t == TIME_PosInfinity) t = time_;
    // Logged before the failure and size checks, so renders that fail there still appear in the
    // log.
    renderLog_.push_back({rendWidth_, rendHeight_, rendType_, rendSaveFile_, rendUseNet_});
    if (!renderFailure_.empty()) throw std::runtime_error(Utf8(renderFailure_));
    // BitmapInfo takes its sizes as WORD, so anything above 65535 would be cut short by the casts
    // below.
    if (rendWidth_ <= 0 || rendHeight_ <= 0 || rendWidth_ > 65535 || rendHeight_ > 65535) return 0;

    // The last rendered image exists at the output size before anyone hears of the render.
    if (!lastRendered_ || lastRendered_->Width() != rendWidth_ || lastRendered_->Height() != rendHeight_) {
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(rendWidth_));
        bi.SetHeight(static_cast<WORD>(rendHeight_));
        bi.SetType(BMM_FLOAT_RGBA_32);
        bi.SetAspect(rendPixelAspect_);
        Bitmap* fresh = TheManager->Create(&bi);
        if (!fresh) return 0;
        ReplaceLastRendered(fresh);
    }
    Bitmap* target = bm ? bm : lastRendered_;
    // Each enabled render element gets its output bitmap at the output size.
    if (useElementMgr_ && elementMgr_.GetElementsActive()) {
        for (int i = 0; i < elementMgr_.NumRenderElements(); ++i) {
            IRenderElement* e = elementMgr_.GetRenderElement(i);
            if (!e->IsEnabled()) continue;
            Bitmap* eb = e->GetBitmap();
            // A bitmap that already has the output size is used again. After a change from 640 by
            // 480 to 800 by 600, each enabled element gets a new one.
            if (eb && eb->Width() == rendWidth_ && eb->Height() == rendHeight_) continue;
            BitmapInfo ebi;
            ebi.SetWidth(static_cast<WORD>(rendWidth_));
            ebi.SetHeight(static_cast<WORD>(rendHeight_));
            ebi.SetType(BMM_FLOAT_RGBA_32);
            e->SetHostBitmap(TheManager->Create(&ebi));
        }
    }

    std::vector<TimeValue> frames;
    // For these two time types the argument t is not used. The end is included, so the default
    // range 0 to 16000 in steps of 160 gives 101 frames. A start after the end gives no frames,
    // yet the notifications around the loop are still sent.
    if (rendTimeType_ == REND_TIMESEGMENT || rendTimeType_ == REND_TIMERANGE) {
        for (TimeValue f = rendStart_; f <= rendEnd_; f += ticksPerFrame_) frames.push_back(f);
    } else {
        frames.push_back(t);
    }

    rendering_ = true;
    const bool showProgress = !fromScript && progressHost_ != nullptr;
    // Runs on every way out, exceptions included, so a throwing callback or renderer cannot leave
    // the host marked as rendering. It keeps its own copy of the progress callback, so the window
    // that was shown is the one hidden even if the host callback is replaced during the render. On
    // a normal return it runs after the post-render notification.
    struct Done {
        bool& flag;
        std::function<void(bool)> progress;
        ~Done() {
            flag = false;
            if (progress) progress(false);
        }
    } done{rendering_, showProgress ? progressHost_ : nullptr};
    if (showProgress) progressHost_(true);

    RendParams rp;
    rp.rendType = static_cast<RendType>(rendType_);
    rp.width = rendWidth_;
    rp.height = rendHeight_;
    BroadcastNotification(NOTIFY_PRE_RENDER, &rp);
    target = bm ? bm : lastRendered_;  // a callback may have released the last image
    if (target && rendShowVFB_ && (!renderer_ || renderer_->UsesHostFrameWindow())) {
        // ShowFrameWindow does nothing for a window that is already open, so the host is told of a
        // new image separately. Both values must be read before they are overwritten.
        const bool wasVisible = frameVisible_, changed = frameBitmap_ != target;
        frameBitmap_ = target;
        ShowFrameWindow();
        if (wasVisible && changed && frameHost_) frameHost_(true, frameBitmap_);
    }
    int result = 1;
    int index = 0;
    for (TimeValue f : frames) {
        // The last rendered image may have been released by a callback.
        target = bm ? bm : lastRendered_;
        if (!target) break;
        RenderGlobalContext ctx;
        // Read anew for each frame, since a callback may have assigned another renderer since the
        // last one.
        ctx.renderer = renderer_.get();
        ctx.time = f;
        ctx.devWidth = rendWidth_;
        ctx.devHeight = rendHeight_;
        ctx.devAspect = rendPixelAspect_;
        BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx);
        if (renderer_) renderer_->Render(f, target);
        if (rendSaveFile_ && rendFileBI_.Name()[0]) {
            BitmapInfo out = rendFileBI_;
            // A single frame keeps the plain file name. In a sequence the frame number goes before
            // the extension: at 160 ticks per frame, time 800 turns shot.png into shot0005.png.
            // The number comes from the time, not from the position in the sequence.
            if (frames.size() > 1) {
                fs::path p = PathFromWide(rendFileBI_.Name());
                char num[16];
                std::snprintf(num, sizeof num, "%04d", f / ticksPerFrame_);
                p.replace_filename(p.stem().string() + num + p.extension().string());
                out.SetName(WideFromPath(p).c_str());
            }
            if (target->OpenOutput(&out) == BMMRES_SUCCESS) {
                target->Write(&out);
                target->Close(&out);
            }
        }
        BroadcastNotification(NOTIFY_POST_RENDERFRAME, &ctx);
        ++index;
        // Called after the frame is finished, with the count of frames done so far, starting at 1.
        // A true answer cancels: the result becomes 0, but the post-render notification is still
        // sent.
        if (prog && prog->Progress(index, static_cast<int>(frames.size()))) {
            result = 0;
            break;
        }
    }
    BroadcastNotification(NOTIFY_POST_RENDER);
    return result;
}

int Interface::RenderMaterialSample(Bitmap* bm) {
    // Shares the rendering flag with QuickRender, so neither can start inside the other.
    if (rendering_ || !bm) return 0;
    rendering_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{rendering_};
    RendParams rp;
    rp.rendType = RENDTYPE_NORMAL;
    rp.inMtlEdit = TRUE;
    rp.width = bm->Width();
    rp.height = bm->Height();
    BroadcastNotification(NOTIFY_PRE_RENDER, &rp);
    RenderGlobalContext ctx;
    ctx.renderer = renderer_.get();
    ctx.time = time_;
    ctx.inMtlEdit = TRUE;
    ctx.devWidth = bm->Width();
    ctx.devHeight = bm->Height();
    BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx);
    // The renderer's own result is passed on, and without a renderer the sample counts as failed.
    // The closing notifications go out either way.
    int result = renderer_ ? renderer_->Render(time_, bm) : 0;
    BroadcastNotification(NOTIFY_POST_RENDERFRAME, &ctx);
    BroadcastNotification(NOTIFY_POST_RENDER);
    return result;
}

void Interface::ReleaseLastRenderedImage() { ReplaceLastRendered(nullptr); }

// The frame window lets go of the old image before it is freed (its bucket
// refreshes would read it otherwise), hidden or not.
void Interface::ReplaceLastRendered(Bitmap* fresh) {
    Bitmap* old = lastRendered_;
    // The new image is in place before the host callback runs, so a callback that asks for the
    // last image does not get the one about to be freed.
    lastRendered_ = fresh;
    if (!old) return;
    if (frameBitmap_ == old) {
        frameBitmap_ = fresh;
        if (frameHost_) frameHost_(frameVisible_, fresh);
    }
    old->DeleteThis();
}

void Interface::DisplayInFrameWindow(Bitmap* bm, const MCHAR* title, int position, BOOL autonomous,
                                     BOOL saveButton) {
    (void)title;
    (void)position;
    (void)autonomous;
    (void)saveButton;
    if (!bm) return;
    frameBitmap_ = bm;
    ++frameDisplays_;
    bool wasVisible = frameVisible_;
    ShowFrameWindow();
    // A window that was hidden has already been given the bitmap by ShowFrameWindow. An open one
    // is told here, even for the same bitmap, as its pixels may have changed.
    if (wasVisible && frameHost_) frameHost_(true, frameBitmap_);
}

void Interface::ShowFrameWindow() {
    if (frameVisible_) return;
    // Set before the host and the listeners are called, so a nested call from one of them returns
    // at once.
    frameVisible_ = true;
    if (frameHost_) frameHost_(true, frameBitmap_);
    BroadcastNotification(NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE);
}

INode* Interface::CreateNode(const std::wstring& name) {
    // Nodes are held by pointer, so the address returned here stays valid as the list grows, until
    // the scene is reset.
    nodes_.push_back(std::make_unique<INode>(name, nextHandle_++));
    return nodes_.back().get();
}

INode* Interface::GetINodeByHandle(ULONG handle) {
    if (handle == 0) return root_.get();
    for (auto& n : nodes_)
        if (n->GetHandle() == handle) return n.get();
    return nullptr;
}

// Names need not be unique. The match is exact, and the node created first wins.
INode* Interface::GetINodeByName(const MCHAR* name) {
    if (!name) return nullptr;
    for (auto& n : nodes_)
        if (std::wstring(n->GetName()) == name) return n.get();
    return nullptr;
}

INode* Interface::GetSelNode(int i) const {
    if (i < 0 || i >= GetSelNodeCount()) return nullptr;
    return selection_[static_cast<size_t>(i)];
}

void Interface::SelectNode(INode* node, BOOL clearSel) {
    // Clearing comes before the null check, so a null node with clearSel simply empties the
    // selection. A node already selected keeps its place.
    if (clearSel) selection_.clear();
    if (node && std::find(selection_.begin(), selection_.end(), node) == selection_.end())
        selection_.push_back(node);
}

void Interface::SelectNodeTab(const INodeTab& nodes, BOOL sel, BOOL redraw) {
    for (INode* n : nodes) {
        if (!n) continue;
        if (sel)
            SelectNode(n, FALSE);
        else
            std::erase(selection_, n);
    }
    if (redraw) ForceCompleteRedraw();
}

void Interface::AssignCurRenderer(std::unique_ptr<Renderer> r) {
    // Null is ignored, so the current renderer stays and no notification is sent.
    if (!r) return;
    renderer_ = std::move(r);
    // Sent after the swap, so listeners that ask for the current renderer get the new one.
    BroadcastNotification(NOTIFY_POST_RENDERER_CHANGE);
}

// An id that is already known gets the new name and factory in its old place, so the list holds
// one entry per id.
void Interface::RegisterRendererClass(Class_ID id, std::wstring name, RendererFactory make) {
    for (auto& c : rendererClasses_)
        if (c.id == id) {
            c.name = std::move(name);
            c.make = std::move(make);
            return;
        }
    rendererClasses_.push_back({id, std::move(name), std::move(make)});
}

BOOL Interface::setActiveViewport(int index) {
    // This check keeps the active index in range, and GetActiveViewExp relies on it by indexing
    // without a check.
    if (index < 0 || index >= getNumViewports()) return FALSE;
    activeView_ = index;
    return TRUE;
}

namespace {

// An output size that is not there yet counts as one pixel.
double OutputExtent(int size) { return size > 0 ? size : 1; }

int RegionEdge(double fraction, int size) {
    // The product is limited while still a double, because converting one outside the range of int
    // is undefined behaviour.
    const double px = std::round(fraction * OutputExtent(size));
    return static_cast<int>(std::clamp(px, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

// Turns the stored fractions into pixels at the current output size, so the region scales with the
// output. A left edge set to 160 at width 640 is kept as 0.25 and reads as 320 at width 1280.
Box2 ViewExp::GetRegionRect() const {
    const Interface* ip = GetCOREInterface();
    const int w = ip->GetRendWidth(), h = ip->GetRendHeight();
    Box2 r;
    r.left = RegionEdge(regionLeft_, w);
    r.top = RegionEdge(regionTop_, h);
    r.right = RegionEdge(regionRight_, w);
    r.bottom = RegionEdge(regionBottom_, h);
    return r;
}

void ViewExp::SetRegionRect(const Box2& r) {
    const Interface* ip = GetCOREInterface();
    // These are at least 1, so the divisions below are safe from zero before an output size is
    // set.
    const double w = OutputExtent(ip->GetRendWidth()), h = OutputExtent(ip->GetRendHeight());
    regionLeft_ = r.left / w;
    regionTop_ = r.top / h;
    regionRight_ = r.right / w;
    regionBottom_ = r.bottom / h;
}

ViewExp* Interface::getViewportByIndex(int index) {
    if (index < 0 || index >= getNumViewports()) return nullptr;
    return views_[static_cast<size_t>(index)].get();
}

ViewExp& Interface::GetActiveViewExp() { return *views_[static_cast<size_t>(activeView_)]; }

ViewExp* Interface::GetViewExpByID(int id) {
    for (auto& v : views_)
        if (v->GetViewID() == id) return v.get();
    return nullptr;
}

void Interface::SetViewportWindows(HWND panel, std::vector<GraphicsWindow*> windows,
                                   std::function<void()> redraw) {
    viewPanel_ = panel;
    // Kept as well as handed out, because ResetScene makes new views and needs the areas again.
    viewWindows_ = std::move(windows);
    viewRedraw_ = std::move(redraw);
    for (size_t i = 0; i < views_.size(); ++i)
        views_[i]->SetGW(i < viewWindows_.size() ? viewWindows_[i] : nullptr);
}

void Interface::ForceCompleteRedraw(BOOL) {
    // Counts requests, so it also grows when no redraw callback is set.
    ++completeRedraws_;
    if (viewRedraw_) viewRedraw_();
}

BOOL Interface::RegisterDlgWnd(HWND h) {
    // Refusing duplicates means a single erase in UnRegisterDlgWnd is enough to forget a window.
    if (!h || IsDlgWndRegistered(h)) return FALSE;
    dialogWindows_.push_back(h);
    return TRUE;
}

int Interface::UnRegisterDlgWnd(HWND h) {
    auto it = std::find(dialogWindows_.begin(), dialogWindows_.end(), h);
    if (it == dialogWindows_.end()) return FALSE;
    dialogWindows_.erase(it);
    return TRUE;
}

bool Interface::IsDlgWndRegistered(HWND h) const {
    return std::find(dialogWindows_.begin(), dialogWindows_.end(), h) != dialogWindows_.end();
}

// Registering a known pair of table and id replaces its callable, so there is at most one entry
// per pair.
void Interface::RegisterAction(int table, int id, Action run) {
    for (auto& [t, i, a] : actions_)
        if (t == table && i == id) {
            a = std::move(run);
            return;
        }
    actions_.emplace_back(table, id, std::move(run));
}

BOOL Interface::ExecuteAction(int table, int id) {
    for (auto& [t, i, a] : actions_)
        if (t == table && i == id) {
            // A known action with an empty callable does nothing but still counts as found.
            if (a) a();
            return TRUE;
        }
    return FALSE;
}

int Interface::ActionCount(int table, int id) const {
    for (const auto& [t, i, a] : actions_)
        if (t == table && i == id) return 1;
    return 0;
}

// ---- access ----

namespace {
Interface& Core() {
    // Built on the first call, whichever accessor makes it. The numbered interface types are
    // aliases of one class, so all accessors return the same object.
    static Interface core;
    return core;
}
}  // namespace

Interface* GetCOREInterface() { return &Core(); }
Interface7* GetCOREInterface7() { return &Core(); }
Interface11* GetCOREInterface11() { return &Core(); }
Interface14* GetCOREInterface14() { return &Core(); }
int GetTicksPerFrame() { return Core().TicksPerFrame(); }

// ---- path configuration ----

IPathConfigMgr::IPathConfigMgr() {
    // The first variable that is set and not empty wins. This one is used as the folder itself,
    // while the later choices add a subfolder of their own.
    if (const char* h = std::getenv("KELDRA_HOST_HOME"); h && *h) {
        home_ = Wide(h);
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        home_ = WideFromPath(fs::path(x) / "keldra-host");
    } else if (const char* hm = std::getenv("HOME"); hm && *hm) {
        home_ = WideFromPath(fs::path(hm) / ".local/share/keldra-host");
    } else {
        home_ = WideFromPath(fs::temp_directory_path() / "keldra-host");
    }
}

IPathConfigMgr* IPathConfigMgr::GetPathConfigMgr() {
    static IPathConfigMgr mgr;
    return &mgr;
}

void IPathConfigMgr::SetHostHome(const std::wstring& folder) { home_ = folder; }
const std::wstring& IPathConfigMgr::HostHome() const { return home_; }

const MCHAR* IPathConfigMgr::GetDir(int which) const {
    const wchar_t* sub = nullptr;
    switch (which) {
        case APP_PLUGCFG_DIR: sub = L"plugcfg"; break;
        case APP_STARTUPSCRIPTS_DIR: sub = L"scripts/startup"; break;
        case APP_TEMP_DIR: sub = L"temp"; break;
        // Unknown ids leave here, before dirs_ is indexed. An id added to the switch must be below
        // 64, the size of that array.
        default: return L"";
    }
    fs::path p = PathFromWide(home_) / PathFromWide(sub);
    std::error_code ec;
    // The error is taken in ec so that a failure does not throw. The path is returned whether or
    // not the folder could be made.
    fs::create_directories(p, ec);
    // The text is stored per id so the returned pointer outlives this call. The next call for the
    // same id assigns it again, so callers should copy what they keep. The path is worked out each
    // time, so a new home folder takes effect at once.
    dirs_[which] = WideFromPath(p);
    return dirs_[which].c_str();
}
