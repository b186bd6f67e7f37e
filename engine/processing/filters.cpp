/*
 * Two in-place 3 x 3 passes over float pixels. Each first takes a full copy of the buffer, then
 * reads neighbours from the copy alone while it writes to the buffer, so a result never depends on
 * pixels already changed. Images under 3 pixels on a side have no interior and return before the
 * copy is made.
 */
#include "engine/processing/filters.h"

#include <cstring>
#include <memory>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

struct AlignedCopy {
    RGBAPixel* data;
    explicit AlignedCopy(const RGBABuffer& b) {
        // The row padding is copied too, so the copy shares the buffer's stride and p[-S] and p[S]
        // reach the pixels above and below.
        const uint64_t count = static_cast<uint64_t>(b.stride) * static_cast<uint64_t>(b.height);
        data = static_cast<RGBAPixel*>(AlignedAlloc(count * sizeof(RGBAPixel)));
        std::memcpy(static_cast<void*>(data), b.data, count * sizeof(RGBAPixel));
    }
    ~AlignedCopy() { AlignedFree(data); }
    AlignedCopy(const AlignedCopy&) = delete;
    AlignedCopy& operator=(const AlignedCopy&) = delete;
};

}  // namespace

void RemoveFireflies(RGBABuffer& buffer, float threshold) {
    const int w = buffer.width, h = buffer.height;
    if (w < 3 || h < 3) return;
    AlignedCopy copy(buffer);
    const ptrdiff_t S = buffer.stride;
    const Vec4 thr(threshold);
    ParallelRows(1, h - 1, [&](int y) {
        const RGBAPixel* row = copy.data + y * S;
        RGBAPixel* out = buffer.Row(y);
        for (int x = 1; x < w - 1; ++x) {
            const RGBAPixel* p = row + x;
            const Vec4 c = LoadPixel(*p);
            // The test is a ratio, so it follows the centre's brightness: at a threshold of 0.5 a
            // centre of 10 counts neighbours below 5. A centre channel of 0 gives infinity or not
            // a number for a non-negative neighbour, and neither counts.
            auto counts = [&](Vec4 n) { return MoveMask(CmpLt(n / c, thr)) != 0; };
            const Vec4 up = LoadPixel(p[-S]), left = LoadPixel(p[-1]), right = LoadPixel(p[1]),
                       down = LoadPixel(p[S]);
            const bool cu = counts(up), cl = counts(left), cr = counts(right), cd = counts(down);
            const int k4 = cu + cl + cr + cd;
            // More than an early exit: one direct neighbour with all four diagonals would make 5
            // and pass the later test.
            if (k4 < 2) continue;
            if (k4 == 2 && ((cl && cr) || (cu && cd))) continue;  // a thin line, not a dot
            const Vec4 ul = LoadPixel(p[-S - 1]), ur = LoadPixel(p[-S + 1]), dl = LoadPixel(p[S - 1]),
                       dr = LoadPixel(p[S + 1]);
            const bool cul = counts(ul), cur = counts(ur), cdl = counts(dl), cdr = counts(dr);
            const int k = k4 + cul + cur + cdl + cdr;
            if (k <= 4) continue;
            Vec4 sum = Vec4::Zero();
            if (cul) sum += ul;
            if (cu) sum += up;
            if (cur) sum += ur;
            if (cl) sum += left;
            if (cr) sum += right;
            if (cdl) sum += dl;
            if (cd) sum += down;
            if (cdr) sum += dr;
            StorePixel(out[x], sum / Vec4(static_cast<float>(k)));
        }
    });
}

void Sharpen(RGBABuffer& buffer, float amount) {
    const int w = buffer.width, h = buffer.height;
    if (w < 3 || h < 3) return;
    AlignedCopy copy(buffer);
    const ptrdiff_t S = buffer.stride;
    // The weights sum to 1, (1 + a) - 4 x a / 4, so flat areas keep their value; with a = 1 a
    // centre of 2 among 1s becomes 4 - 1 = 3.
    const Vec4 gain(1.0f + amount), quarter(0.25f * amount);
    for (int y = 1; y < h - 1; ++y) {
        const RGBAPixel* row = copy.data + y * S;
        RGBAPixel* out = buffer.Row(y);
        for (int x = 1; x < w - 1; ++x) {
            const RGBAPixel* p = row + x;
            const Vec4 around = LoadPixel(p[-1]) + LoadPixel(p[1]) + LoadPixel(p[-S]) + LoadPixel(p[S]);
            StorePixel(out[x], Max(LoadPixel(*p) * gain - quarter * around, Vec4::Zero()));
        }
    }
}

}  // namespace Keldra2
