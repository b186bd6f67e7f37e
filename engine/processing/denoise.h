// Noise reduction: a patch-similarity average restricted to a small window.
// Each noisy pixel moves towards the mean of the nearby pixels whose 21-pixel
// patches (5 x 5 without corners) look like its own; a detail map of peaks and
// dips decides which pixels are treated and how strongly. Rows run in
// parallel; progress is stage 1. Two builds of the per-row filter, the SSE4.1
// one chosen when the processor has it.
#pragma once

#include "engine/processing/effects.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

enum class DenoiseBuild { Plain, Sse41 };

// The build this processor runs.
DenoiseBuild BestDenoiseBuild();

// The smoothed detail map of a buffer (width x height, one float a pixel).
PlaneBuffer DenoiseDetailMap(const RGBABuffer& buffer);

// In place; reports (1, 0.0), then after every 10th finished row, then (1, 1.0).
void Denoise(RGBABuffer& buffer, float strength, KeldraProgressCallback progress);
void Denoise(RGBABuffer& buffer, float strength, KeldraProgressCallback progress, DenoiseBuild build);

}  // namespace Keldra2
