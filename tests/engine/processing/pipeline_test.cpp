// The colour pipeline's stages, in both forms, against independent references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/pipeline_state.h"

using namespace Keldra2;

namespace {

// Runs one pixel through both forms (the four-pixel form with the pixel in all
// lanes at a column that is a multiple of 4); checks they agree and returns the
// one-pixel result.
std::array<float, 3> Both(float r, float g, float b, const StageSwitches& s, int x = 0, int y = 0,
                          const float* cm = nullptr, float tol = 0.0f) {
    float px[4] = {r, g, b, 1.0f};
    ProcessPixel(x, y, px, cm ? cm : Pipeline().cm, s);
    Vec4 R(r), G(g), B(b);
    ProcessPixelsSimd(x & ~3, y, R, G, B, s);
    const int lane = x & 3;
    const float simd[3] = {R.Lane(lane), G.Lane(lane), B.Lane(lane)};
    for (int c = 0; c < 3; ++c) {
        if (std::isnan(px[c])) {
            EXPECT_TRUE(std::isnan(simd[c]));
        } else if (px[c] != simd[c]) {  // equal infinities agree too
            EXPECT_NEAR(px[c], simd[c], tol * std::max(1.0f, std::fabs(px[c]))) << "channel " << c;
        }
    }
    return {px[0], px[1], px[2]};
}

StageSwitches Only(bool StageSwitches::*stage) {
    StageSwitches s;
    s.*stage = true;
    return s;
}

TEST(Gamma, TableBelowFiveAndPowerAbove) {
    BuildGammaTable(2.2f);
    auto s = Only(&StageSwitches::gamma);
    EXPECT_NEAR(Both(0.25f, 0, 0, s)[0], std::pow(0.25, 1 / 2.2), 1e-6);
    EXPECT_NEAR(Both(0.25f, 0, 0, s)[0], 0.5325f, 1e-4);
    EXPECT_NEAR(Both(6.0f, 0, 0, s)[0], std::pow(6.0, 1 / 2.2), 1e-5);
    EXPECT_NEAR(Both(6.0f, 0, 0, s)[0], 2.2579f, 1e-4);
    EXPECT_EQ(Both(-0.1f, 0, 0, s)[0], -0.1f);
    EXPECT_TRUE(std::isnan(Both(NAN, 0, 0, s)[0]));
    // No interpolation: the value of the table entry below.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(0.0001f, 5.0f);
    for (int i = 0; i < 2000; ++i) {
        const float v = d(rng);
        const int idx = static_cast<int>(v * 10000.0f);
        const double ref = std::pow(static_cast<double>(static_cast<float>(idx) * 0.0001f), 1 / 2.2);
        EXPECT_NEAR(Both(v, v, v, s)[1], ref, 2e-6 * ref) << v;
    }
    // A new gamma rebuilds the table.
    BuildGammaTable(1.8f);
    EXPECT_NEAR(Both(0.25f, 0, 0, s)[0], std::pow(0.25, 1 / 1.8), 1e-6);
}

double Iec61966Srgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

TEST(Srgb, KnownValuesAndTheStandardCurve) {
    BuildSrgbTable();
    auto s = Only(&StageSwitches::srgb);
    EXPECT_NEAR(Both(0.002f, 0, 0, s)[0], 0.02584f, 1e-6);
    EXPECT_EQ(Both(1.0f, 0, 0, s)[0], 1.0f);  // exactly: white shows 255
    EXPECT_NEAR(Both(7.0f, 0, 0, s)[0], 2.3184f, 1e-4);
    EXPECT_EQ(Both(-0.5f, 0, 0, s)[0], -0.5f);
    // Within one table step of the standard's curve over 0 ... 5 (and exact above).
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.0f, 6.0f);
    for (int i = 0; i < 4000; ++i) {
        const float v = d(rng);
        if (v <= 0) continue;
        const double ref = Iec61966Srgb(v);
        const double step = v <= 5.0f ? ref - Iec61966Srgb(std::max(0.0, v - 0.0001)) : 0.0;
        EXPECT_NEAR(Both(v, 0, 0, s)[0], ref, step + 1e-6) << v;
    }
}

TEST(SCurve, StrengthAndValues) {
    struct Case {
        float contrast, in, out;
    } cases[] = {{0.5f, 0.75f, 0.625f}, {0.5f, 0.25f, 0.375f}, {2.0f, 0.75f, 0.8333333f},
                 {2.0f, 1.2f, 1.2f},    {2.0f, -0.1f, -0.1f},  {0.5f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SetupSCurve(c.contrast);
        EXPECT_NEAR(Both(c.in, c.in, c.in, Only(&StageSwitches::scurve))[0], c.out, 1e-6)
            << c.contrast << " " << c.in;
    }
    SetupSCurve(0.5f);
    EXPECT_FLOAT_EQ(Pipeline().sCurveK, 0.5f);
    SetupSCurve(2.0f);
    EXPECT_FLOAT_EQ(Pipeline().sCurveK, -2.0f);
    SetupSCurve(0.0f);
    EXPECT_NEAR(Pipeline().sCurveK, 8.0e-16, 1e-20);
    SetupSCurve(1.0f);
    EXPECT_EQ(Pipeline().sCurveK, 0.0f);  // the display then leaves the stage off
}

TEST(Tonemapping, FilmicValuesInBothForms) {
    auto s = Only(&StageSwitches::tonemap);
    SetTonemapping(1.0f, 1.0f);
    EXPECT_NEAR(Both(0.5f, 1.0f, 0.18f, s, 0, 0, nullptr, 2e-6)[0], 0.5520f, 1e-4);
    EXPECT_NEAR(Both(0.5f, 1.0f, 0.18f, s, 0, 0, nullptr, 2e-6)[1], 0.8412f, 1e-4);
    EXPECT_NEAR(Both(0.5f, 1.0f, 0.18f, s, 0, 0, nullptr, 2e-6)[2], 0.1241f, 1e-4);
    SetTonemapping(0.0f, 0.0f);
    EXPECT_FALSE(Pipeline().tonemapActive);
    EXPECT_EQ(Both(0.5f, 3.0f, 0.18f, s)[1], 3.0f);
    SetTonemapping(0.0f, 0.5f);
    EXPECT_TRUE(Pipeline().tonemapActive);
    EXPECT_EQ(Both(-0.5f, 0, 0, s)[0], 0.0f);
    // The four-lane power against the library's over a wide range.
    SetTonemapping(0.7f, 0.3f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1.0f, 40.0f);
    for (int i = 0; i < 2000; ++i) {
        const float v = d(rng);
        Both(v, v * 0.5f, v * 0.01f, s, 0, 0, nullptr, 3e-6);
    }
    Both(1e30f, 1e10f, 1e-30f, s, 0, 0, nullptr, 3e-6);
}

// Huge and infinite values take the curve's limit: the brightest pixels stay the
// brightest (at highlight weight 1 the blend would cancel to 0 in single precision).
TEST(Tonemapping, HugeAndInfiniteValuesKeepTheCurvesLimit) {
    auto s = Only(&StageSwitches::tonemap);
    const float big[] = {100.0f, 1e6f, 1.6e7f, 1.7e7f, 3e8f, 1e20f, 3e38f, INFINITY};
    for (float hw : {1.0f, 0.5f}) {
        SCOPED_TRACE(hw);
        SetTonemapping(hw, 0.3f);
        float previous = 0.0f;
        for (float v : big) {
            const float out = Both(v, v, v, s)[0];
            EXPECT_GE(out, previous) << v;
            if (hw == 1.0f) {
                EXPECT_NEAR(out, 1.0f, 1e-4f) << v;
            }
            previous = out;
        }
        if (hw < 1.0f) {
            EXPECT_EQ(previous, INFINITY);
        }
    }
    SetTonemapping(0.0f, 0.0f);
}

TEST(Vignette, SmoothFalloffToBlack) {
    PipelineState& p = Pipeline();
    p.vignetteIntensity = 1.0f;
    p.vignetteOffsetX = p.vignetteOffsetY = 0.0f;
    p.vignetteFalloff = 0.5f;
    p.vignetteWidth = 200;
    p.vignetteHeight = 100;
    SetupVignette();
    ASSERT_TRUE(p.vignetteActive);
    auto s = Only(&StageSwitches::vignette);
    EXPECT_FLOAT_EQ(Both(1, 1, 1, s, 100, 50)[0], 1.0f);
    EXPECT_NEAR(Both(1, 1, 1, s, 100, 0)[0], 0.6560f, 1e-4);
    EXPECT_EQ(Both(1, 1, 1, s, 0, 0)[0], 0.0f);
    EXPECT_EQ(Both(1, 1, 1, s, 0, 50)[0], 0.0f);
    // Every lane of a group at its own column, in both forms.
    for (int x = 96; x < 104; ++x) Both(0.8f, 0.5f, 0.2f, s, x, 17, nullptr, 1e-7f);
    // Fully dark means black, even for the brightest pixels.
    EXPECT_EQ(Both(1e30f, 1e30f, 1e30f, s, 0, 0)[0], 0.0f);
    p.vignetteIntensity = 0.0f;
    SetupVignette();
    EXPECT_FALSE(p.vignetteActive);
}

// Off-centre, against the formula worked in double: the centre moves by the
// offsets, the factor falls smoothly and is exactly 0 beyond the black distance.
TEST(Vignette, OffsetsFollowTheFormula) {
    PipelineState& p = Pipeline();
    const int W = 160, H = 90;
    const double I = 1.3, oX = 0.2, oY = -0.1, f = 0.4;
    p.vignetteIntensity = float(I);
    p.vignetteOffsetX = float(oX);
    p.vignetteOffsetY = float(oY);
    p.vignetteFalloff = float(f);
    p.vignetteWidth = W;
    p.vignetteHeight = H;
    SetupVignette();
    ASSERT_TRUE(p.vignetteActive);
    const double cx = W * oX + W * 0.5, cy = H * oY + H * 0.5, r = std::hypot(W / 2.0, H / 2.0), h = f / 2;
    auto s = Only(&StageSwitches::vignette);
    int black = 0, partial = 0;
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 3) {
            const double d = std::hypot(cx - x, cy - y) * I / r;
            const double t = (std::clamp(d, h, 1 - h) - h) / (1 - f), u = 1 - t;
            const double want = d >= 1 - h ? 0.0 : (3 - 2 * u) * u * u;
            const float got = Both(2.0f, 1.0f, 0.5f, s, x, y)[1];
            if (want == 0.0) {
                EXPECT_EQ(got, 0.0f) << x << "," << y;
                ++black;
            } else {
                EXPECT_NEAR(got, want, 2e-5) << x << "," << y;
                partial += want < 1.0;
            }
        }
    EXPECT_GT(black, 20);
    EXPECT_GT(partial, 100);
    // The centre keeps its value.
    EXPECT_EQ(Both(1.0f, 1.0f, 1.0f, s, int(cx), int(cy))[0], 1.0f);
}

TEST(ColorMatrix, OffsetAndClampAtZero) {
    const float cm[7] = {1, 0, 1, 0, 1, 0, -0.1f};
    SetColorMatrix(cm);
    auto out = Both(0.5f, 0.05f, 1.0f, Only(&StageSwitches::matrix), 0, 0, cm);
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.9f);
    // Cross terms: R' = c0 R + c3 G + c5 B + c6, G' = c1 R + c2 G + c5 B + c6, B' = c1 R + c3 G + c4 B + c6.
    const float mix[7] = {2, 0.5f, 3, 0.25f, 4, 0.125f, 0};
    SetColorMatrix(mix);
    out = Both(1, 1, 1, Only(&StageSwitches::matrix), 0, 0, mix);
    EXPECT_FLOAT_EQ(out[0], 2 + 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(out[1], 0.5f + 3 + 0.125f);
    EXPECT_FLOAT_EQ(out[2], 0.5f + 0.25f + 4);
}

TEST(Pipeline, FullChainFormsAgree) {
    const float cm[7] = {1.1f, 0.05f, 0.9f, 0.02f, 1.05f, 0.01f, 0.01f};
    SetColorMatrix(cm);
    BuildGammaTable(2.2f);
    BuildSrgbTable();
    SetupSCurve(1.3f);
    SetTonemapping(0.6f, 0.4f);
    PipelineState& p = Pipeline();
    p.vignetteIntensity = 0.8f;
    p.vignetteFalloff = 0.3f;
    p.vignetteWidth = 640;
    p.vignetteHeight = 480;
    SetupVignette();
    StageSwitches s;
    s.vignette = s.matrix = s.gamma = s.scurve = s.srgb = s.tonemap = true;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-0.2f, 8.0f);
    for (int i = 0; i < 1000; ++i)
        Both(d(rng), d(rng), d(rng), s, static_cast<int>(rng() % 640), static_cast<int>(rng() % 480), cm,
             4e-6f);
}

}  // namespace
