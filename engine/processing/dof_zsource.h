// The depth source of the layered depth of field: a plane of normalised depths
// (0 near, 1 far) built from a depth record (depth in red, 0 where alpha is 0)
// and the colour record whose alpha says which pixels are opaque.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

struct ImageRecord;

struct DoFZSource {
    uint8_t invert = 0;  // 1: white is near
    std::unique_ptr<PlaneBuffer> plane;
    int32_t width = 0;
    int32_t height = 0;
};

// Normalises the depth record's red channel to 0 ... 1 over its finite depths
// (+infinity reads as 1, -infinity and not-a-number as 0); opaque colour pixels
// never get the exact depth 0. Records not loaded are reloaded for the build
// and unloaded again afterwards. Raises what the reload or an allocation raises.
std::unique_ptr<DoFZSource> BuildDoFZSource(ImageRecord& depth, ImageRecord& color, bool invert);

}  // namespace Keldra2
