// Push-pull hole filling on an image pyramid: pixels with alpha below 0.9 are
// holes; the valid pixels are averaged down to ever coarser levels (push), and
// the coarse levels are interpolated back up into the holes of the finer ones
// (pull). The pyramid is kept between calls while the rounded size stays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

class ImagePyramid {
public:
    int32_t width = 0;  // level 0, a power of two; 0 while empty
    int32_t height = 0;
    // Level k is (width >> k) x (height >> k), down to a side of 1; storage is
    // not initialised when made.
    std::vector<std::unique_ptr<RGBABuffer>> levels;

    // Rounds w and h up to powers of two and rebuilds the levels when that
    // differs from the current size.
    void Resize(int32_t w, int32_t h);
    void Clear();
};

// `target` (the size of `source`) receives `source` with its holes filled.
void PushPullFill(ImagePyramid& pyramid, const RGBABuffer& source, RGBABuffer& target);
// Each coarse pixel the mean of its valid fine pixels, or zero without any.
void PushLevel(const RGBABuffer& fine, RGBABuffer& coarse);
// Each hole of `fine` from the nearest four coarse pixels (9/16, 3/16, 3/16, 1/16).
void PullLevel(const RGBABuffer& coarse, RGBABuffer& fine);

}  // namespace Keldra2
