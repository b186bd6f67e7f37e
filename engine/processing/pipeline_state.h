// PipelineState: the process-wide parameters of the per-pixel colour pipeline.
// Every processing call (display, probe, save, PSD layer) sets the groups it
// uses before it touches pixels; the stages only read them. One processing call
// runs at a time: callers hold ProcessingMutex() for the whole call.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/common/vec4.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

struct LutStore;  // the 3D LUT stores (user LUT, ICC) of the LUT and ICC work

// Entries of the gamma and sRGB tables: 0 ... 5.0 in steps of 0.0001.
constexpr int kToneTableSize = 50001;
// Entries of each curve table: 0 ... 1.0 in steps of 0.0001.
constexpr int kCurveTableSize = 10001;

struct PipelineState {
    // ---- colour matrix (stage 3) ----
    float cm[7] = {1, 0, 1, 0, 1, 0, 0};
    Vec4 cmLanes[7];  // each coefficient in four lanes

    // ---- gamma (stage 5) ----
    float gamma = 1.0f;
    float invGamma = 1.0f;
    std::vector<float> gammaTable;  // empty until the first BuildGammaTable

    // ---- vignette (stage 2) ----
    float vignetteIntensity = 0, vignetteOffsetX = 0, vignetteOffsetY = 0, vignetteFalloff = 0;
    int32_t vignetteWidth = 0, vignetteHeight = 0;  // the image size it was set up for
    float vignetteCx = 0, vignetteCy = 0, vignetteRadius = 0;
    float vignetteScale = 0;  // intensity / radius
    float vignetteHalf = 0;   // falloff * 0.5
    float vignetteOneMinusHalf = 1;
    float vignetteOneMinusFalloff = 1;
    Vec4 vignetteCxLanes;  // (cx, cx - 1, cx - 2, cx - 3)
    bool vignetteActive = false;

    // ---- user 3D LUT (stage 9) ----
    // The store keeps the call's LUT settings (log input, swap, weight, selected
    // lattice); the stage stays off while no store is installed.
    LutStore* userLut = nullptr;

    // ---- chromatic aberration (stage 1) ----
    float caIntensity = 0;
    bool caRed = false, caGreen = false, caBlue = false;
    bool caActive = false;
    const RGBAPixel* caSource = nullptr;  // the buffer the neighbours come from
    int32_t caStride = 0, caHeight = 0, caWidth = 0;
    float caLength = 0;     // r: trail length in pixels
    int32_t caSamples = 0;  // n
    float caLast = 1;       // L: weight of the farthest sample
    float caDivisor = 1;    // D = r + 1

    // ---- filmic tonemapping (stage 8) ----
    float tonemapHighlights = 0, tonemapShadows = 0;
    bool tonemapActive = false;

    // ---- ICC (stage 10) ----
    // The ICC store keeps the transform's lattice and weight; off until one is set.
    bool iccActive = false;
    LutStore* iccLut = nullptr;

    // ---- S-curve contrast (stage 6) ----
    float sCurveK = 0;

    // ---- sRGB encoding (stage 7) ----
    std::vector<float> srgbTable;  // built once on first use

    // ---- clamp colour of the result writers ----
    uint8_t clampR = 0, clampG = 0, clampB = 0;

    // ---- curve tables (stage 4) ----
    // master, red, green, blue as uploaded; the combined ones are what the stage reads.
    std::vector<float> curveMaster, curveRed, curveGreen, curveBlue;
    std::vector<float> curveCombinedRed, curveCombinedGreen, curveCombinedBlue;
};

PipelineState& Pipeline();
// Held by every processing call from its first change of PipelineState or the
// working buffer to its last pixel.
std::mutex& ProcessingMutex();

// The ten stage switches of one call, in stage order of use.
struct StageSwitches {
    bool ca = false;
    bool vignette = false;
    bool matrix = false;
    bool curves = false;
    bool gamma = false;
    bool scurve = false;
    bool srgb = false;
    bool tonemap = false;
    bool lut = false;
    bool icc = false;
};

}  // namespace Keldra2
