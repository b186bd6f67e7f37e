/*
 * Checks the aperture from its shape to the blur kernels made of it. A DoFAperture is built from a
 * side count, an angle, a roundness and a border, which give a 256 x 256 image with smaller levels
 * below it; GetKernel then hands out a cached kernel for a radius and a quality. CreateDoFAperture
 * takes the same values, holds them to their ranges and leaves the aperture in the DoFRenderer
 * instance, which the tests of a process share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/dof_aperture.h"
#include "engine/processing/dof_renderer.h"

using namespace Keldra2;

namespace {

// Adds in double, since the largest kernel here has 251 x 251 = 63001 cells and float rounding
// over so many could come near the 1e-5 tolerance.
double Sum(const PlaneBuffer& k) {
    double s = 0;
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x) s += k.At(x, y);
    return s;
}

TEST(DoFAperture, PentagonIsFilledWithItsVertexAtTheTopCentre) {
    DoFAperture a(5, 0, 0, 0);
    const PlaneBuffer& img = a.levels[0];
    ASSERT_EQ(img.width, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) ASSERT_TRUE(img.At(x, y) == 0.0f || img.At(x, y) == 1.0f);
    EXPECT_EQ(img.At(128, 128), 1.0f);
    EXPECT_EQ(img.At(128, 3), 1.0f);    // just under the top vertex
    EXPECT_EQ(img.At(100, 3), 0.0f);    // beside it
    // The flat bottom edge lies 128 * cos(36 degrees), about 104, below the centre, so near row
    // 232.
    EXPECT_EQ(img.At(128, 240), 0.0f);  // below the bottom edge
    EXPECT_EQ(img.At(0, 0), 0.0f);
    // Levels halve down to 2 x 2, each the mean of four.
    ASSERT_EQ(a.levels.size(), 8u);
    EXPECT_EQ(a.levels.back().width, 2);
    EXPECT_FLOAT_EQ(a.levels[1].At(10, 20),
                    0.25f * (img.At(20, 40) + img.At(21, 40) + img.At(20, 41) + img.At(21, 41)));

    std::vector<uint8_t> preview(64 * 200, 7);
    // The last argument is the row stride in bytes: 64 pixels of 3 bytes fill 192 of the 200, and
    // the other 8 must keep the 7.
    CreateDoFAperture(5, 0, 0, 0, preview.data(), 200);
    EXPECT_EQ(preview[32 * 200 + 3 * 32], 255);
    EXPECT_EQ(preview[32 * 200 + 3 * 32 + 2], 255);
    EXPECT_EQ(preview[0], 0);
    EXPECT_EQ(preview[32 * 200 + 3 * 64], 7);  // past the 64 pixels of the row
}

TEST(DoFAperture, RoundnessOneLiesOnTheCircle) {
    const auto outline = RoundedPolygonOutline(5, 0, 1, 128, 128);
    ASSERT_EQ(outline.size(), 50u);
    for (const OutlinePoint& p : outline) EXPECT_NEAR(std::hypot(p.x - 128, p.y - 128), 128, 1e-3);
    // More than 25 sides: nothing inserted.
    EXPECT_EQ(RoundedPolygonOutline(30, 0, 0.5f, 128, 128).size(), 30u);
    // A positive angle turns the first vertex clockwise (to the right of the top).
    EXPECT_GT(RoundedPolygonOutline(5, 20, 0, 128, 128)[0].x, 128);
}

TEST(DoFAperture, BorderMakesARing) {
    // The centre holds 1 - border while the rim stays 1, so border 0 is a plain filled shape.
    const struct {
        float border, centre, ring;
    } cases[] = {{1.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 1.0f}, {0.0f, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        DoFAperture a(5, 0, 0, c.border);
        EXPECT_EQ(a.levels[0].At(128, 128), c.centre) << c.border;
        EXPECT_EQ(a.levels[0].At(128, 8), c.ring) << c.border;  // 120 above the centre, in the rim
    }
    // Border 1 leaves a rim of about a tenth of the radius.
    DoFAperture a(5, 0, 0, 1);
    // Row 20 is 108 above the centre, inside the rim, which starts at about 0.9 * 128 = 115.
    EXPECT_EQ(a.levels[0].At(128, 20), 0.0f);
}

TEST(DoFAperture, KernelKeysShareAndSumToOne) {
    DoFAperture a(6, 10, 0.3f, 0.2f);
    const Kernel& k0 = a.GetKernel(0, false);
    ASSERT_EQ(k0.width, 1);
    EXPECT_EQ(k0.At(0, 0), 1.0f);
    // Equal addresses show that both radii hit one cache entry. Normal quality cuts 6.7 down to 6,
    // hence the width 2 * 6 + 1 = 13.
    EXPECT_EQ(&a.GetKernel(6.7f, false), &a.GetKernel(6.2f, false));
    EXPECT_EQ(a.GetKernel(6.7f, false).width, 13);
    EXPECT_EQ(&a.GetKernel(2.31f, true), &a.GetKernel(2.39f, true));
    EXPECT_NE(&a.GetKernel(2.31f, true), &a.GetKernel(2.31f, false));  // one cache per quality
    for (float r : {0.5f, 1.3f, 4.9f, 7.0f, 8.0f, 33.0f, 125.0f})
        for (bool hq : {false, true}) {
            const Kernel& k = a.GetKernel(r, hq);
            EXPECT_EQ(k.width % 2, 1);
            EXPECT_NEAR(Sum(k), 1.0, 1e-5) << r << " " << hq;
        }
    // Not a number, negative and huge radii stay in range.
    EXPECT_EQ(a.GetKernel(std::numeric_limits<float>::quiet_NaN(), false).width, 1);
    EXPECT_EQ(a.GetKernel(-3, false).width, 1);
    EXPECT_EQ(a.GetKernel(1e9f, false).width, 251);
}

TEST(DoFAperture, KernelsBlendOrDrawAtSize) {
    DoFAperture a(5, 0, 0.2f, 0);
    // 0.5: half the 3 x 3 resample, half the 1 x 1 at the centre, normalised.
    const PlaneBuffer r3 = a.Resample(3);
    // s is the sum of the nine blended cells; dividing by it gives the expected kernel a sum of
    // one.
    double s = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) s += 0.5 * r3.At(x, y) + (x == 1 && y == 1 ? 0.5 : 0);
    const Kernel& k = a.GetKernel(0.5f, false);
    ASSERT_EQ(k.width, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_NEAR(k.At(x, y), (0.5 * r3.At(x, y) + (x == 1 && y == 1 ? 0.5 : 0)) / s, 1e-6);

    // Radius 10: normal quality draws the polygon at 21 x 21, high quality
    // resamples the 32 x 32 level.
    PlaneBuffer drawn = RasterizeAperture(21, a.shape);
    drawn.Normalize();
    const Kernel& n = a.GetKernel(10, false);
    const Kernel& h = a.GetKernel(10, true);
    ASSERT_EQ(n.width, 21);
    ASSERT_EQ(h.width, 21);
    PlaneBuffer resampled = a.Resample(21);
    resampled.Normalize();
    double dn = 0, dh = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            dn = std::max(dn, double(std::abs(n.At(x, y) - drawn.At(x, y))));
            dh = std::max(dh, double(std::abs(h.At(x, y) - resampled.At(x, y))));
        }
    EXPECT_LT(dn, 1e-7);
    EXPECT_LT(dh, 1e-7);
    // Shows that the two routes differ; if drawing and resampling gave the same cells, the checks
    // above could not tell which one was used.
    EXPECT_GT(std::abs(n.At(3, 5) - h.At(3, 5)) + std::abs(n.At(10, 1) - h.At(10, 1)), 0);
}

TEST(DoFAperture, ExportHoldsParametersToTheirRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // wantInner is 1 minus the border after clamping: a border of 2 becomes 1 and gives 0, and -3
    // becomes 0 and gives 1. Values that are not a number fall back to angle 0, roundness 0.2 and
    // border 0.
    const struct {
        int sides;
        float angle, roundness, border;
        int wantSides;
        float wantAngle, wantRoundness, wantInner;
    } cases[] = {
        {2, 10, 0.5f, 0.5f, 3, 10, 0.5f, 0.5f}, {40, 10, 0.5f, 0.5f, 12, 10, 0.5f, 0.5f},
        {5, nan, nan, nan, 5, 0, 0.2f, 1.0f},   {5, 0, -1, 2, 5, 0, 0.0f, 0.0f},
        {5, 0, 7, -3, 5, 0, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        CreateDoFAperture(c.sides, c.angle, c.roundness, c.border, nullptr, 0);
        ASSERT_TRUE(DoFRenderer::Instance().aperture);
        const ApertureShape& s = DoFRenderer::Instance().aperture->shape;
        EXPECT_EQ(s.sides, c.wantSides);
        EXPECT_EQ(s.angle, c.wantAngle);
        EXPECT_EQ(s.roundness, c.wantRoundness);
        EXPECT_EQ(s.innerValue, c.wantInner);
    }
}

}  // namespace
