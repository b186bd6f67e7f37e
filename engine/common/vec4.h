// Vec4 / Vec4i: the four-lane float and int vectors of all processing code, over
// SSE2 (SSE4.1 where the build enables it). Comparisons return lane masks (all
// bits set where true). Min and Max keep the SSE operand rule: when a lane is
// not a number, the second operand wins; the scalar forms below (Min, Max on
// float) follow the same rule so that the one-pixel code matches the four-lane code.
#pragma once

#include <emmintrin.h>
#ifdef __SSE4_1__
#include <smmintrin.h>
#endif

#include <cmath>
#include <cstdint>

namespace Keldra2 {

struct Vec4i;

struct Vec4 {
    __m128 v;

    Vec4() = default;
    Vec4(__m128 x) : v(x) {}
    explicit Vec4(float f) : v(_mm_set1_ps(f)) {}
    // Lanes 0 to 3.
    static Vec4 Set(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    static Vec4 Zero() { return _mm_setzero_ps(); }
    static Vec4 Load(const float* p) { return _mm_load_ps(p); }
    static Vec4 LoadU(const float* p) { return _mm_loadu_ps(p); }
    void Store(float* p) const { _mm_store_ps(p, v); }
    void StoreU(float* p) const { _mm_storeu_ps(p, v); }
    float Lane(int i) const {
        alignas(16) float a[4];
        _mm_store_ps(a, v);
        return a[i];
    }
    float First() const { return _mm_cvtss_f32(v); }
    operator __m128() const { return v; }
};

inline Vec4 operator+(Vec4 a, Vec4 b) { return _mm_add_ps(a, b); }
inline Vec4 operator-(Vec4 a, Vec4 b) { return _mm_sub_ps(a, b); }
inline Vec4 operator*(Vec4 a, Vec4 b) { return _mm_mul_ps(a, b); }
inline Vec4 operator/(Vec4 a, Vec4 b) { return _mm_div_ps(a, b); }
inline Vec4 operator&(Vec4 a, Vec4 b) { return _mm_and_ps(a, b); }
inline Vec4 operator|(Vec4 a, Vec4 b) { return _mm_or_ps(a, b); }
inline Vec4 operator^(Vec4 a, Vec4 b) { return _mm_xor_ps(a, b); }
inline Vec4& operator+=(Vec4& a, Vec4 b) { return a = a + b; }
inline Vec4& operator-=(Vec4& a, Vec4 b) { return a = a - b; }
inline Vec4& operator*=(Vec4& a, Vec4 b) { return a = a * b; }

inline Vec4 Min(Vec4 a, Vec4 b) { return _mm_min_ps(a, b); }
inline Vec4 Max(Vec4 a, Vec4 b) { return _mm_max_ps(a, b); }
inline Vec4 Sqrt(Vec4 a) { return _mm_sqrt_ps(a); }
inline Vec4 Abs(Vec4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
inline Vec4 CmpLt(Vec4 a, Vec4 b) { return _mm_cmplt_ps(a, b); }
inline Vec4 CmpLe(Vec4 a, Vec4 b) { return _mm_cmple_ps(a, b); }
inline Vec4 CmpGt(Vec4 a, Vec4 b) { return _mm_cmpgt_ps(a, b); }
inline Vec4 CmpGe(Vec4 a, Vec4 b) { return _mm_cmpge_ps(a, b); }
inline Vec4 CmpEq(Vec4 a, Vec4 b) { return _mm_cmpeq_ps(a, b); }
inline Vec4 CmpUnord(Vec4 a, Vec4 b) { return _mm_cmpunord_ps(a, b); }
// ~mask & a
inline Vec4 AndNot(Vec4 mask, Vec4 a) { return _mm_andnot_ps(mask, a); }
// mask ? a : b, per lane.
inline Vec4 Select(Vec4 mask, Vec4 a, Vec4 b) {
#ifdef __SSE4_1__
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}
// Bit i set where lane i of the mask is set.
inline int MoveMask(Vec4 m) { return _mm_movemask_ps(m); }
// Max(lo, Min(v, hi)): a lane that is not a number becomes hi, and with lo 0 a
// -0 stays -0.
inline Vec4 Clamp(Vec4 v, Vec4 lo, Vec4 hi) { return Max(lo, Min(v, hi)); }
// a + (b - a) * f
inline Vec4 Lerp(Vec4 a, Vec4 b, Vec4 f) { return a + (b - a) * f; }

// Lanes s ... s + 3 of the eight lanes a0 ... a3, b0 ... b3 (s = 0 ... 3).
inline __attribute__((always_inline)) Vec4 Window(Vec4 a, Vec4 b, int s) {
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

// Lane k of each of a, b, c, d: one channel of four pixels.
template <int k>
inline Vec4 LaneOfEach(Vec4 a, Vec4 b, Vec4 c, Vec4 d) {
    static_assert(k >= 0 && k < 4);
    if constexpr (k < 2) {
        __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
        return k == 0 ? _mm_movelh_ps(t0, t1) : _mm_movehl_ps(t1, t0);
    } else {
        __m128 t0 = _mm_unpackhi_ps(a, b), t1 = _mm_unpackhi_ps(c, d);
        return k == 2 ? _mm_movelh_ps(t0, t1) : _mm_movehl_ps(t1, t0);
    }
}

// Four pixels R, G, B, A each in a, b, c, d become planes R, G, B, A (and back).
inline void Transpose4(Vec4& a, Vec4& b, Vec4& c, Vec4& d) {
    __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
    __m128 t2 = _mm_unpackhi_ps(a, b), t3 = _mm_unpackhi_ps(c, d);
    a = _mm_movelh_ps(t0, t1);
    b = _mm_movehl_ps(t1, t0);
    c = _mm_movelh_ps(t2, t3);
    d = _mm_movehl_ps(t3, t2);
}
// Four R, G, B, A pixels from p (16-byte aligned; LoadPlanesU: any address) as
// planes R, G, B, A.
inline void LoadPlanes(const float* p, Vec4 (&c)[4]) {
    c[0] = Vec4::Load(p);
    c[1] = Vec4::Load(p + 4);
    c[2] = Vec4::Load(p + 8);
    c[3] = Vec4::Load(p + 12);
    Transpose4(c[0], c[1], c[2], c[3]);
}
inline void LoadPlanesU(const float* p, Vec4 (&c)[4]) {
    c[0] = Vec4::LoadU(p);
    c[1] = Vec4::LoadU(p + 4);
    c[2] = Vec4::LoadU(p + 8);
    c[3] = Vec4::LoadU(p + 12);
    Transpose4(c[0], c[1], c[2], c[3]);
}

struct Vec4i {
    __m128i v;

    Vec4i() = default;
    Vec4i(__m128i x) : v(x) {}
    explicit Vec4i(int32_t i) : v(_mm_set1_epi32(i)) {}
    static Vec4i Set(int32_t a, int32_t b, int32_t c, int32_t d) { return _mm_setr_epi32(a, b, c, d); }
    void StoreU(void* p) const { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    void Store(int32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    int32_t Lane(int i) const {
        alignas(16) int32_t a[4];
        Store(a);
        return a[i];
    }
    operator __m128i() const { return v; }
};

inline Vec4i operator+(Vec4i a, Vec4i b) { return _mm_add_epi32(a, b); }
inline Vec4i operator-(Vec4i a, Vec4i b) { return _mm_sub_epi32(a, b); }
inline Vec4i operator&(Vec4i a, Vec4i b) { return _mm_and_si128(a, b); }
inline Vec4i operator|(Vec4i a, Vec4i b) { return _mm_or_si128(a, b); }
inline Vec4i operator<<(Vec4i a, int n) { return _mm_slli_epi32(a, n); }
inline Vec4i ShiftRightLogical(Vec4i a, int n) { return _mm_srli_epi32(a, n); }
// Truncation toward zero (lanes that do not fit, or are not numbers, give INT32_MIN).
inline Vec4i TruncToInt(Vec4 a) { return _mm_cvttps_epi32(a); }
inline Vec4 ToFloat(Vec4i a) { return _mm_cvtepi32_ps(a); }
inline Vec4 AsFloat(Vec4i a) { return _mm_castsi128_ps(a); }
inline Vec4i AsInt(Vec4 a) { return _mm_castps_si128(a); }
// mask ? a : b, per lane, with a float lane mask.
inline Vec4i Select(Vec4 mask, Vec4i a, Vec4i b) {
    __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// Scalar forms with the lane rules of Min and Max above, so that code written
// once over Vec4 and float gives the same values in both.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Sqrt(float a) { return std::sqrt(a); }

// Natural logarithm and exponential in single precision (Cephes polynomials);
// within a few units in the last place of logf / expf over the normal range.
// Log of a value not above 0 is not a number; Exp clamps its argument to
// +-88.3762626647949. Inline, so that the three channels of a group interleave.

inline __attribute__((always_inline)) Vec4 Log(Vec4 xin) {
    const Vec4 one(1.0f);
    Vec4 invalid = CmpLe(xin, Vec4::Zero()) | CmpUnord(xin, xin);
    Vec4 x = Max(xin, AsFloat(Vec4i(0x00800000)));  // smallest normal: denormals read as it
    Vec4i e = ShiftRightLogical(AsInt(x), 23);
    x = x & AsFloat(Vec4i(~0x7f800000));
    x = x | Vec4(0.5f);
    e = e - Vec4i(0x7f);
    Vec4 fe = ToFloat(e) + one;
    Vec4 mask = CmpLt(x, Vec4(0.707106781186547524f));
    Vec4 tmp = x & mask;
    x = x - one;
    fe = fe - (one & mask);
    x = x + tmp;
    Vec4 z = x * x;
    Vec4 y(7.0376836292E-2f);
    y = y * x + Vec4(-1.1514610310E-1f);
    y = y * x + Vec4(1.1676998740E-1f);
    y = y * x + Vec4(-1.2420140846E-1f);
    y = y * x + Vec4(1.4249322787E-1f);
    y = y * x + Vec4(-1.6668057665E-1f);
    y = y * x + Vec4(2.0000714765E-1f);
    y = y * x + Vec4(-2.4999993993E-1f);
    y = y * x + Vec4(3.3333331174E-1f);
    y = y * x;
    y = y * z;
    y = y + fe * Vec4(-2.12194440e-4f);
    y = y - z * Vec4(0.5f);
    x = x + y;
    x = x + fe * Vec4(0.693359375f);
    return x | invalid;  // all bits set: not a number
}

inline __attribute__((always_inline)) Vec4 Exp(Vec4 xin) {
    const Vec4 one(1.0f);
    Vec4 x = Min(xin, Vec4(88.3762626647949f));
    x = Max(x, Vec4(-88.3762626647949f));
    Vec4 fx = x * Vec4(1.44269504088896341f) + Vec4(0.5f);
    Vec4 t = ToFloat(TruncToInt(fx));
    fx = t - (CmpGt(t, fx) & one);  // floor
    x = x - fx * Vec4(0.693359375f);
    x = x - fx * Vec4(-2.12194440e-4f);
    Vec4 z = x * x;
    Vec4 y(1.9875691500E-4f);
    y = y * x + Vec4(1.3981999507E-3f);
    y = y * x + Vec4(8.3334519073E-3f);
    y = y * x + Vec4(4.1665795894E-2f);
    y = y * x + Vec4(1.6666665459E-1f);
    y = y * x + Vec4(5.0000001201E-1f);
    y = y * z + x + one;
    // 2^fx; fx can reach 128 at the top of the range, so split the scale in two.
    Vec4i n = TruncToInt(fx);
    Vec4i half = Vec4i(_mm_srai_epi32(n, 1));
    Vec4i rest = n - half;
    Vec4 s1 = AsFloat((half + Vec4i(0x7f)) << 23);
    Vec4 s2 = AsFloat((rest + Vec4i(0x7f)) << 23);
    return y * s1 * s2;
}

// a ^ b for a > 0, as Exp(b * Log(a)).
inline __attribute__((always_inline)) Vec4 Pow(Vec4 a, Vec4 b) { return Exp(b * Log(a)); }

}  // namespace Keldra2
