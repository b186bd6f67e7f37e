/*
 * Keeps the tone curves as tables in the shared PipelineState and looks pixel values up in them.
 * An upload changes one curve's own table, while the pixels read the combined tables, so a new
 * curve takes effect once CombineCurveTables has run. The lookups themselves do not check for
 * empty tables; EnsureCurveTables has to come first.
 */
#include "engine/processing/curves.h"

#include <algorithm>
#include <cstring>

#include "engine/processing/pipeline_state.h"

namespace Keldra2 {
namespace {

inline Vec4 Curve(const float* t, Vec4 v) {
    Vec4 pos = Max(v, Vec4::Zero());  // not a number: 0
    // Capping at 1 before scaling keeps the index within 0 ... 10000, so even a lane above 1 loads
    // a valid entry, which the Select then drops. For example, 0.25 reads entry 2500.
    Vec4 idx = Min(pos, Vec4(1.0f)) * Vec4(10000.0f);
    alignas(16) int32_t i[4];
    TruncToInt(idx).Store(i);
    Vec4 looked = Vec4::Set(t[i[0]], t[i[1]], t[i[2]], t[i[3]]);
    return Select(CmpLe(pos, Vec4(1.0f)), looked, pos);
}

inline float Curve(const float* t, float v) {
    if (!(v > 0.0f)) v = 0.0f;
    if (v <= 1.0f) v = t[static_cast<int>(v * 10000.0f)];
    return v;
}

// Index of a combined entry: trunc(v * 10000) held to the table, so a channel
// curve outside 0 ... 1 reads the nearest end of the master curve.
inline int CombineIndex(float v) {
    const float x = v * 10000.0f;
    // Both range tests come before the cast, because converting an out-of-range float or NaN to
    // int is undefined. A channel value of 1.2 scales to 12000 and is held to the last entry.
    if (!(x > 0.0f)) return 0;
    if (x >= static_cast<float>(kCurveTableSize - 1)) return kCurveTableSize - 1;
    return static_cast<int>(x);
}

}  // namespace

void EnsureCurveTables() {
    PipelineState& p = Pipeline();
    if (!p.curveMaster.empty()) return;
    std::vector<float> identity(kCurveTableSize);
    for (int i = 0; i < kCurveTableSize; ++i) identity[i] = static_cast<float>(i) * 0.0001f;
    p.curveMaster = p.curveRed = p.curveGreen = p.curveBlue = identity;
    p.curveCombinedRed = p.curveCombinedGreen = p.curveCombinedBlue = identity;
}

void SetCurveTable(int type, const float* lut) {
    EnsureCurveTables();
    // A null lut still leaves the tables allocated; otherwise lut must hold kCurveTableSize
    // floats.
    if (!lut) return;
    PipelineState& p = Pipeline();
    std::vector<float>* t = nullptr;
    switch (type) {
        case 0: t = &p.curveMaster; break;
        case 1: t = &p.curveRed; break;
        case 2: t = &p.curveGreen; break;
        case 3: t = &p.curveBlue; break;
        default: return;
    }
    std::memcpy(t->data(), lut, sizeof(float) * kCurveTableSize);
}

void CombineCurveTables() {
    EnsureCurveTables();
    PipelineState& p = Pipeline();
    const float* m = p.curveMaster.data();
    for (int i = 0; i < kCurveTableSize; ++i) {
        // The channel curve's output is the position in the master: a red entry of 0.5 takes
        // master entry 5000.
        p.curveCombinedRed[i] = m[CombineIndex(p.curveRed[i])];
        p.curveCombinedGreen[i] = m[CombineIndex(p.curveGreen[i])];
        p.curveCombinedBlue[i] = m[CombineIndex(p.curveBlue[i])];
    }
}

template <typename V>
void ApplyCurves(V& R, V& G, V& B) {
    const PipelineState& p = Pipeline();
    R = Curve(p.curveCombinedRed.data(), R);
    G = Curve(p.curveCombinedGreen.data(), G);
    B = Curve(p.curveCombinedBlue.data(), B);
}
template void ApplyCurves<Vec4>(Vec4&, Vec4&, Vec4&);
template void ApplyCurves<float>(float&, float&, float&);

}  // namespace Keldra2
