/*
 * Isolates the bright pixels in a working copy, blurs them at several widths and sums the results
 * into the image, with ApplyBloom driving the other functions. BloomLevels runs first, and an
 * empty list leaves the image untouched. The bright pass runs once, before any level is added, and
 * each level is blurred from it afresh because the blur overwrites its buffer.
 */
#include "engine/processing/bloom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/blur.h"
#include "engine/processing/glare.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

// Kept when at least `floor` (not a number is not); +Inf becomes the cap.
inline float Keep(float v, float floor) {
    if (!(v >= floor)) return 0.0f;
    // Infinity has to go before the luminance is taken, where r - l would be infinity minus
    // infinity, a NaN.
    return v == std::numeric_limits<float>::infinity() ? kBrightnessCap : v;
}

}  // namespace

std::vector<BloomLevel> BloomLevels(int32_t w, int32_t h, float size, float weight) {
    std::vector<BloomLevel> levels;
    float f = size;
    int n = 0;
    while (n < 3 && BoxHalfWidth(w, h, f) >= 1) {
        f *= 0.5f;
        ++n;
    }
    // Starts one halving below the last size that passed. If 8, 4 and 2 pass, f stands at 1 and
    // the levels use 2, 4 and 8 with weight, weight / 2 and weight / 3.
    for (int i = 1; i <= n; ++i) {
        f *= 2.0f;
        levels.push_back({2 * BoxHalfWidth(w, h, f) + 1, weight / static_cast<float>(i)});
    }
    return levels;
}

void BloomBrightPass(RGBAPixel* row, int32_t count, float threshold, float saturation) {
    for (int32_t x = 0; x < count; ++x) {
        RGBAPixel& p = row[x];
        const float r = Keep(p.r, threshold), g = Keep(p.g, threshold), b = Keep(p.b, threshold);
        const float a = Keep(p.a, 0.0f);
        // The factors add up to 1, so a grey pixel's l is its own value and saturation leaves it
        // alone.
        const float l = std::sqrt(0.299f * r * r + 0.587f * g * g + 0.114f * b * b);
        // Saturation above 1 can push a weak channel below zero: l = 1, g = 0 and saturation 2
        // give -1, held to 0.
        p.r = std::max(l + (r - l) * saturation, 0.0f);
        p.g = std::max(l + (g - l) * saturation, 0.0f);
        p.b = std::max(l + (b - l) * saturation, 0.0f);
        p.a = std::max(a, 0.0f);
        ClampPixelBrightness(&p, 1);
    }
}

void AccumulateBloomLevel(RGBAPixel* row, const RGBAPixel* level, int32_t count, float k) {
    const Vec4 kv(k), cap = Vec4::Set(1e16f, 1e16f, 1e16f, 1.0f);
    for (int32_t x = 0; x < count; ++x) {
        const Vec4 v = LoadPixel(row[x]) + LoadPixel(level[x]) * kv;
        StorePixel(row[x], Min(v, cap));
    }
}

void ApplyBloom(const BloomParams& params, RGBABuffer& image) {
    const int32_t w = image.width, h = image.height;
    const std::vector<BloomLevel> levels = BloomLevels(w, h, params.size, params.weight);
    if (levels.empty()) return;
    RGBABuffer bright(image);
    const bool pass = params.threshold > 0.0f || std::fabs(params.saturation - 1.0f) > 0.00001f;
    ParallelRows(0, h, [&](int y) {
        if (pass)
            BloomBrightPass(bright.Row(y), w, params.threshold, params.saturation);
        else
            ClampPixelBrightness(bright.Row(y), w);
    });
    RGBABuffer level(w, h);
    for (const BloomLevel& l : levels) {
        CopyRegion(level, bright, w, h);
        BlurParams blur;
        blur.boxSize = l.boxSize;
        BoxBlurRows(blur, level);
        BoxBlurColumns(blur, level);
        ParallelRows(0, h, [&](int y) { AccumulateBloomLevel(image.Row(y), level.Row(y), w, l.weight); });
    }
}

}  // namespace Keldra2
