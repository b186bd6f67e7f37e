/*
 * Fills the holes of an image from its valid surroundings at several scales. The source is copied
 * into a level 0 with power-of-two sides and its edges are extended; then averages run down to the
 * coarsest level and interpolated values run back up, level by level. The order matters: each pull
 * reads a coarse level whose own holes have already been filled from the level above it. The
 * caller owns the pyramid, which is scratch memory reused between calls, so one pyramid cannot
 * serve two fills at once.
 */
#include "engine/processing/image_pyramid.h"

#include <algorithm>
#include <cstring>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

constexpr float kValidAlpha = 0.9f;
// Levels with fewer rows than this run on the calling thread.
constexpr int kParallelRows = 128;

// Doubles from 1, so 5 becomes 8 and anything up to 1 gives 1. The stop at 2^30 keeps the shift
// from overflowing.
int32_t PowerOfTwoAtLeast(int32_t v) {
    int32_t p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

template <typename Fn>
void RowsMaybeParallel(int rows, bool parallel, Fn&& fn) {
    ParallelRows(0, rows, fn, {.threads = parallel ? 0 : 1});
}

}  // namespace

void ImagePyramid::Clear() {
    levels.clear();
    width = height = 0;
}

void ImagePyramid::Resize(int32_t w, int32_t h) {
    const int32_t p = PowerOfTwoAtLeast(w), q = PowerOfTwoAtLeast(h);
    if (p == width && q == height) return;
    Clear();
    // Halving ends once either side has reached 1: an 8 x 2 image gets the levels 8 x 2 and 4 x 1.
    for (int32_t lw = p, lh = q; lw >= 1 && lh >= 1; lw /= 2, lh /= 2)
        levels.push_back(std::make_unique<RGBABuffer>(lw, lh));
    // Set last, so that if an allocation throws the size still reads 0 and the next call rebuilds
    // the levels.
    width = p;
    height = q;
}

void PushLevel(const RGBABuffer& fine, RGBABuffer& coarse) {
    RowsMaybeParallel(coarse.height, coarse.height >= kParallelRows, [&](int y) {
        const RGBAPixel* r0 = fine.Row(2 * y);
        const RGBAPixel* r1 = fine.Row(2 * y + 1);
        RGBAPixel* out = coarse.Row(y);
        for (int x = 0; x < coarse.width; ++x) {
            const RGBAPixel* four[4] = {&r0[2 * x], &r0[2 * x + 1], &r1[2 * x], &r1[2 * x + 1]};
            Vec4 sum = Vec4::Zero();
            int n = 0;
            for (const RGBAPixel* p : four)
                if (p->a >= kValidAlpha) {
                    sum += LoadPixel(*p);
                    ++n;
                }
            // Divides by the number of valid pixels, not by 4: two valid reds of 0.2 and 0.6 give
            // 0.4. Without any, alpha 0 marks the result as a hole for the next level.
            StorePixel(out[x], n ? sum / Vec4(static_cast<float>(n)) : Vec4::Zero());
        }
    });
}

void PullLevel(const RGBABuffer& coarse, RGBABuffer& fine) {
    const Vec4 w9(9.0f / 16), w3(3.0f / 16), w1(1.0f / 16);
    // Each coarse row writes just its own two fine rows, so rows can run in parallel. The
    // threshold counts fine rows, hence the doubling.
    RowsMaybeParallel(coarse.height, coarse.height * 2 >= kParallelRows, [&](int y) {
        const int up = std::max(y - 1, 0), down = std::min(y + 1, coarse.height - 1);
        const RGBAPixel* c = coarse.Row(y);
        const RGBAPixel* cu = coarse.Row(up);
        const RGBAPixel* cd = coarse.Row(down);
        RGBAPixel* f0 = fine.Row(2 * y);
        RGBAPixel* f1 = fine.Row(2 * y + 1);
        for (int x = 0; x < coarse.width; ++x) {
            const int left = std::max(x - 1, 0), right = std::min(x + 1, coarse.width - 1);
            const Vec4 cc = LoadPixel(c[x]);
            // Side and vrow point towards the quadrant the fine pixel lies in. Its centre is a
            // quarter of a coarse pixel off, which gives 3/4 and 1/4 per axis and 3/4 * 3/4 = 9/16
            // for the parent. At the border the clamped neighbour is the parent itself, so the
            // weights still add up to 1.
            const auto fill = [&](RGBAPixel& p, int side, const RGBAPixel* vrow) {
                if (p.a >= kValidAlpha) return;
                StorePixel(p, w9 * cc + w3 * LoadPixel(c[side]) + w3 * LoadPixel(vrow[x]) +
                                  w1 * LoadPixel(vrow[side]));
            };
            fill(f0[2 * x], left, cu);
            fill(f0[2 * x + 1], right, cu);
            fill(f1[2 * x], left, cd);
            fill(f1[2 * x + 1], right, cd);
        }
    });
}

void PushPullFill(ImagePyramid& pyramid, const RGBABuffer& source, RGBABuffer& target) {
    const int w = source.width, h = source.height;
    if (w <= 0 || h <= 0) return;
    pyramid.Resize(w, h);
    RGBABuffer& l0 = *pyramid.levels[0];
    CopyRegion(l0, source, w, h);
    // The padding must be written because level storage starts uninitialised and the push reads
    // all of it. A 5 x 3 image in an 8 x 4 level gets columns 5 to 7 here and row 3 below.
    ParallelRows(0, h, [&](int y) {
        RGBAPixel* row = l0.Row(y);
        for (int x = w; x < l0.width; ++x) row[x] = row[w - 1];
    });
    // Runs after the columns are extended, since it copies the full padded width of the last image
    // row.
    ParallelRows(h, l0.height, [&](int y) {
        std::memcpy(static_cast<void*>(l0.Row(y)), l0.Row(h - 1),
                    sizeof(RGBAPixel) * static_cast<size_t>(l0.width));
    });
    const size_t n = pyramid.levels.size();
    for (size_t k = 1; k < n; ++k) PushLevel(*pyramid.levels[k - 1], *pyramid.levels[k]);
    for (size_t k = n - 1; k >= 1; --k) PullLevel(*pyramid.levels[k], *pyramid.levels[k - 1]);
    CopyRegion(target, l0, w, h);
}

}  // namespace Keldra2
