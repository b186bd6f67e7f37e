// The display call: one image record through the working buffer, the effects
// stage, the colour pipeline and a result writer into the caller's 32-bit
// image; and the pixel probe beside it. The exports themselves are declared in
// engine/exports.h; this is what other processing calls (saving, PSD layers)
// share with them. Callers hold ProcessingMutex().
#pragma once

#include <cstdint>

#include "engine/processing/pipeline_state.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

struct ImageRecord;

// The process-wide working buffer, or null before the first display call and
// after an allocation failure.
RGBABuffer* WorkingBuffer();

// Sizes the working buffer for the record's bitmap (reusing it when stride and
// height match) and fills it from the bitmap unless PRC_SKIPPOPULATE finds it
// already holding this record's complete pixels. `rect` may be narrowed to the
// changed rows (PRC_REDUCERECT). Leaves no working buffer when it cannot be
// allocated ("Buffer allocation failed!" in the log).
void PrepareWorkingBuffer(const ImageRecord& record, Rect& rect, int32_t flags);

// The colour parameters the display call and the probe take alike, as their
// exports pass them.
struct DisplayParams {
    float gamma = 1.0f;         // 1.0: no gamma stage
    const float* cm = nullptr;  // the seven matrix coefficients, or no matrix stage
    int32_t lutId = 0;          // 0: no user 3D LUT
    float lutWeight = 1.0f;
    float vignetteIntensity = 0, vignetteOffsetX = 0, vignetteOffsetY = 0, vignetteFalloff = 0;
    float caIntensity = 0;
    float tonemapHighlights = 0, tonemapShadows = 0;
    int32_t iccTransformId = 0;  // 0: none
    float iccWeight = 1.0f;
    float sCurveContrast = 0;
    int32_t flags = 0;  // ImageFlags
};

// Sets every group of PipelineState the parameters carry, for an image of the
// record's size, builds the tables the switched-on stages read, and returns the
// stage switches. The chromatic aberration's neighbours are left to the caller
// (SampleChromaticAberrationFrom, once the buffer to sample is ready).
StageSwitches SetDisplayParams(const DisplayParams& d, const ImageRecord& record);
// Makes `buffer` the chromatic aberration's source and sets the stage up for it.
void SampleChromaticAberrationFrom(const RGBABuffer& buffer);

// Runs every row of `workRect` through the pipeline (switches `sw`, set up by
// SetDisplayParams) and the flags' writer into `dest`, which addresses pixel
// (updateRect.left, updateRect.top).
void ProcessRows(const ImageRecord& record, uint8_t* dest, int32_t stride, const StageSwitches& sw,
                 int32_t flags, Rect workRect, const Rect& updateRect);

// Stage switches of the display for these flags and gamma (after set-up).
StageSwitches DisplaySwitches(float gamma, bool lutOn, int32_t flags);

}  // namespace Keldra2
