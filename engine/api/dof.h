// Depth of field.
#pragma once

#include <cstdint>

#include "engine/api/types.h"

// Builds the aperture (sides held to 3 ... 12, roundness and border to 0 ... 1;
// an angle, roundness or border that is not a number reads as 0, 0.2, 0) and
// installs it; its 64 x 64 preview goes to `previewData` (3 bytes a pixel, rows
// `previewStride` bytes apart) unless that is null. A failure keeps the old one.
KELDRA_API void CreateDoFAperture(int sides, float angle, float roundness, float border, uint8_t* previewData,
                                  int previewStride);
// Installs the depth source built from record `zImageId` (depth in red, 0 where
// its alpha is 0) and record `rgbImageId` (opacity in alpha), normalised to
// 0 near ... 1 far (`invert`: white is near); either id 0 removes it. A failure
// is logged and keeps the installed source.
KELDRA_API void SetDoFZSource(int zImageId, int rgbImageId, bool invert);
// The installed depth at column x, row y; 0.5 without a source or outside it.
KELDRA_API float GetDepthAtPoint(int x, int y);
