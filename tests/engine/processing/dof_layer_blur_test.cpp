/*
 * Checks how a depth-of-field layer is blurred and laid under what is already accumulated.
 * BlurRows spreads a range of source rows by an aperture kernel and passes the resulting rows to a
 * callback, which these tests copy into a cleared image. Its delta path is compared with a plain
 * convolution, and its FFT path with the delta path, so the second comparison rests on the first.
 * CompositeRowUnder and BlurAndCompositeLayer are then checked on small images, going front to
 * back with alpha as the share already covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/processing/dof_layer_blur.h"
#include "engine/processing/dof_renderer.h"

using namespace Keldra2;

namespace {

// Clears by stride, so any padding at the row ends is covered too. Rows that the blur does not
// deliver then read as 0, which the comparisons count on.
void Zero(RGBABuffer& b) {
    std::memset(static_cast<void*>(b.data), 0, sizeof(RGBAPixel) * size_t(b.stride) * b.height);
}

// With a fixed seed, runs of one build see the same pixels. Transparent pixels keep random
// colours, so a blur that wrongly counts them shows up in the sums; the others have an alpha of at
// least 0.2, well apart from 0.
RGBABuffer RandomImage(int w, int h, unsigned seed, float transparentShare) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    RGBABuffer b(w, h);
    Zero(b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool clear = u(rng) < transparentShare;
            b.At(x, y) = {u(rng), u(rng), u(rng), clear ? 0.0f : 0.2f + 0.8f * u(rng)};
        }
    return b;
}

TEST(DoFLayerBlur, FlatKernelHasTwoDeltasARow) {
    const int k = 5;
    PlaneBuffer K(k, k);
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x) K.At(x, y) = 1.0f / 25;
    // A delta is the change from the cell to its left, so a running sum along the row restores the
    // kernel. A flat row needs two: +1/25 at its first column, -2, and -1/25 at 3, one past its
    // last column, 2.
    const auto d = BuildKernelDeltas(K);
    ASSERT_EQ(d.size(), 2u * k);
    for (int ky = 0; ky < k; ++ky) {
        EXPECT_EQ(d[2 * ky].dx, -2);
        EXPECT_EQ(d[2 * ky].dy, ky - 2);
        EXPECT_FLOAT_EQ(d[2 * ky].value, 1.0f / 25);
        EXPECT_EQ(d[2 * ky + 1].dx, 3);
        EXPECT_FLOAT_EQ(d[2 * ky + 1].value, -1.0f / 25);
    }
}

// The blur by kernel deltas and running sums against a direct convolution: each target pixel
// is the kernel-weighted sum of the source pixels around it, uncounted pixels
// as 0, edge rows and columns replicated (rows only where the spread rows reach
// the image's edge).
TEST(DoFLayerBlur, SplatMatchesDirectConvolution) {
    DoFAperture aperture(6, 15, 0.4f, 0.3f);
    const int w = 37, h = 23;
    const struct {
        float radius;
        bool countedOnly;
        // The range may run past the image, as -4 and h + 3 do; closedRow -1 closes no row.
        int firstRow, lastRow, closedRow;
    } cases[] = {
        {3.4f, false, 0, h - 1, -1},  {2.0f, true, 0, h - 1, 7},  {9.0f, true, 5, 15, -1},
        {12.0f, false, -4, h + 3, 0}, {1.5f, true, 3, h - 1, -1},
    };
    for (const auto& c : cases) {
        const RGBABuffer src = RandomImage(w, h, 7, c.countedOnly ? 0.3f : 0.0f);
        const PlaneBuffer& K = aperture.GetKernel(c.radius, true);
        const int k = K.width, half = k / 2;
        RowFlags flags(h, 1);
        if (c.closedRow >= 0) flags[c.closedRow] = 0;
        RGBABuffer out(w, h);
        Zero(out);
        SpreadSource scratch;
        BlurRows(src, K, flags, c.firstRow, c.lastRow, c.countedOnly, scratch,
                 [&](int32_t y, const RGBAPixel* row) {
                     if (row) std::memcpy(static_cast<void*>(out.Row(y)), row, sizeof(RGBAPixel) * w);
                 });

        // A range that reaches the top or bottom has no limit on that side, since the edge row
        // stands in for the rows beyond. With firstRow 0, row -3 reads row 0; with firstRow 5, row
        // 4 adds nothing.
        const int rowLo = c.firstRow <= 0 ? -1000 : c.firstRow, rowHi = c.lastRow >= h - 1 ? 1000 : c.lastRow;
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double want[4] = {0, 0, 0, 0};
                if (flags[y])
                    for (int ky = 0; ky < k; ++ky) {
                        // The kernel spreads a source pixel outwards, so a target takes from the
                        // source at minus the kernel offset.
                        const int sy = y - (ky - half);
                        if (sy < rowLo || sy > rowHi) continue;
                        for (int kx = 0; kx < k; ++kx) {
                            const RGBAPixel& p =
                                src.At(std::clamp(x - (kx - half), 0, w - 1), std::clamp(sy, 0, h - 1));
                            // The clamped pixel is tested, so an uncounted edge pixel is not
                            // replicated either.
                            if (c.countedOnly && p.a == 0) continue;
                            const double kv = K.At(kx, ky);
                            want[0] += kv * p.r;
                            want[1] += kv * p.g;
                            want[2] += kv * p.b;
                            want[3] += kv * p.a;
                        }
                    }
                const RGBAPixel& o = out.At(x, y);
                const float got[4] = {o.r, o.g, o.b, o.a};
                for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
            }
        EXPECT_LT(worst, 2e-5) << "radius " << c.radius << " rows " << c.firstRow << "-" << c.lastRow;
    }
}

// The FFT path against the delta spread: the same sums to float rounding. The
// fixture has counted and uncounted pixels on all four borders (so some rows
// replicate their edge pixels and some do not), layers that touch the top or
// bottom row or neither, and closed rows. Single-precision transforms err by
// about 1e-7 times the largest value times log2 of their size; both paths
// leave under 1e-5 for values up to 1.
TEST(DoFLayerBlur, FftPathMatchesDeltaSpread) {
    DoFAperture aperture(6, 15, 0.4f, 0.3f);
    const int w = 53, h = 31;
    RGBABuffer src = RandomImage(w, h, 11, 0.35f);
    for (int y = 0; y < h; y += 3) src.At(0, y).a = 0;      // uncounted left edge
    for (int y = 1; y < h; y += 4) src.At(w - 1, y).a = 0;  // and right edge
    for (int x = 0; x < w; x += 2) src.At(x, 0).a = 0;      // half of the top row
    for (int x = 10; x < 20; ++x) src.At(x, h - 1).a = 0;   // a gap in the bottom row
    const struct {
        float radius;
        bool highQuality, countedOnly;
        int firstRow, lastRow, closedRow;
    } cases[] = {
        {3.4f, true, true, 0, h - 1, -1},     {9.0f, false, true, 4, 20, 12},
        {12.0f, false, true, 0, 9, 0},        {7.0f, false, false, 0, h - 1, 5},
        {2.5f, true, true, 20, h - 1, h - 1}, {15.0f, false, false, 12, 12, -1},
    };
    for (const auto& c : cases) {
        const PlaneBuffer& K = aperture.GetKernel(c.radius, c.highQuality);
        RowFlags flags(h, 1);
        if (c.closedRow >= 0) flags[c.closedRow] = 0;
        RGBABuffer want(w, h), got(w, h);
        // Counts the callbacks of the FFT path, which must deliver an open row once and a closed
        // row not at all.
        std::vector<int> emitted(h, 0);
        for (BlurPath path : {BlurPath::Deltas, BlurPath::Fft}) {
            RGBABuffer& out = path == BlurPath::Fft ? got : want;
            Zero(out);
            SpreadSource scratch;
            BlurRows(
                src, K, flags, c.firstRow, c.lastRow, c.countedOnly, scratch,
                [&](int32_t y, const RGBAPixel* row) {
                    if (path == BlurPath::Fft) ++emitted[y];
                    if (row) std::memcpy(static_cast<void*>(out.Row(y)), row, sizeof(RGBAPixel) * w);
                },
                path);
        }
        double worst = 0;
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(emitted[y], flags[y] ? 1 : 0) << "row " << y;
            for (int x = 0; x < w; ++x) {
                const RGBAPixel &a = want.At(x, y), &b = got.At(x, y);
                worst = std::max({worst, double(std::abs(a.r - b.r)), double(std::abs(a.g - b.g)),
                                  double(std::abs(a.b - b.b)), double(std::abs(a.a - b.a))});
            }
        }
        EXPECT_LT(worst, 1e-5) << "radius " << c.radius << " rows " << c.firstRow << "-" << c.lastRow;
    }
}

// In a running sum, one NaN would spoil the rest of its row, and an infinity would turn to NaN
// once its delta is subtracted again. The bad values are put in r and g, so those channels are
// checked.
TEST(DoFLayerBlur, NonFiniteColoursCountAsZero) {
    DoFAperture aperture(5, 0, 0, 0);
    const int w = 16, h = 9;
    RGBABuffer src = RandomImage(w, h, 3, 0);
    src.At(5, 4).r = std::numeric_limits<float>::quiet_NaN();
    src.At(9, 2).g = std::numeric_limits<float>::infinity();
    RGBABuffer out(w, h);
    Zero(out);
    SpreadSource scratch;
    BlurRows(src, aperture.GetKernel(2, false), RowFlags(h, 1), 0, h - 1, false, scratch,
             [&](int32_t y, const RGBAPixel* row) {
                 if (row) std::memcpy(static_cast<void*>(out.Row(y)), row, sizeof(RGBAPixel) * w);
             });
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ASSERT_TRUE(std::isfinite(out.At(x, y).r)) << x << "," << y;
            ASSERT_TRUE(std::isfinite(out.At(x, y).g)) << x << "," << y;
        }
    }
}

TEST(DoFLayerBlur, CompositeUnder) {
    RGBABuffer acc(4, 2);
    Zero(acc);
    acc.At(0, 0) = {0.5f, 0, 0, 0.995f};
    acc.At(1, 0) = {0, 0.2f, 0, 1};
    acc.At(2, 0) = {0, 0, 0, 0};
    acc.At(3, 0) = {0, 0, 0, 0.5f};
    const RGBAPixel layer[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0.4f, 0.4f, 0.4f, 1}, {1, 0, 0, 0.5f}};
    // Each pixel gains (1 - acc.a) times the layer. The first gets 0.5 + 0.005 * 1 = 0.505. The
    // last gets r 0.5 * 1 = 0.5, with no second factor for the layer's alpha of 0.5, so colours
    // are premultiplied; its alpha becomes 0.5 + 0.5 * 0.5 = 0.75. The result is true once the
    // whole row has alpha 1.
    EXPECT_FALSE(CompositeRowUnder(acc, layer, 0, 4));
    EXPECT_NEAR(acc.At(0, 0).r, 0.505f, 1e-6);
    EXPECT_NEAR(acc.At(0, 0).g, 0.005f, 1e-6);
    EXPECT_EQ(acc.At(0, 0).a, 1.0f);
    EXPECT_EQ(acc.At(1, 0).g, 0.2f);  // already opaque: left alone
    EXPECT_FLOAT_EQ(acc.At(2, 0).r, 0.4f);
    EXPECT_FLOAT_EQ(acc.At(3, 0).r, 0.5f);
    EXPECT_FLOAT_EQ(acc.At(3, 0).a, 0.75f);  // the one pixel left below 1
    for (int x = 0; x < 4; ++x) acc.At(x, 1) = {0, 0, 0, 1};
    EXPECT_TRUE(CompositeRowUnder(acc, layer, 1, 4));
}

TEST(DoFLayerBlur, InFocusLayerCompositesUnblurred) {
    DoFRenderer r;
    r.aperture = std::make_unique<DoFAperture>(5, 0, 0.2f, 0);
    r.focalPoint = 0.3f;
    r.maxRadius = 50;
    const int w = 11, h = 6;
    RGBABuffer layer = RandomImage(w, h, 5, 0.4f);
    RGBABuffer acc(w, h);
    SpreadSource scratch;
    Zero(acc);
    RowFlags flags(h, 1);
    flags[2] = 0;
    // The depth range 0.3 to 0.4 contains the focal point 0.3, so pixels must come through
    // exactly. Of rows 1 to 4, row 2 is closed, which leaves 1, 3 and 4.
    BlurAndCompositeLayer(r, layer, acc, flags, 1, 4, 0.3f, 0.4f, true, scratch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool composited = y >= 1 && y <= 4 && y != 2;
            EXPECT_EQ(acc.At(x, y).r, composited ? layer.At(x, y).r : 0.0f) << x << "," << y;
        }
    // A blurred layer reaches the rows above and below its own.
    RGBABuffer acc2(w, h);
    Zero(acc2);
    RowFlags open(h, 1);
    // Far from the focal point, row 2 alone must reach rows 0 and 4, two rows away. The flags are
    // new since row 2 is closed in the first set.
    BlurAndCompositeLayer(r, layer, acc2, open, 2, 2, 0.9f, 1.0f, true, scratch);
    EXPECT_GT(acc2.At(5, 0).a + acc2.At(5, 4).a, 0.0f);
}

}  // namespace
