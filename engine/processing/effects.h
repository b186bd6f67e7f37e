// The effects stage: the neighbourhood effects that run on the float RGBA
// buffer before the colour pipeline, in a fixed order, in place:
//   1 firefly removal   2 depth of field   3 noise reduction
//   4 blur or sharpen   5 glare            6 bloom
// Every step clears the buffer's `filled` flag before it changes pixels, so a
// buffer that an effect touched (even one that failed half way) is never taken
// for the record's own pixels.
#pragma once

#include <cstdint>

#include "engine/store/image_pixel_buffer.h"
#include "engine/store/image_save_settings.h"

namespace Keldra2 {

// The stage number passed to the progress callback.
enum ProcessingPhase : int32_t { DoF = 0, Denoise = 1, Glare = 2 };

// (stage, fraction 0 ... 1); may be null.
typedef void (*ProcessingProgressCallback)(int stage, float fraction);

void ApplyEffects(RGBABuffer& buffer, float blurSharpen, float bloomWeight, float bloomSize,
                  float bloomThresh, float bloomSaturation, float fireflyThresh, float noiseThresh,
                  const DoFSettings& dofSettings, const GlareSettings& glareSettings,
                  ProcessingProgressCallback progress);

}  // namespace Keldra2
