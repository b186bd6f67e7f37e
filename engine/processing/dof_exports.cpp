// The depth-of-field exports: the aperture, the depth source and the probe.
#include <cmath>
#include <mutex>

#include "engine/exports.h"
#include "engine/store/export_guard.h"
#include "engine/processing/dof_renderer.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"

using namespace Keldra2;

namespace {

// A value that is not a finite number reads as `fallback`; others are held to [lo, hi].
float ClampOr(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

KELDRA_API void CreateDoFAperture(int sides, float angle, float roundness, float border, uint8_t* previewData,
                                  int previewStride) {
    ExportGuard("CreateDoFAperture", [&] {
        sides = sides < 3 ? 3 : (sides > 12 ? 12 : sides);
        if (!std::isfinite(angle)) angle = 0.0f;
        roundness = ClampOr(roundness, 0.0f, 1.0f, 0.2f);
        border = ClampOr(border, 0.0f, 1.0f, 0.0f);
        // Built before the old one goes, so that a failure keeps the old aperture.
        auto aperture = std::make_unique<DoFAperture>(sides, angle, roundness, border);
        if (previewData) aperture->WritePreview(previewData, previewStride);
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        DoFRenderer::Instance().SetAperture(std::move(aperture));
    });
}

KELDRA_API void SetDoFZSource(int zImageId, int rgbImageId, bool invert) {
    ExportGuard("SetDoFZSource", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        DoFRenderer& renderer = DoFRenderer::Instance();
        if (zImageId == 0 || rgbImageId == 0) {
            renderer.SetZSource(nullptr);
            return;
        }
        ImageRecord* z = FindRecord(zImageId);
        if (!z) {
            LogFormat(L"SetDoFZSource Failed to find image with ID: %i", zImageId);
            throw DoFError(kDoFNoDepthRecord);
        }
        ImageRecord* c = FindRecord(rgbImageId);
        if (!c) {
            LogFormat(L"SetDoFZSource Failed to find image with ID: %i", rgbImageId);
            throw DoFError(kDoFNoColorRecord);
        }
        std::unique_ptr<DoFZSource> source;
        try {
            source = BuildDoFZSource(*z, *c, invert);
        } catch (const std::exception& e) {
            // The cause is logged; the export reports the depth source's failure.
            LogExportFailure("SetDoFZSource", e.what());
            throw DoFError(kDoFDepthSourceFailed);
        }
        renderer.SetZSource(std::move(source));
    });
}

KELDRA_API float GetDepthAtPoint(int x, int y) {
    return ExportGuard("GetDepthAtPoint", 0.5f, [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        const DoFZSource* z = DoFRenderer::Instance().zSource.get();
        if (!z || x < 0 || y < 0 || x >= z->width || y >= z->height) return 0.5f;
        return z->plane->At(x, y);
    });
}
