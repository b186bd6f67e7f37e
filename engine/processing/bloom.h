// Bloom: bright parts of the image bleed light into their surroundings. A
// bright pass of the image (threshold, saturation, brightness cap) is blurred
// with up to three triple box blurs of doubling size, and each blurred level
// is added back with a weight that falls with its number.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/processing/effects.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

struct BloomLevel {
    int32_t boxSize;
    float weight;
};
// The levels for a w x h image, smallest blur first: the size is halved (up to
// three times) while its box is at least 3 pixels wide; level i gets weight / i.
std::vector<BloomLevel> BloomLevels(int32_t w, int32_t h, float size, float weight);

// R, G, B kept where >= threshold, alpha where >= 0 (not a number gives 0,
// +Inf the cap); then saturation about the luminance, and the 1000 cap.
void BloomBrightPass(RGBAPixel* row, int32_t count, float threshold, float saturation);
// row += level x k, held to 1e16 in R, G, B and 1 in alpha.
void AccumulateBloomLevel(RGBAPixel* row, const RGBAPixel* level, int32_t count, float k);

void ApplyBloom(const BloomParams& params, RGBABuffer& image);

}  // namespace Keldra2
