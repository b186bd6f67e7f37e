/*
 * Draws the one built-in scene into a host bitmap, behind two renderer classes; the second derives
 * from the first and changes its properties, its frame window rule and its bucket order. A render
 * gathers the host's state (render type, view region, render elements) into one job, lets
 * PrepareJob adjust it and runs it on a worker thread while the main thread handles events. Each
 * finished bucket goes from the worker to the log, then to the observer. Delay and observer are
 * process-wide and read once when a render starts, so they must be set before it.
 */
#include "platform/app/builtin_renderer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/renderer/renderer.h"
#include "platform/app/renderer/scene.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/gbuffer.h"
#include "platform/sdk/scene.h"
#include "platform/vrender/vrender_module.h"

namespace hostapp {
namespace {

// Has no lock of its own. Render copies the function once at its start, so a replacement set
// during a render takes effect with the next one.
BucketObserver& Observer() {
    static BucketObserver observer;
    return observer;
}

std::atomic<int> g_bucketDelayMs{0};

// The bucket log: lines from the worker threads and the main thread, whole.
struct BucketLog {
    std::mutex mutex;
    // Null means the log is off, and Line then returns without writing.
    FILE* file = nullptr;

    // The format attribute counts from 2 because the implicit this is argument 1. The lock covers
    // text, newline and flush, so lines of different threads do not mix.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::lock_guard lock(mutex);
        if (!file) return;
        va_list args;
        va_start(args, format);
        std::vfprintf(file, format, args);
        va_end(args);
        std::fputc('\n', file);
        std::fflush(file);
    }
};

BucketLog& Log() {
    static BucketLog log;
    return log;
}

// The third-party renderer's render module, when its file is there; it holds
// the renderer's context with the registered tracking callback.
VRenderNextBucketFn g_nextBucket = nullptr;

// Once the function is found, later calls return at once. The handle is not kept or closed:
// g_nextBucket points into the module, which must stay loaded until the process ends.
void LoadRenderModule(const std::string& folder) {
    if (g_nextBucket || folder.empty()) return;
    const std::string path = folder + "/vrender2016.dlr";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return;  // renders without tracking
    // A module without this symbol leaves the pointer null, and PrepareJob then keeps the default
    // bucket order.
    g_nextBucket = reinterpret_cast<VRenderNextBucketFn>(dlsym(module, "VRenderNextBucket"));
}

// Renders on a worker thread while the main thread keeps handling its events,
// so that the frame window repaints bucket by bucket and notifications stay on
// the main thread. The main thread waits in an event loop that the worker ends,
// so it sleeps while nothing happens. Without an event loop the render simply blocks.
bool RenderWhilePumping(const hostrender::Scene& scene, hostrender::RenderJob& job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return hostrender::RenderScene(scene, job);
    bool ok = false;
    QEventLoop loop;
    std::thread worker([&] {
        ok = hostrender::RenderScene(scene, job);
        // Queued, so the quit waits as an event in the main thread. A render that ends before
        // exec() starts still ends the loop; a direct call would be lost and exec() would not
        // return.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // After the join the worker's write to ok can be read here, and nothing refers to the local
    // loop any more.
    worker.join();
    QCoreApplication::processEvents();  // the last buckets' repaints
    return ok;
}

// Names must match exactly. An unknown kind falls through to the complete picture.
hostrender::ElementKind KindOf(const std::wstring& kind) {
    if (kind == L"Diffuse") return hostrender::kDiffuseElement;
    if (kind == L"Specular") return hostrender::kSpecularElement;
    if (kind == L"Self_Illumination") return hostrender::kEmissionElement;
    if (kind == L"Z_Depth") return hostrender::kZDepthElement;
    return hostrender::kCompleteElement;
}

// The G-buffer channels every render of the built-in renderer carries.
constexpr ULONG kGBufferChannels = BMM_CHAN_Z | BMM_CHAN_MTL_ID | BMM_CHAN_NODE_ID | BMM_CHAN_UV |
                                   BMM_CHAN_NORMAL | BMM_CHAN_COVERAGE | BMM_CHAN_NODE_RENDER_ID |
                                   BMM_CHAN_VELOC;

// Looks for a part of the name, first match wins: "SelfIlluminationMap" contains "Illum" and gives
// emission, while a name with both Diffuse and Specular gives diffuse.
hostrender::ElementKind BakeKindOf(const std::wstring& name) {
    if (name.find(L"Diffuse") != std::wstring::npos) return hostrender::kDiffuseElement;
    if (name.find(L"Specular") != std::wstring::npos) return hostrender::kSpecularElement;
    if (name.find(L"Illum") != std::wstring::npos || name.find(L"Emission") != std::wstring::npos)
        return hostrender::kEmissionElement;
    return hostrender::kCompleteElement;
}

// Render to texture: the selected node's surface into `bm` and into each of its
// enabled bake elements.
int Bake(Interface* ip, const hostrender::Scene& scene, Bitmap* bm) {
    // Baking needs exactly one selected node; none or several end the render with 0.
    if (ip->GetSelNodeCount() != 1) return 0;
    INode* node = ip->GetSelNode(0);
    int index = -1;
    for (size_t i = 0; i < scene.objects.size(); ++i)
        if (scene.objects[i].name == node->GetName()) index = static_cast<int>(i);
    // The node is matched to the scene by name, so a selected node that is no scene object cannot
    // be baked.
    if (index < 0) return 0;
    INodeBakeProperties* bake = node->BakeProperties();
    for (int i = 0; i < bake->GetNBakeElements(); ++i) {
        MaxBakeElement* e = bake->GetBakeElement(i);
        if (!e->GetEnabled()) continue;
        // An element without a bitmap gets a float one of the size of bm; one it already has is
        // kept, whatever its size.
        if (!e->GetBitmap()) {
            BitmapInfo bi;
            bi.SetWidth(static_cast<WORD>(bm->Width()));
            bi.SetHeight(static_cast<WORD>(bm->Height()));
            bi.SetType(BMM_FLOAT_RGBA_32);
            e->SetHostBitmap(TheManager->Create(&bi));
        }
        // Create may have failed above. The element is then skipped and the others still bake.
        if (e->GetBitmap())
            hostrender::BakeNode(scene, index, BakeKindOf(e->GetElementName()), e->GetBitmap());
    }
    return hostrender::BakeNode(scene, index, hostrender::kCompleteElement, bm) ? 1 : 0;
}

// Leaves out disabled elements and those whose bitmap is missing or differs in size from bm, so
// all targets of the job share the same pixel coordinates.
void AddElements(Interface* ip, Bitmap* bm, hostrender::RenderJob& job) {
    IRenderElementMgr* mgr = ip->GetCurRenderElementMgr();
    if (!mgr || !mgr->GetElementsActive()) return;
    for (int i = 0; i < mgr->NumRenderElements(); ++i) {
        IRenderElement* e = mgr->GetRenderElement(i);
        Bitmap* eb = e->IsEnabled() ? e->GetBitmap() : nullptr;
        if (eb && eb->Width() == bm->Width() && eb->Height() == bm->Height())
            job.elements.push_back({KindOf(e->Kind()), eb});
    }
}

class BuiltInRenderer : public Renderer {
public:
    BuiltInRenderer() : BuiltInRenderer(SCANLINE_RENDERER_CLASS_ID, L"Default Scanline Renderer") {}
    BuiltInRenderer(Class_ID id, std::wstring name) : Renderer(id, std::move(name)) {
        AddProperty(L"antiAliasing", true);
        AddProperty(L"filterMaps", true);
        AddProperty(L"shadows", true);
        AddProperty(L"mapping", true);
        AddProperty(L"autoReflect", true);
        AddProperty(L"globalSamplerEnabled", false);
    }
    std::unique_ptr<Renderer> Clone() const override { return std::make_unique<BuiltInRenderer>(*this); }

    int Render(TimeValue t, Bitmap* bm) override {
        if (!bm) return 0;
        // Built at the first render and shared by the later ones, which only read it.
        static const hostrender::Scene scene = hostrender::BuiltInScene();
        Interface* ip = GetCOREInterface();
        hostrender::RenderJob job;
        job.target = bm;
        // Whole frames by integer division: with 160 ticks a frame, time 800 is frame 5, and so is
        // 900.
        job.frame = t / GetTicksPerFrame();
        const RendererProperty* aa = GetProperty(L"antiAliasing");
        job.samples = aa && std::get<bool>(*aa) ? 2 : 1;
        job.bucketDelayMs = g_bucketDelayMs.load();
        int type = ip->GetRenderType();
        // Baking leaves here, before the region, the log and the observer come into play, so it
        // writes no log lines.
        if (type == RENDTYPE_BAKE_SEL || type == RENDTYPE_BAKE_SEL_CROP) return Bake(ip, scene, bm);
        // G-buffer channels, and the elements below, go only with the host's own last image. A
        // render into a script's bitmap carries neither.
        if (bm == ip->GetLastRenderedImage()) job.gbufferChannels = kGBufferChannels;
        if (type == RENDTYPE_REGION || type == RENDTYPE_REGIONCROP) {
            Box2 r = ip->GetActiveViewExp().GetRegionRect();
            // Cuts the region to the image: on a bitmap 640 wide, a region from -20 to 700 becomes
            // 0 to 640.
            int x0 = std::clamp(r.left, 0, bm->Width()), y0 = std::clamp(r.top, 0, bm->Height());
            int x1 = std::clamp(r.right, 0, bm->Width()), y1 = std::clamp(r.bottom, 0, bm->Height());
            // A region with nothing left after the cut is ignored, and the whole image renders.
            if (x1 > x0 && y1 > y0) {
                job.useRegion = true;
                job.region = {x0, y0, x1, y1};
            }
        }
        if (bm == ip->GetLastRenderedImage()) AddElements(ip, bm, job);
        PrepareJob(job);
        // Counted from the finished job, so a region render reports its own bucket count as the
        // total.
        const int total = static_cast<int>(hostrender::BucketsFor(job).size());
        std::atomic<int> done{0};
        BucketObserver observer = Observer();
        BucketLog& log = Log();
        if (job.useRegion)
            log.Line("render %d %d region %d %d %d %d", bm->Width(), bm->Height(), job.region.x0, job.region.y0,
                     job.region.x1, job.region.y1);
        else
            log.Line("render %d %d", bm->Width(), bm->Height());
        // Runs on the rendering thread. The captured locals stay valid because RenderWhilePumping
        // returns only after the render has ended. The count is raised before it is passed, so the
        // first bucket reports 1.
        job.onBucket = [&](const hostrender::BucketRect& r) {
            log.Line("bucket %d %d %d %d", r.x0, r.y0, r.x1, r.y1);
            if (observer) observer(r, ++done, total);
        };
        const bool ok = RenderWhilePumping(scene, job);
        log.Line(ok ? "end" : "failed");
        return ok ? 1 : 0;
    }

protected:
    // Called after the job is filled in and before its buckets are counted; the base leaves the
    // job as it is.
    virtual void PrepareJob(hostrender::RenderJob& job) { (void)job; }
};

// Stands in for the third-party renderer: the same pictures, its own class and
// the output options the frame buffer reads. With its own output on it shows
// its image in a frame window of its own, so the host's stays closed.
class ThirdPartyRenderer : public BuiltInRenderer {
public:
    ThirdPartyRenderer() : BuiltInRenderer(THIRD_PARTY_RENDERER_CLASS_ID, kThirdPartyRendererName) {
        AddProperty(L"output_on", false);
        AddProperty(L"output_useram", false);
        AddProperty(L"output_force32bit_3dsmax_vfb", false);
    }
    std::unique_ptr<Renderer> Clone() const override { return std::make_unique<ThirdPartyRenderer>(*this); }
    // False only when output_on exists and is true; a missing property counts as off.
    bool UsesHostFrameWindow() const override {
        const RendererProperty* own = GetProperty(L"output_on");
        return !(own && std::get<bool>(*own));
    }

protected:
    // Before each bucket the render module asks its tracking callback.
    void PrepareJob(hostrender::RenderJob& job) override {
        if (!g_nextBucket) return;
        // Hands the module the bucket centres as x, y pairs: buckets 0 0 32 32 and 32 0 64 32
        // become 16, 16, 48, 16 with a count of 2, the number of buckets and not of integers.
        job.nextBucket = [](const std::vector<hostrender::BucketRect>& pending) {
            std::vector<int> centres;
            centres.reserve(pending.size() * 2);
            for (const auto& r : pending) {
                centres.push_back((r.x0 + r.x1) / 2);
                centres.push_back((r.y0 + r.y1) / 2);
            }
            return g_nextBucket(centres.data(), static_cast<int>(pending.size()));
        };
    }
};

}  // namespace

// The class is registered whether or not a module was loaded.
void InstallThirdPartyRenderer(const std::string& moduleFolder) {
    LoadRenderModule(moduleFolder);
    GetCOREInterface()->RegisterRendererClass(THIRD_PARTY_RENDERER_CLASS_ID, kThirdPartyRendererName,
                                              [] { return std::make_unique<ThirdPartyRenderer>(); });
}

void SetBucketObserver(BucketObserver observer) { Observer() = std::move(observer); }

void SetBucketDelay(int ms) { g_bucketDelayMs = std::max(ms, 0); }
int BucketDelay() { return g_bucketDelayMs.load(); }

// Takes the log's mutex, so no worker is in the middle of a line when the file is swapped.
bool SetBucketLog(const std::string& path) {
    BucketLog& log = Log();
    std::lock_guard lock(log.mutex);
    if (log.file) std::fclose(log.file);
    // The old file is closed by now, so a path that cannot be opened leaves the log off.
    log.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    return path.empty() || log.file;
}

// Creates nodes only for names the host does not have yet, so a repeated call adds no duplicates.
// Bake relies on these names to find its object.
void InstallBuiltInRenderer() {
    Interface* ip = GetCOREInterface();
    // The scene's objects as nodes, so that they can be selected and baked.
    for (const auto& o : hostrender::BuiltInScene().objects)
        if (!ip->GetINodeByName(o.name.c_str())) ip->CreateNode(o.name);
    ip->RegisterRendererClass(SCANLINE_RENDERER_CLASS_ID, L"Default Scanline Renderer",
                              [] { return std::make_unique<BuiltInRenderer>(); });
    ip->AssignCurRenderer(std::make_unique<BuiltInRenderer>());
}

}  // namespace hostapp
