#include "platform/app/builtin_renderer.h"

#include <algorithm>
#include <memory>

#include "platform/app/renderer/renderer.h"
#include "platform/app/renderer/scene.h"
#include "platform/sdk/core_interface.h"

namespace hostapp {
namespace {

hostrender::ElementKind KindOf(const std::wstring& kind) {
    if (kind == L"Diffuse") return hostrender::kDiffuseElement;
    if (kind == L"Specular") return hostrender::kSpecularElement;
    if (kind == L"Self_Illumination") return hostrender::kEmissionElement;
    return hostrender::kCompleteElement;
}

void AddElements(Interface* ip, Bitmap* bm, hostrender::RenderJob& job) {
    IRenderElementMgr* mgr = ip->GetCurRenderElementMgr();
    if (!mgr || !mgr->GetElementsActive()) return;
    for (int i = 0; i < mgr->NumRenderElements(); ++i) {
        IRenderElement* e = mgr->GetRenderElement(i);
        Bitmap* eb = e->IsEnabled() ? e->GetBitmap() : nullptr;
        if (eb && eb->Width() == bm->Width() && eb->Height() == bm->Height()) job.elements.push_back({KindOf(e->Kind()), eb});
    }
}

class BuiltInRenderer : public Renderer {
public:
    BuiltInRenderer() : Renderer(SCANLINE_RENDERER_CLASS_ID, L"Default Scanline Renderer") {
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
        static const hostrender::Scene scene = hostrender::BuiltInScene();
        Interface* ip = GetCOREInterface();
        hostrender::RenderJob job;
        job.target = bm;
        job.frame = t / GetTicksPerFrame();
        const RendererProperty* aa = GetProperty(L"antiAliasing");
        job.samples = aa && std::get<bool>(*aa) ? 2 : 1;
        int type = ip->GetRenderType();
        if (type == RENDTYPE_REGION || type == RENDTYPE_REGIONCROP) {
            Box2 r = ip->GetActiveViewExp().GetRegionRect();
            int x0 = std::clamp(r.left, 0, bm->Width()), y0 = std::clamp(r.top, 0, bm->Height());
            int x1 = std::clamp(r.right, 0, bm->Width()), y1 = std::clamp(r.bottom, 0, bm->Height());
            if (x1 > x0 && y1 > y0) {
                job.useRegion = true;
                job.region = {x0, y0, x1, y1};
            }
        }
        if (bm == ip->GetLastRenderedImage()) AddElements(ip, bm, job);
        return hostrender::RenderScene(scene, job) ? 1 : 0;
    }
};

}  // namespace

void InstallBuiltInRenderer() {
    Interface* ip = GetCOREInterface();
    ip->RegisterRendererClass(SCANLINE_RENDERER_CLASS_ID, L"Default Scanline Renderer",
                              [] { return std::make_unique<BuiltInRenderer>(); });
    ip->AssignCurRenderer(std::make_unique<BuiltInRenderer>());
}

}  // namespace hostapp
