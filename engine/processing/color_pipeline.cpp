#include "engine/processing/color_pipeline.h"

#include <cmath>

#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/curves.h"
#include "engine/processing/lut_store.h"

namespace Keldra2 {
namespace {

constexpr float kSrgbExponent = 0.41666666f;  // 1 / 2.4 in single precision
constexpr float kTonemapExponent = 2.2f;
constexpr float kTonemapLimitFrom = 16777216.0f;  // 2^24

// Table lookup of v in (0, 5]: entry trunc(v * 10000). Lanes outside read entry 0
// and are replaced by the caller.
inline Vec4 Lookup(const float* table, Vec4 v) {
    Vec4 idx = Min(Max(v, Vec4::Zero()), Vec4(5.0f)) * Vec4(10000.0f);
    alignas(16) int32_t i[4];
    TruncToInt(idx).Store(i);
    return Vec4::Set(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
}

// Stages 5 and 7 share one shape: positive values up to 5 from the table, above
// 5 from the formula, the rest unchanged.
template <typename Above>
inline Vec4 ToneStage(const float* table, Vec4 v, Above above) {
    Vec4 r = Select(CmpGt(v, Vec4::Zero()), Lookup(table, v), v);
    const int big = MoveMask(CmpGt(v, Vec4(5.0f)));
    if (big) {
        alignas(16) float a[4], o[4];
        v.Store(a);
        r.Store(o);
        for (int j = 0; j < 4; ++j)
            if (big & (1 << j)) o[j] = above(a[j]);
        r = Vec4::Load(o);
    }
    return r;
}

inline float ToneStage(const float* table, float v, float (*above)(float)) {
    if (v > 0.0f) return v <= 5.0f ? table[static_cast<int>(v * 10000.0f)] : above(v);
    return v;
}

float GammaAbove(float v) { return std::pow(v, Pipeline().invGamma); }
float SrgbAbove(float v) { return 1.055f * std::pow(v, kSrgbExponent) - 0.055f; }

// ---- vignette ----
// Columns of the pixels: x ... x + 3 in the four lanes, or x.
inline Vec4 Columns(Vec4, int x) { return Vec4(static_cast<float>(x)) + Vec4::Set(0, 1, 2, 3); }
inline float Columns(float, int x) { return static_cast<float>(x); }

// v, or exactly 0 where s has reached edge.
inline Vec4 ZeroFrom(Vec4 v, Vec4 s, Vec4 edge) { return AndNot(CmpGe(s, edge), v); }
inline float ZeroFrom(float v, float s, float edge) { return s >= edge ? 0.0f : v; }

template <typename V>
inline V VignetteFactor(const PipelineState& p, int x, int y) {
    V dx = V(p.vignetteCx) - Columns(V(), x);
    V dy(p.vignetteCy - static_cast<float>(y));
    V d = Sqrt(dx * dx + dy * dy);
    const V s = d * V(p.vignetteScale);
    const V sc = Min(Max(s, V(p.vignetteHalf)), V(p.vignetteOneMinusHalf));
    V t = (sc - V(p.vignetteHalf)) / V(p.vignetteOneMinusFalloff);
    V u = V(1.0f) - t;
    // From the black distance outward exactly black: rounding leaves about 1e-14,
    // which very bright pixels would still show.
    return ZeroFrom((V(3.0f) - V(2.0f) * u) * u * u, s, V(p.vignetteOneMinusHalf));
}

// ---- colour matrix: negative results become 0 (a value that is not a number stays) ----
inline Vec4 ClampNegative(Vec4 v) { return AndNot(CmpLt(v, Vec4::Zero()), v); }
inline float ClampNegative(float v) { return v < 0.0f ? 0.0f : v; }

// c: the seven coefficients (as four-lane vectors for Vec4).
template <typename V>
inline void ColorMatrix(const V* c, V& R, V& G, V& B) {
    V r = c[0] * R + c[3] * G + c[5] * B + c[6];
    V g = c[1] * R + c[2] * G + c[5] * B + c[6];
    V b = c[1] * R + c[3] * G + c[4] * B + c[6];
    R = ClampNegative(r);
    G = ClampNegative(g);
    B = ClampNegative(b);
}

// ---- S-curve ----
inline Vec4 SCurve(Vec4 v, Vec4 k) {
    Vec4 in = CmpGe(v, Vec4::Zero()) & CmpLe(v, Vec4(1.0f));
    Vec4 d = v * Vec4(2.0f) - Vec4(1.0f);
    Vec4 t = Abs(d);
    Vec4 y = (k * t) / ((k - t) + Vec4(1.0f));
    Vec4 hy = Vec4(0.5f) * y;
    Vec4 r = Select(CmpGe(d, Vec4::Zero()), Vec4(0.5f) + hy, Vec4(0.5f) - hy);
    return Select(in, r, v);
}

inline float SCurve(float v, float k) {
    if (!(v >= 0.0f && v <= 1.0f)) return v;
    float d = v * 2.0f - 1.0f;
    float t = std::fabs(d);
    float y = (k * t) / ((k - t) + 1.0f);
    float hy = 0.5f * y;
    return d >= 0.0f ? 0.5f + hy : 0.5f - hy;
}

// ---- filmic tonemapping ----
inline __attribute__((always_inline)) Vec4 Filmic(Vec4 c, Vec4 sw, Vec4 hw) {
    Vec4 cl = Min(Max(c, Vec4::Zero()), Vec4(1.0f));
    Vec4 x = Max(Pow(c, Vec4(kTonemapExponent)) - Vec4(0.004f), Vec4::Zero());
    Vec4 x62 = Vec4(6.2f) * x;
    Vec4 f = (x * (x62 + Vec4(0.5f))) / (x * (x62 + Vec4(1.7f)) + Vec4(0.06f));
    f = AndNot(CmpLe(c, Vec4::Zero()) | CmpUnord(f, f), f);
    Vec4 w = sw + cl * (hw - sw);
    Vec4 out = Max(c + w * (f - c), Vec4::Zero());
    // From 2^24 up the blend cancels in single precision and pow overflows: take the
    // curve's limit 1, so the brightest pixels stay the brightest.
    Vec4 keep = Vec4(1.0f) - w;
    Vec4 big = Select(CmpEq(keep, Vec4::Zero()), Vec4(1.0f), keep * c + w);
    return Select(CmpGe(c, Vec4(kTonemapLimitFrom)), big, out);
}

inline float Filmic(float c, float sw, float hw) {
    float cl = Min(Max(c, 0.0f), 1.0f);
    float x = Max(std::pow(c, kTonemapExponent) - 0.004f, 0.0f);
    float x62 = 6.2f * x;
    float f = (x * (x62 + 0.5f)) / (x * (x62 + 1.7f) + 0.06f);
    if (c <= 0.0f || std::isnan(f)) f = 0.0f;
    float w = sw + cl * (hw - sw);
    if (c >= kTonemapLimitFrom) {
        const float keep = 1.0f - w;
        return keep == 0.0f ? 1.0f : keep * c + w;
    }
    return Max(c + w * (f - c), 0.0f);
}

// ---- chromatic aberration and the 3D LUTs, which work on four lanes ----
// The four-pixel form takes the trails of the band's row when it has them.
inline void ChromaticAberration(int x, int y, Vec4& R, Vec4& G, Vec4& B, const ChromaticAberrationRows* ca) {
    if (ca)
        ca->Apply(x, R, G, B);
    else
        ApplyChromaticAberration(x, y, R, G, B);
}
inline void ChromaticAberration(int x, int y, float& r, float& g, float& b, const ChromaticAberrationRows*) {
    // The group of four holding x, every lane carrying this pixel's value.
    const int lane = x & 3;
    Vec4 R(r), G(g), B(b);
    ApplyChromaticAberration(x - lane, y, R, G, B);
    r = R.Lane(lane);
    g = G.Lane(lane);
    b = B.Lane(lane);
}

inline void Lut3D(const LutStore& store, Vec4& R, Vec4& G, Vec4& B) { ApplyLut3D(store, R.v, G.v, B.v); }
inline void Lut3D(const LutStore& store, float& r, float& g, float& b) { ApplyLut3DPixel(store, r, g, b); }

// The ten stages in their order, on four pixels (V = Vec4, x a multiple of 4)
// or one (V = float). cm: the matrix coefficients in V's form.
template <typename V>
inline __attribute__((always_inline)) void RunStages(int x, int y, V& R, V& G, V& B, const V* cm,
                                                     const StageSwitches& s,
                                                     const ChromaticAberrationRows* ca = nullptr) {
    const PipelineState& p = Pipeline();
    if (s.ca) ChromaticAberration(x, y, R, G, B, ca);
    if (s.vignette) {
        const V f = VignetteFactor<V>(p, x, y);
        R *= f;
        G *= f;
        B *= f;
    }
    if (s.matrix) ColorMatrix(cm, R, G, B);
    if (s.curves) ApplyCurves(R, G, B);
    if (s.gamma) {
        const float* t = p.gammaTable.data();
        R = ToneStage(t, R, GammaAbove);
        G = ToneStage(t, G, GammaAbove);
        B = ToneStage(t, B, GammaAbove);
    }
    if (s.scurve) {
        const V k(p.sCurveK);
        R = SCurve(R, k);
        G = SCurve(G, k);
        B = SCurve(B, k);
    }
    if (s.srgb) {
        const float* t = p.srgbTable.data();
        R = ToneStage(t, R, SrgbAbove);
        G = ToneStage(t, G, SrgbAbove);
        B = ToneStage(t, B, SrgbAbove);
    }
    if (s.tonemap) {
        // Inline, so that the three channels interleave.
        const V sw(p.tonemapShadows), hw(p.tonemapHighlights);
        R = Filmic(R, sw, hw);
        G = Filmic(G, sw, hw);
        B = Filmic(B, sw, hw);
    }
    if (s.lut) Lut3D(*p.userLut, R, G, B);
    if (s.icc) Lut3D(*p.iccLut, R, G, B);
}

}  // namespace

void BuildGammaTable(float g) {
    PipelineState& p = Pipeline();
    if (p.gammaTable.empty()) {
        p.gammaTable.assign(kToneTableSize, 0.0f);
        p.gamma = 1.0f;
        p.invGamma = 1.0f;
        for (int i = 0; i < kToneTableSize; ++i) p.gammaTable[i] = static_cast<float>(i) * 0.0001f;
    }
    if (g == p.gamma) return;
    p.gamma = g;
    p.invGamma = 1.0f / g;
    for (int i = 0; i < kToneTableSize; ++i)
        p.gammaTable[i] = std::pow(static_cast<float>(i) * 0.0001f, p.invGamma);
}

void BuildSrgbTable() {
    PipelineState& p = Pipeline();
    if (!p.srgbTable.empty()) return;
    std::vector<float> t(kToneTableSize);
    // In double, rounded once: in single precision the entry for 1.0 is 0.99999994 (white shows 254).
    for (int i = 0; i < kToneTableSize; ++i) {
        const double x = static_cast<double>(i) * 0.0001;
        t[i] = static_cast<float>(x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055);
    }
    p.srgbTable.swap(t);
}

void SetupVignette() {
    PipelineState& p = Pipeline();
    const float W = static_cast<float>(p.vignetteWidth), H = static_cast<float>(p.vignetteHeight);
    p.vignetteCx = W * p.vignetteOffsetX + W * 0.5f;
    p.vignetteCy = H * p.vignetteOffsetY + H * 0.5f;
    const float hw = W * 0.5f, hh = H * 0.5f;
    p.vignetteRadius = std::sqrt(hw * hw + hh * hh);
    if (!(p.vignetteRadius > 0.0f)) {
        p.vignetteActive = false;
        return;
    }
    p.vignetteActive = p.vignetteIntensity > 0.0f;
    p.vignetteScale = p.vignetteIntensity / p.vignetteRadius;
    p.vignetteHalf = p.vignetteFalloff * 0.5f;
    p.vignetteOneMinusHalf = 1.0f - p.vignetteHalf;
    p.vignetteOneMinusFalloff = 1.0f - p.vignetteFalloff;
    p.vignetteCxLanes =
        Vec4::Set(p.vignetteCx, p.vignetteCx - 1.0f, p.vignetteCx - 2.0f, p.vignetteCx - 3.0f);
}

void SetupSCurve(float c) {
    float k;
    if (c < 0.0001f)
        k = 0.5f * std::pow(2.0f * 0.0001f, 4.0f);
    else if (c > 1.0f)
        k = 1.0f / (1.0f - c) - 1.0f;
    else if (c > 0.0f && c < 1.0f)
        k = 0.5f * std::pow(2.0f * c, 4.0f);
    else
        k = 0.0f;
    Pipeline().sCurveK = k;
}

void SetColorMatrix(const float* cm) {
    PipelineState& p = Pipeline();
    for (int i = 0; i < 7; ++i) {
        p.cm[i] = cm[i];
        p.cmLanes[i] = Vec4(cm[i]);
    }
}

void SetTonemapping(float highlights, float shadows) {
    PipelineState& p = Pipeline();
    p.tonemapHighlights = highlights;
    p.tonemapShadows = shadows;
    p.tonemapActive = shadows > 0.0f || highlights > 0.0f;
}

void ApplyGamma(Vec4& R, Vec4& G, Vec4& B) {
    const float* t = Pipeline().gammaTable.data();
    R = ToneStage(t, R, GammaAbove);
    G = ToneStage(t, G, GammaAbove);
    B = ToneStage(t, B, GammaAbove);
}

void ProcessPixelsSimd(int x, int y, Vec4& R, Vec4& G, Vec4& B, const StageSwitches& s,
                       const ChromaticAberrationRows* ca) {
    RunStages(x, y, R, G, B, Pipeline().cmLanes, s, ca);
}

void ProcessPixel(int x, int y, float* px, const float* cm, const StageSwitches& s) {
    RunStages(x, y, px[0], px[1], px[2], cm, s);
}

}  // namespace Keldra2
