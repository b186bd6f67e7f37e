// Glare: streaks, stars and halos around the bright parts of an image. A
// bright-passed copy of the image is convolved (by FFT) with a glare kernel, an
// image of a star or flare sized to the image, and composited back over it.
// The kernel is kept between calls in one process-wide holder as a pyramid of
// halved copies, so that any size reads at most two levels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/api/types.h"
#include "engine/processing/effects.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// Brightness cap of the bright copies of glare and bloom.
constexpr float kBrightnessCap = 1000.0f;

struct GlareKernel {
    int32_t width = 0, height = 0;  // of the source image
    // Level 0 a copy of the source; each further level halves the previous one,
    // down to 2 pixels on the shorter side.
    std::vector<RGBABuffer> levels;

    explicit GlareKernel(const RGBABuffer& source);
    // The height Resample gives for width k.
    int64_t ResampledHeight(int k) const;
    // A k-wide image of the kernel with its aspect ratio: blended from the two
    // pyramid levels around k, or upscaled from level 0.
    RGBABuffer Resample(int k) const;
};

struct GlareKernelHolder {
    std::unique_ptr<GlareKernel> kernel;
};
// Created empty on first use, never destroyed.
GlareKernelHolder& TheGlareKernelHolder();

// Divides R, G and B by the mean over R, G and B of the summed pixel values
// (each held to at most 1), then alpha = min(max(R, G, B), 1). Returns that
// mean; when it is not above 0, or the kernel holds a value that is not finite,
// the kernel is left unchanged and the result is not above 0.
double NormalizeGlareKernel(RGBABuffer& kernel);

// Per-row operations of the bright copies (both also make one bad pixel
// harmless: not a number and -Inf become 0, +Inf the cap).
// The cap alone: where max(R, G, B) > 1000, R, G and B are scaled to it.
void ClampPixelBrightness(RGBAPixel* row, int32_t count);
// Keeps pixels with R, G, B >= thresh and alpha >= 0 (others become 0), capped.
void GlareBrightPass(RGBAPixel* row, int32_t count, float thresh);
// The glare composited over `row`: k' = max(0, 1 - weight * glare alpha).
void CombineGlare(RGBAPixel* row, const RGBAPixel* glare, int32_t count, const GlareSettings& settings);

// The kernel width k = 2 trunc(min(w, h) / 25 x size) + 1 for a w x h image; 1
// means no glare; 0 a size too large to transform.
int GlareKernelWidth(int w, int h, float size);
// The transform size for an image w x h and a sized kernel kw x kh: both sides
// the next fast size of image + kernel - 1, made square when they are close.
void GlareTransformSize(int w, int h, int kw, int kh, int& W, int& H);

// The glare step of the effects stage, in place; progress as stage 2 from 0.0
// to 1.0 in tenths. Nothing happens (and nothing is reported) without a kernel
// or when the kernel size comes to 1 pixel.
void ApplyGlare(GlareKernelHolder& holder, RGBABuffer& image, const GlareSettings& settings,
                KeldraProgressCallback progress);

}  // namespace Keldra2
