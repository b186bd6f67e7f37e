// The display pipeline: showing a record, the pixel probe, curve tables.
#pragma once

#include <cstdint>

#include "engine/api/types.h"

// Shows record `id` in the caller's 32-bit image: `dest` addresses pixel
// (updateRect.left, updateRect.top) of an image of the record's size whose rows
// are `stride` bytes apart. Returns the elapsed milliseconds, or -1 (unknown
// record, record that cannot be restored, no bitmap, no working buffer, or an
// effect that failed).
KELDRA_API int ProcessBitmap(int id, uint8_t* dest, int stride, float gamma, float* cm, int LutID,
                             float LutWeight, float vignetteIntensity, float vignetteOffsetX,
                             float vignetteOffsetY, float vignetteFalloff, float caIntensity,
                             float blurSharpen, float bloomWeight, float bloomSize, float bloomThresh,
                             float bloomSaturation, float fireflyThresh, float noiseThresh,
                             Keldra2::DoFSettings dofSettings, Keldra2::GlareSettings glareSettings,
                             float tonemappingHightlights, float tonemappingShadows, int iccTransformId,
                             float iccWeight, float sCurveContrast, Keldra2::Rect updateRect, int flags,
                             KeldraProgressCallback progress);
// The pixel probe: (r, g, b, a) the raw pixel, (tr, tg, tb, ta) the same pixel
// after the colour pipeline. Tonemapping weights come shadows first; origGamma
// has no effect. On failure the outputs are left as they are.
KELDRA_API void GetCCPixelInfo(int id, int x, int y, float& r, float& g, float& b, float& a, float& tr,
                               float& tg, float& tb, float& ta, float gamma, float origGamma, float* cm,
                               int LutID, float LutWeight, float vignetteIntensity, float vignetteOffsetX,
                               float vignetteOffsetY, float vignetteFalloff, float caIntensity,
                               float tonemappingShadows, float tonemappingHightlights, int iccTransformId,
                               float iccWeight, float sCurveContrast, int flags);
// The clamp colour of the result writers.
KELDRA_API void SetClampedColor(uint8_t r, uint8_t g, uint8_t b);
// Curve tables: type 0 master, 1 red, 2 green, 3 blue (10001 floats); other types are ignored.
KELDRA_API void Set_RGB_LUT(int type, float* lut);
// Rebuilds the combined tables the curves stage reads.
KELDRA_API void CombineLUTs();
