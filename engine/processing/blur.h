// Blurs of float RGBA buffers, in place, all four channels alike (alpha too):
//   the triple box blur (BoxBlurRows then BoxBlurColumns): three running-sum box
//   filters of one odd width a direction, clamp to edge, divided once by n^3;
//   the Gaussian blur (GaussianBlur): two separable Gaussians of neighbouring
//   odd sizes blended by the fractional part of the amount, so the strength
//   changes continuously.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/vec4.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

struct BlurParams {
    uint8_t enabled = 1;  // set by every caller; neither blur reads it
    float amount = 0;     // the Gaussian's strength
    int32_t boxSize = 3;  // the box blur's width, odd and at least 3
};

void BoxBlurRows(const BlurParams& params, RGBABuffer& image);
void BoxBlurColumns(const BlurParams& params, RGBABuffer& image);

// One weight a lane, the same in all four lanes.
using GaussianWeightTable = std::vector<Vec4, AlignedAllocator<Vec4>>;
// n normalised weights (n odd, at least 1), computed in double precision.
void GaussianWeights(int n, GaussianWeightTable& out);
void GaussianBlurRows(RGBABuffer& image, const GaussianWeightTable& w);
void GaussianBlurColumns(RGBABuffer& image, const GaussianWeightTable& w);
// Every float of target's image columns moves towards other's by t.
void BlendBuffers(RGBABuffer& target, const RGBABuffer& other, float t);
void GaussianBlur(const BlurParams& params, RGBABuffer& image);

}  // namespace Keldra2
