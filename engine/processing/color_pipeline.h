// The per-pixel colour pipeline: ten stages in a fixed order, each switched per
// call, reading their parameters from PipelineState.
//   1 chromatic aberration   2 vignette   3 colour matrix   4 curves   5 gamma
//   6 S-curve contrast   7 sRGB encoding   8 filmic tonemapping
//   9 user 3D LUT   10 ICC
// The order is written once, over Vec4 and float, in two forms that give the
// same values: ProcessPixelsSimd on four pixels held as planar R, G, B vectors
// (the display), ProcessPixel on one pixel (probe, save, PSD layers). Alpha never
// enters the pipeline.
#pragma once

#include "engine/common/vec4.h"
#include "engine/processing/pipeline_state.h"

namespace Keldra2 {

class ChromaticAberrationRows;

// ---- set-up, on the calling thread before any row runs ----
// Makes the gamma table current for g (allocated on the first call).
void BuildGammaTable(float g);
// Builds the sRGB table if it does not exist.
void BuildSrgbTable();
// Derives centre, radius and constants from the stored intensity, offsets,
// falloff and image size.
void SetupVignette();
void SetupSCurve(float contrast);
// Stores the seven coefficients, also as four-lane vectors.
void SetColorMatrix(const float* cm);
// Stores the weights; active when either is above 0.
void SetTonemapping(float highlights, float shadows);

// ---- the stages ----
// x: column of the first of the four pixels (a multiple of 4); y: row. ca: the
// chromatic aberration of the band being processed, at row y (null: the group
// is computed on its own).
void ProcessPixelsSimd(int x, int y, Vec4& R, Vec4& G, Vec4& B, const StageSwitches& s,
                       const ChromaticAberrationRows* ca = nullptr);
// pixel: R, G, B, A (A untouched); cm: the seven coefficients used when matrix is on.
void ProcessPixel(int x, int y, float* pixel, const float* cm, const StageSwitches& s);
// The gamma stage alone (the display's bypass).
void ApplyGamma(Vec4& R, Vec4& G, Vec4& B);

}  // namespace Keldra2
