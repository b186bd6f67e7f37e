/*
 * Makes two passes over a copy of the depth record's pixels: a serial one finds the smallest and
 * largest finite depth, then a parallel one rescales each row in place. Within a row the depths
 * are rescaled and inverted first and only then checked against the colour record's alpha, so the
 * rule for opaque pixels holds for the final values. Both records must stay loaded until the
 * second pass ends.
 */
#include "engine/processing/dof_zsource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/common/parallel.h"
#include "engine/processing/loaded_for_build.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

namespace Keldra2 {

std::unique_ptr<DoFZSource> BuildDoFZSource(ImageRecord& depthRecord, ImageRecord& color, bool invert) {
    auto source = std::make_unique<DoFZSource>();
    source->invert = invert ? 1 : 0;
    LoadedForBuild zLoad(depthRecord);
    LoadedForBuild cLoad(color);
    source->plane = std::make_unique<PlaneBuffer>(depthRecord);
    PlaneBuffer& plane = *source->plane;
    source->width = plane.width;
    source->height = plane.height;
    const int w = plane.width, h = plane.height;

    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (int y = 0; y < h; ++y) {
        const float* row = plane.Row(y);
        for (int x = 0; x < w; ++x)
            if (std::isfinite(row[x])) {
                lo = std::min(lo, row[x]);
                hi = std::max(hi, row[x]);
            }
    }
    if (lo > hi) lo = hi = 0;  // no finite depth
    const float range = hi - lo;

    const Bitmap* colorBitmap = color.bitmap;
    ParallelRows(0, h, [&](int y) {
        float* row = plane.Row(y);
        for (int x = 0; x < w; ++x) {
            const float z = row[x];
            float v;
            if (std::isfinite(z)) {
                v = z - lo;
                // Equal depths give range 0 and stay at 0; with depths 2 to 10, a 4 becomes 0.25,
                // or 0.75 inverted.
                if (range != 0) v = v / range;
                v = std::clamp(v, 0.0f, 1.0f);
            } else {
                v = z > 0 ? 1.0f : 0.0f;  // +infinity is far; -infinity and not a number near
            }
            if (invert) v = std::clamp(1 - v, 0.0f, 1.0f);
            row[x] = v;
        }
        std::vector<BMM_Color_fl> colors(static_cast<size_t>(w));
        // A row that cannot be read counts as transparent, so its zero depths stay 0.
        if (!colorBitmap || !colorBitmap->Storage() || !colorBitmap->GetLinearPixels(0, y, w, colors.data()))
            std::fill(colors.begin(), colors.end(), BMM_Color_fl{0, 0, 0, 0});
        for (int x = 0; x < w; ++x)
            if (row[x] == 0.0f && colors[static_cast<size_t>(x)].a > 0.5f) row[x] = 0.00001f;
    });
    return source;
}

}  // namespace Keldra2
