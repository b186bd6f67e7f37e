// Curve tables and chromatic aberration.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/pipeline_state.h"

using namespace Keldra2;

namespace {

// Entry i holds offset + scale * i / 10000, so index 10000 stands for an input of 1. Ramp(0.5,
// 0.25) runs from 0.25 at entry 0 through 0.5 at 5000 to 0.75 at 10000.
std::vector<float> Ramp(float scale, float offset) {
    std::vector<float> t(kCurveTableSize);
    for (int i = 0; i < kCurveTableSize; ++i) t[i] = offset + scale * (i * 0.0001f);
    return t;
}

std::vector<float> Const(float v) { return std::vector<float>(kCurveTableSize, v); }

// Runs grey v through the curves stage alone, once per pixel form, and requires the red results to
// be equal. A NaN result skips that comparison because NaN never equals itself.
float Curves(float v) {
    StageSwitches s;
    s.curves = true;
    float px[4] = {v, v, v, 1};
    ProcessPixel(0, 0, px, Pipeline().cm, s);
    Vec4 R(v), G(v), B(v);
    ProcessPixelsSimd(0, 0, R, G, B, s);
    if (!std::isnan(px[0])) {
        EXPECT_EQ(R.Lane(2), px[0]);
    }
    return px[0];
}

// CombineLUTs must come last: the stage reads the combined tables, which an upload by itself
// leaves as they were.
void Upload(const std::vector<float>& master, const std::vector<float>& channel) {
    Set_RGB_LUT(1, const_cast<float*>(channel.data()));
    Set_RGB_LUT(2, const_cast<float*>(channel.data()));
    Set_RGB_LUT(3, const_cast<float*>(channel.data()));
    Set_RGB_LUT(0, const_cast<float*>(master.data()));
    CombineLUTs();
}

TEST(Curves, LookupRules) {
    // Master maps v to 0.5 v + 0.25; channels are the identity.
    Upload(Ramp(0.5f, 0.25f), Ramp(1.0f, 0.0f));
    // An input above 1 passes through unchanged instead of stopping at the table's last entry.
    EXPECT_EQ(Curves(1.7f), 1.7f);
    const float entry0 = Pipeline().curveCombinedRed[0];
    // Negative input and NaN both land on entry 0, so neither can index outside the table.
    EXPECT_EQ(Curves(-0.2f), entry0);
    EXPECT_EQ(Curves(std::nanf("")), entry0);
    EXPECT_EQ(Curves(1.0f), Pipeline().curveCombinedRed[10000]);
    EXPECT_EQ(Curves(0.5f), Pipeline().curveCombinedRed[5000]);
    EXPECT_NEAR(Curves(0.5f), 0.5f, 1e-4);
}

TEST(Curves, CombiningTables) {
    // With a constant master the channel curve cannot show, whatever it holds.
    Upload(Const(0.5f), Ramp(0.7f, 0.1f));
    for (float v : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(Curves(v), 0.5f);
    const std::vector<float> master = Ramp(0.9f, 0.05f);
    Upload(master, Const(0.25f));
    // The channel curve runs first and its value indexes the master: 0.25 reads entry 2500, about
    // 0.275. The opposite order would give 0.25.
    for (float v : {0.0f, 0.6f, 1.0f}) EXPECT_EQ(Curves(v), master[2500]);
    // Type 4 is ignored; an upload alone does not reach the stage.
    const float before = Curves(0.6f);
    const std::vector<float> other = Const(0.9f);
    Set_RGB_LUT(4, const_cast<float*>(other.data()));
    Set_RGB_LUT(1, const_cast<float*>(other.data()));
    EXPECT_EQ(Curves(0.6f), before);
    CombineLUTs();
    // Red's new 0.9 reads master entry 9000, while green still has 0.25 and so stays at entry
    // 2500.
    EXPECT_EQ(Pipeline().curveCombinedRed[6000], master[9000]);
    EXPECT_EQ(Pipeline().curveCombinedGreen[6000], master[2500]);
    // Channel values outside 0 ... 1 read the nearest end of the master curve.
    std::vector<float> wild = Const(1.5f);
    // Entry 0 falls below the range and the remaining entries lie above it, so one table tests
    // both ends.
    wild[0] = -0.5f;
    Upload(master, wild);
    EXPECT_EQ(Pipeline().curveCombinedBlue[0], master[0]);
    EXPECT_EQ(Pipeline().curveCombinedBlue[1], master[10000]);
}

// Holds the source image that the shared pipeline state is pointed at. The tests use one fixture
// at a time, since a second would replace the source and settings of the first.
struct CaFixture {
    RGBABuffer buffer;
    CaFixture(int w, int h, float intensity, bool r, bool g, bool b) : buffer(w, h) {
        // The seed comes from the size, so a given size repeats the same pixels from run to run.
        std::mt19937 rng(w * 31 + h);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        // The pad columns get random values too, so a trail that ran past the image width would
        // change the result.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < buffer.stride; ++x) buffer.At(x, y) = {d(rng), d(rng), d(rng), 1};
        Setup(intensity, r, g, b);
    }
    // Intensity, channel switches and source must be in place before SetupChromaticAberration,
    // which derives length, sample count, last weight and divisor from them. It may be called
    // again on the same buffer.
    void Setup(float intensity, bool r, bool g, bool b) {
        PipelineState& p = Pipeline();
        p.caIntensity = intensity;
        p.caRed = r;
        p.caGreen = g;
        p.caBlue = b;
        SetChromaticAberrationSource(&buffer);
        SetupChromaticAberration();
    }
    // The pixel's own value c, as the display passes it: the source pixel.
    std::array<float, 3> Four(int x, int y) {
        Vec4 px[4];
        // The four-pixel form works on groups starting at a multiple of 4: x = 10 loads pixels 8
        // to 11 and reads its answer from lane 2.
        const int x0 = x & ~3;
        for (int j = 0; j < 4; ++j) px[j] = Vec4::Load(&buffer.At(x0 + j, y).r);
        Transpose4(px[0], px[1], px[2], px[3]);
        ApplyChromaticAberration(x0, y, px[0], px[1], px[2]);
        return {px[0].Lane(x & 3), px[1].Lane(x & 3), px[2].Lane(x & 3)};
    }
    std::array<float, 3> One(int x, int y) {
        StageSwitches s;
        s.ca = true;
        float px[4] = {buffer.At(x, y).r, buffer.At(x, y).g, buffer.At(x, y).b, 1};
        ProcessPixel(x, y, px, Pipeline().cm, s);
        return {px[0], px[1], px[2]};
    }
};

TEST(ChromaticAberration, SetupValues) {
    CaFixture f(1000, 1000, 1.0f, true, false, false);
    const PipelineState& p = Pipeline();
    EXPECT_TRUE(p.caActive);
    // (1000 + 1000) * 0.5 * 0.0025 * 1 = 2.5. That rounds up to 3 samples, the last weighted by
    // the remaining 0.5, and the divisor adds 1 for the pixel itself.
    EXPECT_FLOAT_EQ(p.caLength, 2.5f);
    EXPECT_EQ(p.caSamples, 3);
    EXPECT_FLOAT_EQ(p.caLast, 0.5f);
    EXPECT_FLOAT_EQ(p.caDivisor, 3.5f);
    auto s = [&](int x) { return f.buffer.At(x, 10).r; };
    const float c = f.buffer.At(10, 10).r;
    EXPECT_FLOAT_EQ(f.Four(10, 10)[0], (c + s(11) + s(12) + 0.5f * s(13)) / 3.5f);
    f.Setup(1.2f, true, false, false);
    // A whole length keeps 3 samples with a full last weight of 1. It must not become 4 samples
    // with a last weight of 0.
    EXPECT_FLOAT_EQ(p.caLength, 3.0f);
    EXPECT_EQ(p.caSamples, 3);
    EXPECT_FLOAT_EQ(p.caLast, 1.0f);
    EXPECT_FLOAT_EQ(p.caDivisor, 4.0f);
    // Either zero intensity or no selected channel is enough to switch the stage off.
    f.Setup(0.0f, true, true, true);
    EXPECT_FALSE(p.caActive);
    f.Setup(1.0f, false, false, false);
    EXPECT_FALSE(p.caActive);
}

TEST(ChromaticAberration, RedAtTheRightEdge) {
    // 10 wide (stride 12), 10 high: r = 11 * i * 0.0025; i = 2.5 / 0.0275 gives r near 2.5, n = 3.
    CaFixture f(10, 10, 2.5f / 0.0275f, true, false, false);
    const PipelineState& p = Pipeline();
    ASSERT_EQ(p.caSamples, 3);
    const float s9 = f.buffer.At(9, 4).r;
    // From x = 8 the trail would read columns 9, 10 and 11, but those past the width are held to
    // 9. Columns 10 and 11 are random padding, so reading them would fail here.
    for (int x : {8, 9}) {
        const float c = f.buffer.At(x, 4).r;
        const float want = (c + s9 + s9 + p.caLast * s9) / p.caDivisor;
        EXPECT_FLOAT_EQ(f.Four(x, 4)[0], want) << x;
        EXPECT_FLOAT_EQ(f.One(x, 4)[0], want) << x;
    }
}

// The weights must add up to the divisor wherever a trail is cut short, or a constant image would
// darken or brighten near that edge. The sizes and intensities vary how the trails meet the
// borders.
TEST(ChromaticAberration, ConstantImageStaysConstantAtEveryEdge) {
    struct Case {
        int w, h;
        float intensity;
    } cases[] = {{10, 10, 90.0f}, {37, 23, 40.0f}, {16, 9, 12.0f}, {64, 64, 30.0f}, {13, 40, 100.0f}};
    for (const Case& k : cases) {
        CaFixture f(k.w, k.h, k.intensity, true, true, true);
        // Overwriting after setup works because the derived values depend on the buffer's size,
        // not its pixels, and the stage reads the buffer when applied.
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < f.buffer.stride; ++x) f.buffer.At(x, y) = {0.3f, 0.6f, 0.9f, 1};
        // With no samples the stage would return its input and the checks below would prove
        // nothing.
        ASSERT_GE(Pipeline().caSamples, 1);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                const auto v = f.Four(x, y);
                ASSERT_NEAR(v[0], 0.3f, 2e-6) << k.w << "x" << k.h << " at " << x << "," << y;
                ASSERT_NEAR(v[1], 0.6f, 2e-6) << k.w << "x" << k.h << " at " << x << "," << y;
                ASSERT_NEAR(v[2], 0.9f, 2e-6) << k.w << "x" << k.h << " at " << x << "," << y;
            }
    }
}

// Exact equality is intended, so both forms must add and round in the same order. The two
// intensities give lengths of about 0.26 and 2.16, that is 1 and 3 samples.
TEST(ChromaticAberration, OnePixelFormEqualsFourPixelForm) {
    for (float intensity : {3.0f, 25.0f}) {
        CaFixture f(37, 29, intensity, true, true, true);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 37; ++x) {
                const auto four = f.Four(x, y), one = f.One(x, y);
                for (int c = 0; c < 3; ++c) ASSERT_EQ(one[c], four[c]) << x << "," << y << " ch " << c;
            }
    }
}

}  // namespace
