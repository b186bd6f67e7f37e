/*
 * Smooths noisy pixels in place, working from a snapshot. A bordered copy of the buffer is made
 * first, and a map of local peaks and dips is computed from it. The row filter then reads just the
 * copy and the map and writes just its own row of the buffer, so rows can finish in any order
 * without seeing each other's results. An empty image skips all this but still reports start and
 * end.
 */
#include "engine/processing/denoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/common/parallel.h"
#include "engine/processing/denoise_rows.h"

namespace Keldra2 {
namespace {

inline float Sum3(const RGBAPixel& p) { return p.r + p.g + p.b; }

}  // namespace

DenoiseBuild BestDenoiseBuild() {
    static const DenoiseBuild best =
        __builtin_cpu_supports("sse4.1") ? DenoiseBuild::Sse41 : DenoiseBuild::Plain;
    return best;
}

PlaneBuffer DenoiseDetailMapOf(const PaddedImagePixelBuffer& padded, int32_t w, int32_t h) {
    const int b = padded.border;
    PlaneBuffer raw(w, h), map(w, h);
    ParallelRows(0, h, [&](int y) {
        float* row = raw.Row(y);
        for (int x = 0; x < w; ++x) {
            auto s = [&](int dx, int dy) { return Sum3(padded.At(x + b + dx, y + b + dy)); };
            const float c = s(0, 0);
            float v = 0;
            const int dirs[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}};
            for (const auto& d : dirs) {
                const float a = s(d[0], d[1]), e = s(d[2], d[3]);
                // The product is negative when the value turns at the centre. Sums 1, 3, 2 give 2
                // * -1 and add |2 - 6 + 1| = 3; a ramp 1, 2, 3 adds nothing.
                if ((c - a) * (e - c) < 0) v += std::fabs(e - 2 * c + a);  // a strict peak or dip
            }
            row[x] = v;
        }
    });
    // A separate pass, since each 3 x 3 average needs raw rows above and below. Clamping repeats
    // edge values, so there are nine samples even in a corner.
    ParallelRows(0, h, [&](int y) {
        float* row = map.Row(y);
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const float* r = raw.Row(std::clamp(y + dy, 0, h - 1));
                for (int dx = -1; dx <= 1; ++dx) s += r[std::clamp(x + dx, 0, w - 1)];
            }
            row[x] = s / 9.0f;
        }
    });
    return map;
}

PlaneBuffer DenoiseDetailMap(const RGBABuffer& buffer) {
    return DenoiseDetailMapOf(MakePadded(buffer), buffer.width, buffer.height);
}

void Denoise(RGBABuffer& buffer, float strength, KeldraProgressCallback progress) {
    Denoise(buffer, strength, progress, BestDenoiseBuild());
}

void Denoise(RGBABuffer& buffer, float strength, KeldraProgressCallback progress, DenoiseBuild build) {
    if (progress) progress(ProcessingPhase::Denoise, 0.0f);
    const int32_t w = buffer.width, h = buffer.height;
    if (w > 0 && h > 0) {
        const PaddedImagePixelBuffer padded = MakePadded(buffer);
        const PlaneBuffer map = DenoiseDetailMapOf(padded, w, h);
        DenoiseRows job;
        job.padded = &padded.data[0].r;
        job.paddedStride = static_cast<int64_t>(padded.stride) * 4;
        job.map = map.data;
        job.mapStride = map.stride;
        job.out = &buffer.data[0].r;
        job.outStride = static_cast<int64_t>(buffer.stride) * 4;
        job.width = w;
        job.height = h;
        // Higher strength lowers the threshold and accepts less similar patches. Strength 0 gives
        // about 1.732, just above kSimilarityReference, so not even an identical patch passes and
        // the image stays unchanged. Strength 1 gives about 1.386, which accepts mean distances
        // below about 0.344.
        job.h = std::sqrt(3.0f) * (1.0f - strength / 5.0f);
        auto row = build == DenoiseBuild::Sse41 ? DenoiseRowSse41 : DenoiseRowPlain;
        std::atomic<int> done{0};
        ParallelRows(0, h, [&](int y) {
            row(job, y);
            // Counts finished rows rather than using y, as rows complete out of order; the atomic
            // gives each row its own n.
            const int n = done.fetch_add(1) + 1;
            if (progress && n % 10 == 0)
                progress(ProcessingPhase::Denoise, static_cast<float>(n) / static_cast<float>(h));
        });
    }
    if (progress) progress(ProcessingPhase::Denoise, 1.0f);
}

// ---- the plain build ----

void DenoiseRowPlain(const DenoiseRows& j, int32_t y) {
    const int32_t w = j.width, h = j.height;
    auto px = [&](int32_t x, int32_t yy) { return j.padded + (yy + 2) * j.paddedStride + (x + 2) * 4; };
    float* out = j.out + y * j.outStride;
    // ty and tx are the top left corners of 5 x 5 patches, with centres 2 further on. The bounds
    // keep centres inside the image, from y - 8 to y + 6, so patch reads never go beyond the
    // border of 2.
    const int32_t ty0 = std::max(y - 10, -2), ty1 = std::min(y + 5, h - 2);
    for (int32_t x = 0; x < w; ++x) {
        const float d = j.map[y * j.mapStride + x];
        // Skipped pixels keep their value because out already holds the original image.
        if (d < kDetailFloor) continue;
        const int32_t tx0 = std::max(x - 10, -2), tx1 = std::min(x + 5, w - 2);
        float sum[4] = {0, 0, 0, 0};
        int count = 0;
        for (int32_t ty = ty0; ty < ty1; ++ty) {
            for (int32_t tx = tx0; tx < tx1; ++tx) {
                const int32_t cx = tx + 2, cy = ty + 2;
                float dist = 0;
                for (int i = 0; i < kPatchSize; ++i) {
                    const float* a = px(x + kPatchDx[i], y + kPatchDy[i]);
                    const float* b = px(cx + kPatchDx[i], cy + kPatchDy[i]);
                    const float dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
                    dist += std::sqrt(dr * dr + dg * dg + db * db);
                }
                if (kSimilarityReference - dist / 21.0f > j.h) {
                    const float* c = px(cx, cy);
                    for (int l = 0; l < 4; ++l) sum[l] += c[l];
                    ++count;
                }
            }
        }
        // The window includes the pixel itself at distance 0, so a count of 1 means nothing else
        // matched and the mean would change nothing.
        if (count <= 1) continue;
        // A detail of 0.1 gives the minimum weight 0.5, 0.3 gives 0.6, and 0.5 or more replaces
        // the pixel by the mean.
        const float weight = std::clamp(2.0f * d, 0.5f, 1.0f);
        const float* p = px(x, y);
        // Alpha is averaged as well, although the patch distance compares R, G and B alone.
        for (int l = 0; l < 4; ++l) {
            const float mean = sum[l] / static_cast<float>(count);
            out[x * 4 + l] = p[l] + (mean - p[l]) * weight;
        }
    }
}

}  // namespace Keldra2
