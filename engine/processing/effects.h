// The effects stage: the neighbourhood effects that run on the float RGBA
// buffer before the colour pipeline, in a fixed order, in place:
//   1 firefly removal   2 depth of field   3 noise reduction
//   4 blur or sharpen   5 glare            6 bloom
// Every step clears the buffer's `filled` flag before it changes pixels, so a
// buffer that an effect touched (even one that failed half way) is never taken
// for the record's own pixels.
#pragma once

#include <cstdint>

#include "engine/api/types.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// The stage number passed to the progress callback (scoped by a struct, so
// that the names stay free for the effects themselves).
struct ProcessingPhase {
    enum : int32_t { DoF = 0, Denoise = 1, Glare = 2 };
};

// The bloom step's settings block.
struct BloomParams {
    uint8_t enabled = 1;
    float weight = 0;
    float size = 0;
    float threshold = 0;
    float saturation = 0;
};

// Largest half width of the effects stage's box blur: far beyond any image
// (sides are at most 65535), small enough that box sizes and scratch rows
// stay in range for any amount.
constexpr int32_t kMaxBoxHalf = 1 << 17;
// The box half width m for blurSharpen v > 0 on a width x height buffer:
// trunc((width + height) / 50 * v), held to kMaxBoxHalf.
int32_t BoxHalfWidth(int32_t width, int32_t height, float v);

void ApplyEffects(RGBABuffer& buffer, float blurSharpen, float bloomWeight, float bloomSize,
                  float bloomThresh, float bloomSaturation, float fireflyThresh, float noiseThresh,
                  const DoFSettings& dofSettings, const GlareSettings& glareSettings,
                  KeldraProgressCallback progress);

}  // namespace Keldra2
