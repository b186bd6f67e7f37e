// The effects stage (order, conditions, the blur/sharpen choice, `filled`, the
// glare, noise and bloom steps),
// firefly removal and sharpening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/blur.h"
#include "engine/processing/effects.h"
#include "engine/processing/filters.h"

using namespace Keldra2;

namespace {

// Fills the padding up to the stride as well, and sets `filled` so that a test can see whether
// ApplyEffects clears it.
RGBABuffer Filled(int w, int h, RGBAPixel v) {
    RGBABuffer b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.stride; ++x) b.At(x, y) = v;
    b.filled = true;
    return b;
}

// The fixed seed makes every call with the same size and seed return the same image, which the
// exact comparisons rely on.
RGBABuffer Noise(int w, int h, unsigned seed) {
    RGBABuffer b(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.stride; ++x) b.At(x, y) = {d(rng), d(rng), d(rng), 1.0f};
    b.filled = true;
    return b;
}

// Bitwise, but over the visible width alone, so differing padding is ignored. The second buffer
// must be at least as large as the first.
bool Same(const RGBABuffer& a, const RGBABuffer& b) {
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), sizeof(RGBAPixel) * a.width) != 0) return false;
    return true;
}

// All defaults together switch every step off, so a test sets just the values it is about.
struct Effects {
    float blurSharpen = 0, bloomWeight = 0, bloomSize = 0, fireflyThresh = 0, noiseThresh = 0;
    DoFSettings dof;
    GlareSettings glare;
    void Run(RGBABuffer& b) const {
        ApplyEffects(b, blurSharpen, bloomWeight, bloomSize, 0.5f, 1.0f, fireflyThresh, noiseThresh, dof,
                     glare, nullptr);
    }
};

TEST(Effects, ConditionsAndFilled) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Effects e;
        bool runs;
    };
    // Each of these starts from the neutral defaults and changes one effect, so a wrong `filled`
    // points to a single condition.
    Effects none, bloom, bloomNoSize, glareNoSize, glare, dofZero, dofNan, noise, blurNan;
    bloom.bloomWeight = -0.5f;
    bloom.bloomSize = 1.0f;
    bloomNoSize.bloomWeight = 1.0f;
    glareNoSize.glare = {0.0f, 1.0f, 0.5f, 0.0f, true};
    glare.glare = {1.0f, 1.0f, 0.5f, 0.0f, true};
    dofZero.dof.enabled = true;
    dofNan.dof.enabled = true;
    // An amount that is not a number still counts as switched on, unlike the same value for blur,
    // which selects neither blur nor sharpening.
    dofNan.dof.amount = nan;
    noise.noiseThresh = 0.2f;
    blurNan.blurSharpen = nan;
    const Case cases[] = {
        {"nothing", none, false},
        {"bloom, negative weight", bloom, true},
        {"bloom of size 0", bloomNoSize, false},
        {"glare of size 0", glareNoSize, false},
        {"glare", glare, true},
        {"depth of field of amount 0", dofZero, false},
        {"depth of field, amount not a number", dofNan, true},
        {"noise", noise, true},
        {"blur not a number", blurNan, false},
    };
    for (const Case& c : cases) {
        RGBABuffer b = Noise(9, 7, 1), before = b;
        c.e.Run(b);
        // `filled` is cleared as soon as a step runs and must survive otherwise, together with
        // every pixel.
        EXPECT_EQ(b.filled, !c.runs) << c.what;
        if (!c.runs) {
            EXPECT_TRUE(Same(b, before)) << c.what;
        }
    }
}

// The glare, noise and bloom steps reach their effects, with progress as
// stages 2 and 1.
std::vector<std::pair<int, float>> g_stageReports;
// Guards the list against reports arriving from several threads at once. The test reads it without
// the lock, after ApplyEffects has returned.
std::mutex g_stageMutex;
void RecordStage(int stage, float f) {
    std::lock_guard<std::mutex> lock(g_stageMutex);
    g_stageReports.push_back({stage, f});
}

TEST(Effects, GlareNoiseAndBloomRun) {
    SetGlarePreset(3);
    GlareSettings glare{2.0f, 1.0f, 0.5f, 0.0f, true};
    const RGBABuffer input = Noise(60, 50, 2);
    struct Case {
        float noise, bloomWeight;
        GlareSettings glare;
        // The stage number expected in each report; -1 stands for an effect that reports nothing.
        int stage;
    } cases[] = {{0, 0, glare, 2}, {1.0f, 0, GlareSettings{}, 1}, {0, 1.0f, GlareSettings{}, -1}};
    for (const Case& c : cases) {
        RGBABuffer b = input;
        g_stageReports.clear();
        ApplyEffects(b, 0, c.bloomWeight, 1.0f, 0.5f, 1.0f, 0, c.noise, DoFSettings{}, c.glare, RecordStage);
        EXPECT_FALSE(Same(b, input)) << c.stage;
        if (c.stage < 0) {
            EXPECT_TRUE(g_stageReports.empty());  // bloom reports nothing
            continue;
        }
        ASSERT_GE(g_stageReports.size(), 2u);
        for (auto [stage, f] : g_stageReports) EXPECT_EQ(stage, c.stage);
        // Progress must open with exactly 0 and close with exactly 1, whatever comes between.
        EXPECT_EQ(g_stageReports.front().second, 0.0f);
        EXPECT_EQ(g_stageReports.back().second, 1.0f);
    }
    SetGlareImage(0);
}

TEST(Effects, BoxHalfWidths) {
    // The half width is trunc((w + h) / 50 * amount): 1500 / 50 * 0.1 = 3, while 0.02 gives 0.6
    // and so 0. The third case is 6000 / 50 * 20 = 2400.
    EXPECT_EQ(BoxHalfWidth(1000, 500, 0.1f), 3);
    EXPECT_EQ(BoxHalfWidth(1000, 500, 0.02f), 0);
    EXPECT_EQ(BoxHalfWidth(3840, 2160, 20.0f), 2400);
    // Far beyond any image: held, never overflowing.
    EXPECT_EQ(BoxHalfWidth(65535, 65535, 1e30f), kMaxBoxHalf);
    EXPECT_EQ(BoxHalfWidth(100, 100, std::numeric_limits<float>::infinity()), kMaxBoxHalf);
    // The full box is twice the half width plus the centre pixel, and at the limit that still has
    // to fit in 32 bits.
    EXPECT_LT(int64_t(2) * kMaxBoxHalf + 1, int64_t(std::numeric_limits<int32_t>::max()));
}

// The half width decides between the blurs: above 0 it is a box of 2 * 3 + 1 = 7, at 0 a Gaussian
// with 2.5 times the amount. Negative values sharpen by their magnitude. Results are compared bit
// for bit, so the expected image must go through the same passes in the same order.
TEST(Effects, BlurOrSharpenChoice) {
    const RGBABuffer src = Noise(1000, 500, 2);
    // 0.1: box blur of size 7.
    RGBABuffer a = src, want = src;
    Effects e;
    e.blurSharpen = 0.1f;
    e.Run(a);
    BlurParams p;
    p.boxSize = 7;
    BoxBlurRows(p, want);
    BoxBlurColumns(p, want);
    EXPECT_TRUE(Same(a, want));
    // 0.02: Gaussian with amount 0.05.
    a = src;
    want = src;
    e.blurSharpen = 0.02f;
    e.Run(a);
    p.amount = 0.02f * 2.5f;
    GaussianBlur(p, want);
    EXPECT_TRUE(Same(a, want));
    // -0.3: sharpen by 0.3.
    a = src;
    want = src;
    e.blurSharpen = -0.3f;
    e.Run(a);
    Sharpen(want, 0.3f);
    EXPECT_TRUE(Same(a, want));
}

// With the blur first, the pixel of 50 would be smeared over its neighbours and no longer stand
// out. Removed first, it leaves a flat 0.1 that the blur keeps.
TEST(Effects, FirefliesBeforeTheBlur) {
    RGBABuffer src = Filled(20, 20, {0.1f, 0.1f, 0.1f, 1});
    src.At(7, 7) = {50, 50, 50, 1};
    RGBABuffer a = src, want = src;
    Effects e;
    e.fireflyThresh = 0.5f;
    e.blurSharpen = 0.3f;  // m = trunc(40 / 50 * 0.3) = 0: the Gaussian
    e.Run(a);
    RemoveFireflies(want, 0.5f);
    BlurParams p;
    p.amount = 0.3f * 2.5f;
    GaussianBlur(p, want);
    EXPECT_TRUE(Same(a, want));
    EXPECT_NEAR(a.At(7, 7).r, 0.1f, 1e-5);
}

TEST(Fireflies, Cases) {
    const RGBAPixel dark{0.1f, 0.1f, 0.1f, 1}, bright{5, 5, 5, 1};
    // A single bright pixel becomes the mean of its neighbours.
    RGBABuffer b = Filled(7, 7, dark);
    b.At(3, 3) = bright;
    // One lighter neighbour tells a true mean from a copied neighbour: (0.7 + 0.2) / 8 = 0.1125.
    b.At(2, 2) = {0.2f, 0.2f, 0.2f, 1};
    RemoveFireflies(b, 0.5f);
    EXPECT_NEAR(b.At(3, 3).r, (0.1f * 7 + 0.2f) / 8, 1e-6);
    EXPECT_FLOAT_EQ(b.At(3, 3).a, 1.0f);
    // A one-pixel line, horizontal or vertical, stays.
    for (bool horizontal : {true, false}) {
        RGBABuffer l = Filled(7, 7, dark);
        // The tested pixel has six dark neighbours and two bright ones along the line, and must
        // still not count as a firefly.
        for (int i = 0; i < 7; ++i) (horizontal ? l.At(i, 3) : l.At(3, i)) = bright;
        RemoveFireflies(l, 0.5f);
        EXPECT_EQ(l.At(3, 3).r, 5.0f) << horizontal;
    }
    // Only four darker neighbours: stays.
    RGBABuffer f = Filled(7, 7, bright);
    // Darkens the four direct neighbours and leaves the diagonal ones bright.
    f.At(3, 2) = f.At(2, 3) = f.At(4, 3) = f.At(3, 4) = dark;
    RemoveFireflies(f, 0.5f);
    EXPECT_EQ(f.At(3, 3).r, 5.0f);
    // A black pixel is never a firefly; tiny images are left alone.
    RGBABuffer z = Filled(5, 5, dark);
    z.At(2, 2) = {0, 0, 0, 0};
    RemoveFireflies(z, 0.5f);
    EXPECT_EQ(z.At(2, 2).r, 0.0f);
    // At two columns wide, no pixel has neighbours on all eight sides.
    RGBABuffer tiny = Filled(2, 5, dark), tinyBefore = tiny;
    tiny.At(1, 2) = bright;
    // The copy was made before the bright pixel was set, so it needs the same pixel for the
    // comparison to hold.
    tinyBefore.At(1, 2) = bright;
    RemoveFireflies(tiny, 0.5f);
    EXPECT_TRUE(Same(tiny, tinyBefore));
}

// An inner pixel gains amount times its difference from the mean of its four direct neighbours. In
// a flat image that difference is 0, so the values must come back bit for bit.
TEST(Sharpen, Cases) {
    RGBABuffer flat = Filled(6, 6, {0.4f, 0.4f, 0.4f, 0.4f}), flatBefore = flat;
    Sharpen(flat, 0.7f);
    EXPECT_TRUE(Same(flat, flatBefore));
    RGBABuffer dot = Filled(5, 5, {0, 0, 0, 0});
    dot.At(2, 2) = {1, 1, 1, 1};
    Sharpen(dot, 1.0f);
    // 1 + 1 * (1 - 0) = 2: results are not held at 1, and alpha is sharpened like the colours.
    EXPECT_FLOAT_EQ(dot.At(2, 2).r, 2.0f);
    EXPECT_FLOAT_EQ(dot.At(2, 2).a, 2.0f);
    EXPECT_EQ(dot.At(2, 1).r, 0.0f);  // -0.25, held at 0
    // The border keeps its values.
    RGBABuffer edge = Filled(5, 5, {0, 0, 0, 0});
    edge.At(0, 2) = {1, 1, 1, 1};
    Sharpen(edge, 1.0f);
    EXPECT_EQ(edge.At(0, 2).r, 1.0f);
    // Two rows are all border, so there is no inner pixel to change.
    RGBABuffer tiny = Filled(5, 2, {0, 0, 0, 0}), tinyBefore = tiny;
    Sharpen(tiny, 1.0f);
    EXPECT_TRUE(Same(tiny, tinyBefore));
}

}  // namespace
