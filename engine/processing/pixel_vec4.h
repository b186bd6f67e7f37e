// An image pixel as one Vec4 (lanes R, G, B, A): the pixel type is four aligned
// floats, so a pixel loads and stores in one aligned move.
#pragma once

#include "engine/common/vec4.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

inline Vec4 LoadPixel(const RGBAPixel& p) { return Vec4::Load(&p.r); }
inline void StorePixel(RGBAPixel& p, Vec4 v) { v.Store(&p.r); }

}  // namespace Keldra2
