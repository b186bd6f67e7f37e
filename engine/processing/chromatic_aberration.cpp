#include "engine/processing/chromatic_aberration.h"

#include <algorithm>
#include <cmath>

#include "engine/processing/pipeline_state.h"

namespace Keldra2 {
namespace {

// Largest n for which the red trail is summed from vectors held on the stack.
constexpr int kRedVectorSamples = 60;

inline Vec4 Px(const RGBAPixel* p) { return Vec4::Load(&p->r); }

// One channel of four consecutive pixels as one vector.
inline Vec4 Reds(const RGBAPixel* p) {
    __m128 t0 = _mm_unpacklo_ps(Px(p), Px(p + 1)), t1 = _mm_unpacklo_ps(Px(p + 2), Px(p + 3));
    return _mm_movelh_ps(t0, t1);
}
inline Vec4 Greens(const RGBAPixel* p) {
    __m128 t0 = _mm_unpacklo_ps(Px(p), Px(p + 1)), t1 = _mm_unpacklo_ps(Px(p + 2), Px(p + 3));
    return _mm_movehl_ps(t1, t0);
}
inline Vec4 Blues(const RGBAPixel* p) {
    __m128 t0 = _mm_unpackhi_ps(Px(p), Px(p + 1)), t1 = _mm_unpackhi_ps(Px(p + 2), Px(p + 3));
    return _mm_movelh_ps(t0, t1);
}

// Lanes s ... s + 3 of the eight lanes of a, b (s = 0 ... 3).
inline __attribute__((always_inline)) Vec4 Shifted(Vec4 a, Vec4 b, int s) {
    switch (s) {
        case 0: return a;
        case 1: {
            __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
            return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));
        }
        case 2: return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2));
        default: {
            __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));
            return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));
        }
    }
}

// Sums whole pixels q[j], q[j] + step, ... (n - 1 of them, then L times the
// n-th) for the four columns j of a group into a[j]; even and odd samples go to
// separate sums so that the additions overlap.
inline void SumColumnTrail(const RGBAPixel* q, ptrdiff_t step, int n, Vec4 L, Vec4* a, Vec4* b) {
    for (int j = 0; j < 4; ++j) a[j] = b[j] = Vec4::Zero();
    int k = 1;
    for (; k + 1 < n; k += 2, q += 2 * step)
        for (int j = 0; j < 4; ++j) {
            a[j] += Px(q + j);
            b[j] += Px(q + step + j);
        }
    if (k < n) {
        for (int j = 0; j < 4; ++j) a[j] += Px(q + j);
        q += step;
    }
    for (int j = 0; j < 4; ++j) a[j] = a[j] + b[j] + L * Px(q + j);
}

Vec4 RedTrail(const PipelineState& p, int x0, int y, Vec4 c) {
    const int n = p.caSamples, W = p.caWidth;
    const RGBAPixel* row = p.caSource + static_cast<ptrdiff_t>(y) * p.caStride;
    Vec4 sum = c;
    if (x0 + 3 + n < W && n <= kRedVectorSamples) {
        Vec4 v[kRedVectorSamples / 4 + 2];
        // Groups of four up to the one holding x0 + n + 3, all inside the row.
        const int groups = ((n + 3) >> 2) + 1;
        for (int m = 0; m < groups; ++m) v[m] = Reds(row + x0 + 4 * m);
        auto at = [&v](int k) { return (k & 3) ? Shifted(v[k >> 2], v[(k >> 2) + 1], k & 3) : v[k >> 2]; };
        Vec4 odd = Vec4::Zero(), even = Vec4::Zero();
        int k = 1;
        // Four samples at a time with fixed shuffles: lanes 1, 2, 3 of group m, then group m + 1.
        for (; k + 3 < n; k += 4) {
            const int m = k >> 2;
            odd += Shifted(v[m], v[m + 1], 1);
            even += Shifted(v[m], v[m + 1], 2);
            odd += Shifted(v[m], v[m + 1], 3);
            even += v[m + 1];
        }
        for (; k < n; ++k) odd += at(k);
        return sum + (odd + even + Vec4(p.caLast) * at(n));
    }
    auto at = [&](int k) {
        float s[4];
        for (int j = 0; j < 4; ++j) s[j] = row[std::min(x0 + j + k, W - 1)].r;
        return Vec4::Set(s[0], s[1], s[2], s[3]);
    };
    for (int k = 1; k < n; ++k) sum += at(k);
    return sum + Vec4(p.caLast) * at(n);
}

Vec4 GreenTrail(const PipelineState& p, int x0, int y, Vec4 c) {
    const int n = p.caSamples, H = p.caHeight;
    const ptrdiff_t S = p.caStride;
    const RGBAPixel* col = p.caSource + x0;
    Vec4 sum = c;
    if (y < H - n) {
        // Whole pixels are summed down each column and green taken once at the end.
        Vec4 a[4], b[4];
        const RGBAPixel* q = col + (y + 1) * S;
        SumColumnTrail(q, S, n, Vec4(p.caLast), a, b);
        __m128 t0 = _mm_unpacklo_ps(a[0], a[1]), t1 = _mm_unpacklo_ps(a[2], a[3]);
        return sum + Vec4(_mm_movehl_ps(t1, t0));
    }
    // The last n rows: the pixel's own row counts once more and the weight left
    // over goes to the last row at the group's first column.
    for (int yy = y; yy < H; ++yy) sum += Greens(col + yy * S);
    const float rest = static_cast<float>(y) + p.caLength - static_cast<float>(H);
    return sum + Vec4(rest) * Vec4(col[(H - 1) * S].g);
}

Vec4 BlueTrail(const PipelineState& p, int x0, int y, Vec4 c) {
    const int n = p.caSamples;
    const ptrdiff_t S = p.caStride;
    const RGBAPixel* src = p.caSource;
    Vec4 sum = c;
    if (x0 > n && y > n) {
        Vec4 a[4], b[4];
        const RGBAPixel* q = src + (y - 1) * S + (x0 - 1);
        SumColumnTrail(q, -(S + 1), n, Vec4(p.caLast), a, b);
        __m128 t0 = _mm_unpackhi_ps(a[0], a[1]), t1 = _mm_unpackhi_ps(a[2], a[3]);
        return sum + Vec4(_mm_movelh_ps(t0, t1));
    }
    // Near the top or left edge: walk up the diagonal as far as it goes, then
    // give the weight left over to the last sample's first column.
    int count = 0, px = x0, py = y;
    while (n > 0) {
        if (py == 0 || px == 0) break;
        --px;
        --py;
        ++count;
        sum += Blues(src + py * S + px);
        if (count >= n) break;
    }
    const float rem = p.caLength - static_cast<float>(count);
    const Vec4 last(src[py * S + px].b);
    if (rem > 0.0f) return sum + Vec4(rem) * last;
    return sum - Vec4(1.0f - p.caLast) * last;
}

}  // namespace

void SetupChromaticAberration() {
    PipelineState& p = Pipeline();
    p.caActive = p.caIntensity > 0.0f && (p.caRed || p.caGreen || p.caBlue);
    p.caLength = static_cast<float>(p.caHeight + p.caStride) * 0.5f * p.caIntensity * 0.0025f;
    const float up = std::ceil(p.caLength - 0.0001f);
    // A trail longer than any image is cut where an int still holds it.
    p.caSamples = up > 1e9f ? 1000000000 : (up > 0.0f ? static_cast<int32_t>(up) : 0);
    p.caLast = static_cast<float>(p.caSamples) > p.caLength ? std::fmod(p.caLength, 1.0f) : 1.0f;
    p.caDivisor = p.caLength + 1.0f;
}

void SetChromaticAberrationSource(const RGBABuffer* buffer) {
    PipelineState& p = Pipeline();
    p.caSource = buffer ? buffer->data : nullptr;
    p.caStride = buffer ? buffer->stride : 0;
    p.caHeight = buffer ? buffer->height : 0;
    p.caWidth = buffer ? buffer->width : 0;
}

void ApplyChromaticAberration(int x0, int y, Vec4& R, Vec4& G, Vec4& B) {
    const PipelineState& p = Pipeline();
    if (p.caSamples < 1 || !p.caSource || p.caWidth <= 0 || y < 0 || y >= p.caHeight || x0 < 0 ||
        x0 >= p.caStride)
        return;
    const Vec4 D(p.caDivisor);
    if (p.caRed) R = RedTrail(p, x0, y, R) / D;
    if (p.caGreen) G = GreenTrail(p, x0, y, G) / D;
    if (p.caBlue) B = BlueTrail(p, x0, y, B) / D;
}

}  // namespace Keldra2
