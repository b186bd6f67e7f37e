// The SSE4.1 build of the noise reduction's per-row filter: the 21 patch
// distances four at a time, 20 of their roots as the reciprocal of the
// reciprocal square root estimate and the last one exact. Compiled for SSE4.1
// and called only where the processor has it, so it uses intrinsics directly
// and shares no inline code with the rest of the library.
#include <smmintrin.h>

#include "engine/processing/denoise_rows.h"

namespace Keldra2 {
namespace {

// Local forms of min, max and clamp: the standard templates would be shared
// instantiations.
inline int32_t MinI(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t MaxI(int32_t a, int32_t b) { return a > b ? a : b; }
inline float ClampF(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

inline __m128 Load(const float* p) { return _mm_load_ps(p); }

// Squared RGB distances of four patch positions, one a lane.
inline __m128 SquaredDistances(__m128 a0, __m128 a1, __m128 a2, __m128 a3) {
    const __m128 m0 = _mm_mul_ps(a0, a0), m1 = _mm_mul_ps(a1, a1), m2 = _mm_mul_ps(a2, a2),
                 m3 = _mm_mul_ps(a3, a3);
    const __m128 t0 = _mm_unpacklo_ps(m0, m1), t1 = _mm_unpacklo_ps(m2, m3);
    const __m128 t2 = _mm_unpackhi_ps(m0, m1), t3 = _mm_unpackhi_ps(m2, m3);
    const __m128 r = _mm_movelh_ps(t0, t1), g = _mm_movehl_ps(t1, t0), b = _mm_movelh_ps(t2, t3);
    return _mm_add_ps(_mm_add_ps(r, g), b);
}

}  // namespace

void DenoiseRowSse41(const DenoiseRows& j, int32_t y) {
    const int32_t w = j.width, h = j.height;
    auto px = [&](int32_t x, int32_t yy) { return j.padded + (yy + 2) * j.paddedStride + (x + 2) * 4; };
    // Offsets of the patch positions from the patch centre, in floats.
    int64_t offset[kPatchSize];
    for (int i = 0; i < kPatchSize; ++i) offset[i] = kPatchDy[i] * j.paddedStride + kPatchDx[i] * 4;
    float* out = j.out + y * j.outStride;
    const int32_t ty0 = MaxI(y - 10, -2), ty1 = MinI(y + 5, h - 2);
    const __m128 reference = _mm_set1_ps(kSimilarityReference), h21 = _mm_set1_ps(21.0f);
    const __m128 threshold = _mm_set1_ps(j.h);
    for (int32_t x = 0; x < w; ++x) {
        const float d = j.map[y * j.mapStride + x];
        if (d < kDetailFloor) continue;
        const float* self = px(x, y);
        __m128 own[kPatchSize];
        for (int i = 0; i < kPatchSize; ++i) own[i] = Load(self + offset[i]);
        const int32_t tx0 = MaxI(x - 10, -2), tx1 = MinI(x + 5, w - 2);
        __m128 sum = _mm_setzero_ps();
        int count = 0;
        for (int32_t ty = ty0; ty < ty1; ++ty) {
            for (int32_t tx = tx0; tx < tx1; ++tx) {
                const float* c = px(tx + 2, ty + 2);
                __m128 roots = _mm_setzero_ps();
                for (int i = 0; i < 20; i += 4) {
                    const __m128 d2 = SquaredDistances(_mm_sub_ps(own[i], Load(c + offset[i])),
                                                       _mm_sub_ps(own[i + 1], Load(c + offset[i + 1])),
                                                       _mm_sub_ps(own[i + 2], Load(c + offset[i + 2])),
                                                       _mm_sub_ps(own[i + 3], Load(c + offset[i + 3])));
                    roots = _mm_add_ps(roots, _mm_rcp_ps(_mm_rsqrt_ps(d2)));
                }
                const __m128 e = _mm_sub_ps(own[20], Load(c + offset[20]));
                __m128 dist = _mm_sqrt_ss(_mm_dp_ps(e, e, 0x71));
                roots = _mm_hadd_ps(roots, roots);
                roots = _mm_hadd_ps(roots, roots);
                dist = _mm_add_ss(dist, roots);
                const __m128 similarity = _mm_sub_ss(reference, _mm_div_ss(dist, h21));
                if (_mm_comigt_ss(similarity, threshold)) {
                    sum = _mm_add_ps(sum, Load(c));
                    ++count;
                }
            }
        }
        if (count <= 1) continue;
        const __m128 weight = _mm_set1_ps(ClampF(2.0f * d, 0.5f, 1.0f));
        const __m128 p = Load(self);
        const __m128 mean = _mm_div_ps(sum, _mm_set1_ps(static_cast<float>(count)));
        _mm_storeu_ps(out + x * 4, _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(mean, p), weight)));
    }
}

}  // namespace Keldra2
