/*
 * Checks how a depth image becomes the renderer's depth source and how single depths are read
 * back. Each test registers small depth and colour images under ids, installs them with
 * SetDoFZSource and probes them with GetDepthAtPoint. The source lives in the shared DoFRenderer
 * instance, so it outlasts a test until it is replaced or removed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/exports.h"
#include "engine/processing/dof_renderer.h"
#include "tests/engine/processing/test_image.h"

using keldra_test::TestImage;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct DepthCase {
    const char* name;
    float depths[4];  // the depth image's red channel, row 0
    float alphas[4];  // its alpha
    // Where the colour image is opaque, a depth of 0 is raised to 1e-5; where its alpha is 0, the
    // 0 stays. The first case shows both.
    float colorAlpha[4];
    bool invert;
    float want[4];
};

TEST(DoFZSource, Normalisation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Finite depths are scaled from their smallest to their largest value: 2, 4, 6 become 0, 0.5,
    // 1. Infinity gives 1, while minus infinity and not a number give 0. Inversion comes before
    // the lift to 1e-5, so an inverted 1 ends as 1e-5.
    const DepthCase cases[] = {
        {"all equal", {3, 3, 3, 3}, {1, 1, 1, 1}, {1, 0, 1, 0}, false, {1e-5f, 0, 1e-5f, 0}},
        {"all equal, inverted", {3, 3, 3, 3}, {1, 1, 1, 1}, {1, 0, 1, 0}, true, {1, 1, 1, 1}},
        {"transparent depth is 0",
         {10, 110, 60, 7},
         {1, 1, 1, 0},
         {1, 1, 1, 1},
         false,
         {10 / 110.f, 1, 60 / 110.f, 1e-5f}},
        {"inverted far end",
         {10, 110, 60, 7},
         {1, 1, 1, 0},
         {1, 1, 1, 0},
         true,
         {1 - 10 / 110.f, 1e-5f, 1 - 60 / 110.f, 1}},
        {"infinities and not a number",
         {2, kInf, nan, -kInf},
         {1, 1, 1, 1},
         {0, 0, 0, 0},
         false,
         {0, 1, 0, 0}},
        {"finite range only", {2, kInf, 4, 6}, {1, 1, 1, 1}, {0, 0, 0, 0}, false, {0, 1, 0.5f, 1}},
    };
    for (const DepthCase& c : cases) {
        TestImage depth(9101, 4, 2, [&](int x, int) { return BMM_Color_fl(c.depths[x], 0, 0, c.alphas[x]); });
        TestImage color(9102, 4, 2,
                        [&](int x, int) { return BMM_Color_fl(0.5f, 0.5f, 0.5f, c.colorAlpha[x]); });
        SetDoFZSource(9101, 9102, c.invert);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_NEAR(GetDepthAtPoint(x, y), c.want[x], 1e-6) << c.name << " x " << x;
    }
}

TEST(DoFZSource, ProbeAndFailures) {
    // Clears a source left by an earlier test; 0.5 is the probe's answer when there is none.
    SetDoFZSource(0, 0, false);
    EXPECT_EQ(GetDepthAtPoint(0, 0), 0.5f);
    TestImage depth(9111, 6, 3, [](int x, int y) { return BMM_Color_fl(float(x + 10 * y), 0, 0, 1); });
    TestImage color(9112, 6, 3, [](int, int) { return BMM_Color_fl(1, 1, 1, 1); });
    SetDoFZSource(9111, 9112, false);
    EXPECT_NEAR(GetDepthAtPoint(5, 2), 1.0f, 1e-6);
    // The depths run from 0 to 5 + 20 = 25, so the pixel of value 1 reads 1 / 25.
    EXPECT_NEAR(GetDepthAtPoint(1, 0), 1 / 25.0f, 1e-6);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {6, 0}, {0, 3}}) EXPECT_EQ(GetDepthAtPoint(x, y), 0.5f);
    // Unknown ids keep the installed source.
    SetDoFZSource(9111, 4242, true);
    SetDoFZSource(4243, 9112, true);
    // Both failed calls asked for inversion. Had either taken effect, this farthest pixel would
    // read near 0 instead of 1.
    EXPECT_NEAR(GetDepthAtPoint(5, 2), 1.0f, 1e-6);
    ASSERT_TRUE(Keldra2::DoFRenderer::Instance().zSource);
    EXPECT_EQ(Keldra2::DoFRenderer::Instance().zSource->invert, 0);
    // Either id 0 removes it.
    SetDoFZSource(0, 5, false);
    EXPECT_EQ(GetDepthAtPoint(5, 2), 0.5f);
    EXPECT_FALSE(Keldra2::DoFRenderer::Instance().zSource);
}

}  // namespace
