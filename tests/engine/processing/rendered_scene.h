// A render of the host's built-in scene with its Z-depth element, taken into
// records the way the frame buffer takes a render: the main image as a live
// record (InitLiveBuffer), the Z-depth element as a copy (GetRenderElement).
#pragma once

#include <filesystem>
#include <string>

#include "engine/exports.h"
#include "platform/app/renderer/renderer.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/render.h"

namespace keldra_test {

class RenderedScene {
public:
    // Records `colorId` and `depthId`; cache files go to `folder`.
    RenderedScene(int w, int h, int colorId, int depthId, const std::filesystem::path& folder)
        : colorId_(colorId), depthId_(depthId) {
        Interface* ip = GetCOREInterface();
        ip->SetRendWidth(w);
        ip->SetRendHeight(h);
        ip->SetHasRenderElementMgr(true);
        IRenderElementMgr* mgr = ip->GetCurRenderElementMgr();
        mgr->RemoveAllRenderElements();
        mgr->AddRenderElement(new IRenderElement(L"Z_Depth", true, L"Z_Depth"));
        ok_ = ip->QuickRender() == 1;  // the output bitmaps at the render size
        hostrender::RenderJob job;
        job.target = ip->GetLastRenderedImage();
        job.elements = {{hostrender::kZDepthElement, mgr->GetRenderElement(0)->GetBitmap()}};
        ok_ = ok_ && hostrender::RenderScene(scene_, job);
        float aspect = 1;
        int rw = 0, rh = 0;
        InitLiveBuffer(colorId_, (folder / "dof_color.quon").string().c_str(), rw, rh, aspect);
        char name[32] = {};
        ok_ = ok_ && rw == w && rh == h &&
              GetRenderElement(0, depthId_, (folder / "dof_z.quon").string().c_str(), name, true) == 1;
        mgr->RemoveAllRenderElements();
        ip->SetHasRenderElementMgr(false);
    }
    ~RenderedScene() {
        KeldraDeleteImage(colorId_);
        KeldraDeleteImage(depthId_);
    }
    bool ok() const { return ok_; }
    const hostrender::Scene& scene() const { return scene_; }
    // The screen position of the nearest sphere's centre and its radius in pixels.
    void NearestSphere(int w, int h, float& px, float& py, float& radius) const {
        const hostrender::SceneObject* nearest = nullptr;
        float best = 1e30f;
        const hostrender::Vec eye = scene_.camera.eye;
        for (const auto& o : scene_.objects) {
            if (o.kind != hostrender::SceneObject::kSphere) continue;
            const float dx = o.center.x - eye.x, dy = o.center.y - eye.y, dz = o.center.z - eye.z;
            const float d = dx * dx + dy * dy + dz * dz;
            if (d < best) {
                best = d;
                nearest = &o;
            }
        }
        float ex = 0, ey = 0;
        hostrender::ProjectPoint(scene_, nearest->center, w, h, px, py);
        hostrender::Vec top = nearest->center;
        top.y += nearest->radius;
        hostrender::ProjectPoint(scene_, top, w, h, ex, ey);
        radius = std::abs(py - ey);
    }

private:
    hostrender::Scene scene_ = hostrender::BuiltInScene();
    int colorId_, depthId_;
    bool ok_ = false;
};

}  // namespace keldra_test
