/*
 * Runs its steps one after another on the same buffer, so each works on the result of those before
 * it. Each has its own gate, and a step that is off leaves both the pixels and `filled` as they
 * were. One signed amount selects blurring when positive and sharpening when negative. The blur's
 * reach grows with the buffer's sides.
 */
#include "engine/processing/effects.h"

#include <cmath>

#include "engine/processing/bloom.h"
#include "engine/processing/blur.h"
#include "engine/processing/denoise.h"
#include "engine/processing/dof_renderer.h"
#include "engine/processing/filters.h"
#include "engine/processing/glare.h"

namespace Keldra2 {

// At 1920 x 1080 and v = 0.5, 3000 / 50 * 0.5 gives 30.
int32_t BoxHalfWidth(int32_t width, int32_t height, float v) {
    const double m = (static_cast<double>(width) + static_cast<double>(height)) / 50.0 * v;
    // The negated test sends not a number to the limit too.
    if (!(m < kMaxBoxHalf)) return kMaxBoxHalf;  // also infinity
    return m > 0 ? static_cast<int32_t>(m) : 0;
}

void ApplyEffects(RGBABuffer& buffer, float blurSharpen, float bloomWeight, float bloomSize,
                  float bloomThresh, float bloomSaturation, float fireflyThresh, float noiseThresh,
                  const DoFSettings& dofSettings, const GlareSettings& glareSettings,
                  KeldraProgressCallback progress) {
    if (fireflyThresh > 0.0f) {
        buffer.filled = false;
        RemoveFireflies(buffer, fireflyThresh);
    }
    if (dofSettings.enabled && dofSettings.amount != 0.0f) {  // not a number counts as not 0
        buffer.filled = false;
        ApplyDepthOfField(DoFRenderer::Instance(), buffer, dofSettings.amount, dofSettings.focalPoint,
                          dofSettings.compress, dofSettings.boostHighlights, dofSettings.highQuality,
                          progress);
    }
    if (noiseThresh > 0.0f) {
        buffer.filled = false;
        Denoise(buffer, noiseThresh, progress);
    }
    const float v = blurSharpen;
    if (v > 0.0f) {
        buffer.filled = false;
        const int32_t m = BoxHalfWidth(buffer.width, buffer.height, v);
        BlurParams params;
        params.enabled = 1;
        // A half width of 30 makes a box of 61; at 0 the box would be a single pixel and blur
        // nothing, so small amounts go to the Gaussian.
        if (m >= 1) {
            params.amount = v;
            params.boxSize = 2 * m + 1;
            BoxBlurRows(params, buffer);
            BoxBlurColumns(params, buffer);
        } else {
            params.amount = v * 2.5f;
            GaussianBlur(params, buffer);
        }
    } else if (v < 0.0f) {
        buffer.filled = false;
        Sharpen(buffer, -v);
    }
    if (glareSettings.enabled && glareSettings.weight > 0.0f && glareSettings.size > 0.0f) {
        buffer.filled = false;
        ApplyGlare(TheGlareKernelHolder(), buffer, glareSettings, progress);
    }
    // A negative weight passes this test, unlike the glare's.
    if (bloomWeight != 0.0f && bloomSize > 0.0f) {
        buffer.filled = false;
        BloomParams params;
        params.enabled = 1;
        params.weight = bloomWeight;
        params.size = bloomSize;
        params.threshold = bloomThresh;
        params.saturation = bloomSaturation;
        ApplyBloom(params, buffer);
    }
}

}  // namespace Keldra2
