// Curve tables: the master, red, green and blue curves as uploaded (10001
// samples over 0 ... 1 each) and the three combined tables (channel curve, then
// master) that the curves stage (stage 4) reads with one lookup per channel.
#pragma once

#include "engine/common/vec4.h"

namespace Keldra2 {

// Allocates all seven tables together on first use (identity curves).
void EnsureCurveTables();
// type 0 master, 1 red, 2 green, 3 blue; any other type is ignored.
void SetCurveTable(int type, const float* lut);
void CombineCurveTables();

// Values not above 0 (and values that are not numbers) read entry 0, values up
// to 1 entry trunc(v * 10000); values above 1 pass unchanged.
// V: Vec4 (four pixels) or float (one pixel).
template <typename V>
void ApplyCurves(V& R, V& G, V& B);

}  // namespace Keldra2
