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

// Runs every row of `workRect` through the pipeline and the flags' writer into
// `dest`, which addresses pixel (updateRect.left, updateRect.top).
void ProcessRows(const ImageRecord& record, uint8_t* dest, int32_t stride, float gamma, bool lutOn,
                 int32_t flags, Rect workRect, const Rect& updateRect);

// Stage switches of the display for these flags and gamma (after set-up).
StageSwitches DisplaySwitches(float gamma, bool lutOn, int32_t flags);

}  // namespace Keldra2
