// Two small 3 x 3 filters of the effects stage, in place on a float RGBA
// buffer, all four channels alike. Both read a copy of the buffer and write only
// interior pixels (the border rows and columns keep their values).
#pragma once

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// Replaces isolated bright pixels by the mean of their darker neighbours: a
// neighbour counts when n / c < threshold in at least one channel; two counting
// direct neighbours on one line (a thin line) keep the pixel; at least five of
// the eight must count. Rows in parallel.
void RemoveFireflies(RGBABuffer& buffer, float threshold);
// out = max(0, c (1 + a) - a/4 (l + r + u + d)). One thread.
void Sharpen(RGBABuffer& buffer, float amount);

}  // namespace Keldra2
