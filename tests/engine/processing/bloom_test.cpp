// Bloom: its levels, the bright pass, the accumulation and the whole step.
#include "engine/processing/bloom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/processing/test_image.h"

using namespace Keldra2;

namespace {

using keldra_test::FilledBuffer;

BloomParams Params(float weight, float size, float threshold, float saturation) {
    BloomParams p;
    p.weight = weight;
    p.size = size;
    p.threshold = threshold;
    p.saturation = saturation;
    return p;
}

// The radius starts at (w + h) / 50 times the size and halves up to three times in all, stopping
// below 1. The list runs from the smallest: 15, 30 and 60 give boxes 2r + 1 of 31, 61 and 121,
// with the weight divided by 1, 2 and 3.
TEST(Bloom, LevelSizesAndWeights) {
    const auto levels = BloomLevels(1920, 1080, 1.0f, 1.0f);  // (w + h) / 50 = 60
    ASSERT_EQ(levels.size(), 3u);
    const int boxes[] = {31, 61, 121};
    const float weights[] = {1.0f, 0.5f, 1.0f / 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(levels[i].boxSize, boxes[i]);
        EXPECT_FLOAT_EQ(levels[i].weight, weights[i]);
    }
    EXPECT_EQ(BloomLevels(40, 40, 0.5f, 1.0f).size(), 0u);  // 1.6 x 0.5 < 1
    const auto two = BloomLevels(40, 40, 1.5f, -0.5f);      // 2.4, then 1.2, then 0.6
    ASSERT_EQ(two.size(), 2u);
    // Radii are cut to whole pixels: 1.2 becomes 1 and box 3, 2.4 becomes 2 and box 5. The
    // negative weight passes through, -0.5 / 2 = -0.25.
    EXPECT_EQ(two[0].boxSize, 3);
    EXPECT_EQ(two[1].boxSize, 5);
    EXPECT_FLOAT_EQ(two[1].weight, -0.25f);
}

TEST(Bloom, BrightPass) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Only red passes a threshold of 1, so green and blue add nothing to this root of weighted
    // squares.
    const float l = std::sqrt(0.299f * 4);  // 1.0936
    // Saturation moves each channel away from the grey l: at 2, red is l + 2 x (2 - l) = 4 - l.
    // NaN becomes 0 and infinity 1000 with the other channels kept, whereas a finite 3000 scales
    // the whole colour by 1/3, taking 1500 to 500.
    struct Case {
        float threshold, saturation;
        RGBAPixel in, out;
    } cases[] = {
        {1, 0, {2, 0.5f, 0.5f, 1}, {l, l, l, 1}},          // grey
        {1, 2, {2, 0.5f, 0.5f, 1}, {2 * 2 - l, 0, 0, 1}},  // 2.906; G and B clamp to 0
        {1, 1, {2, 0.5f, 0.5f, -1}, {2, 0, 0, 0}},         // negative alpha dropped
        {0.5f, 1, {nan, 1, 1, nan}, {0, 1, 1, 0}},        {0.5f, 1, {inf, 1, 1, 1}, {1000, 1, 1, 1}},
        {0, 1, {3000, 1500, 0, 1}, {1000, 500, 0, 1}},  // hue kept under the cap
    };
    for (const Case& c : cases) {
        RGBAPixel p = c.in;
        BloomBrightPass(&p, 1, c.threshold, c.saturation);
        EXPECT_NEAR(p.r, c.out.r, 1e-4);
        EXPECT_NEAR(p.g, c.out.g, 1e-4);
        EXPECT_NEAR(p.b, c.out.b, 1e-4);
        EXPECT_NEAR(p.a, c.out.a, 1e-6);
    }
}

TEST(Bloom, UniformImageGainsEveryLevel) {
    RGBABuffer img = FilledBuffer(1500, 1000, {0.5f, 0.5f, 0.5f, 1});  // size 1: three levels
    ApplyBloom(Params(1, 1, 0, 1), img);
    // Corners are sampled along with the middle, since a blur that darkened towards the edges
    // would lower the sum there.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{700, 500}, std::pair{1499, 999}}) {
        EXPECT_NEAR(img.At(x, y).r, 0.5f + 0.5f * (1 + 1.0f / 2 + 1.0f / 3), 1e-4);  // 1.4167
        EXPECT_FLOAT_EQ(img.At(x, y).a, 1.0f);                                       // held to 1
    }
    RGBABuffer small = FilledBuffer(40, 40, {0.5f, 0.5f, 0.5f, 1});
    ApplyBloom(Params(1, 0.5f, 0, 1), small);
    // The radius is 1.6 x 0.5 = 0.8, so there are no levels and the pixel must be bit for bit the
    // same.
    EXPECT_EQ(small.At(5, 5).r, 0.5f);
}

TEST(Bloom, TransparentNeighbourGainsAlpha) {
    RGBABuffer img = FilledBuffer(60, 40, {0, 0, 0, 0});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 30; ++x) img.At(x, y) = {4, 4, 4, 1};
    ApplyBloom(Params(1, 2, 1, 1), img);
    // Column 29 is the last opaque one, so any alpha or colour in column 31 has come across
    // through the blur.
    EXPECT_GT(img.At(31, 20).a, 0.0f);
    EXPECT_LE(img.At(31, 20).a, 1.0f);
    EXPECT_GT(img.At(31, 20).r, 0.0f);
}

// A NaN that entered the blur would be summed into its neighbours, so it has to be dealt with in
// the bright pass, at a zero threshold as well.
TEST(Bloom, BadPixelsStayLocal) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (float threshold : {0.0f, 0.5f}) {
            RGBABuffer img = FilledBuffer(50, 40, {0.8f, 0.8f, 0.8f, 1});
            img.At(25, 20) = {bad, 1, 1, 1};
            ApplyBloom(Params(1, 2, threshold, 1), img);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 50; ++x) {
                    // The bad pixel is left out because bloom adds to the source, which still
                    // holds the bad value there.
                    if (x == 25 && y == 20) continue;
                    const RGBAPixel& p = img.At(x, y);
                    ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.a))
                        << x << "," << y << " bad " << bad;
                }
        }
    }
}

}  // namespace
