// Chromatic aberration (stage 1 of the colour pipeline): each selected channel
// becomes the average of the pixel and a short trail of neighbours read from a
// source buffer: red trails to the right, green downwards, blue up and to the
// left. The trail's weights (1 for the pixel, 1 for samples 1 ... n-1, L for
// sample n) always add up to the divisor D = r + 1, near the edges too, so a
// constant image stays constant.
#pragma once

#include "engine/processing/vec4.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// Recomputes active, r, n, L and D from the stored intensity, channel flags
// and source (PipelineState).
void SetupChromaticAberration();
// Makes `buffer` the source of the neighbours (storage, stride, height, width).
void SetChromaticAberrationSource(const RGBABuffer* buffer);
// The stage on pixels x0 ... x0 + 3 of row y (x0 a multiple of 4). A trail of
// no samples (r not above 0.0001) leaves the pixels as they are.
void ApplyChromaticAberration(int x0, int y, Vec4& R, Vec4& G, Vec4& B);

}  // namespace Keldra2
