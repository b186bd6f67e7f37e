/*
 * Tests depth of field from its arithmetic up to the finished picture. The first cases check how a
 * depth becomes a blur radius, how depths are sorted into layers and where one layer hides
 * another; the later ones run ApplyDepthOfField on small synthetic images and look at the pixels
 * and the progress reports. Without a depth source the whole image gets one blur; with one, the
 * depths decide the layers. The layer tests set the global g_dofLayerCount to 10, and that value
 * stays set for later tests in the same process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/processing/dof_renderer.h"
#include "tests/engine/processing/test_image.h"

using namespace Keldra2;

namespace {

using keldra_test::ImageOf;
using keldra_test::PlaneOf;

// Packs a synthetic depth plane for SetZSource. Width and height must be those of the image to be
// blurred: a source of another width makes ApplyDepthOfField leave the image as it was.
std::unique_ptr<DoFZSource> Source(int w, int h, const std::function<float(int, int)>& fn) {
    auto z = std::make_unique<DoFZSource>();
    z->plane = std::make_unique<PlaneBuffer>(PlaneOf(w, h, fn));
    z->width = w;
    z->height = h;
    return z;
}

// ApplyDepthOfField throws if the aperture is missing, so tests that expect a blur start from this
// renderer. It has no depth source until the test installs one.
DoFRenderer Renderer() {
    DoFRenderer r;
    r.aperture = std::make_unique<DoFAperture>(6, 0, 0.2f, 0);
    return r;
}

// Compares bit for bit over the full stride, so a write into the padding right of the image counts
// as a change too. Both buffers must have the same stride and height, since the size is taken from
// the first.
bool SameStorage(const RGBABuffer& a, const RGBABuffer& b) {
    return std::memcmp(a.data, b.data, sizeof(RGBAPixel) * size_t(a.stride) * a.height) == 0;
}

TEST(DoFRenderer, CircleOfConfusionCaps) {
    DoFRenderer r;
    r.focalPoint = 0.1f;
    r.maxRadius = 10000;
    // At depth 0 the formula alone would give (0.01 + 0.2) / 3 * 20000 = 1400, so the limit of 125
    // must hold even when maxRadius asks for more.
    for (float z : {0.0f, 0.5f, 0.9f, 1.0f}) EXPECT_LE(r.CircleOfConfusion(z), 125.0f);
    r.maxRadius = 20;
    // Farther than 0.75 from the focal point: the radius of distance 0.75 over (z + 1).
    EXPECT_FLOAT_EQ(r.CircleOfConfusion(0.9f) * 1.9f, r.CircleOfConfusion(1.0f) * 2.0f);
    // With the distance d held at 0.75, (d^2 + 2d) / 3 is 0.6875; over z + 1 = 2 and times 2 *
    // maxRadius this gives 13.75.
    EXPECT_FLOAT_EQ(r.CircleOfConfusion(1.0f), (0.5625f + 1.5f) / 3 / 2 * 20 * 2);
    EXPECT_EQ(r.CircleOfConfusion(0.1f), 0.0f);
    r.compress = 1;  // d^(1/2)
    // The distance 0.16 becomes its root 0.4 before it enters the formula: 0.4^2 + 2 * 0.4 = 0.96,
    // hence a radius of about 10.2.
    EXPECT_FLOAT_EQ(r.CircleOfConfusion(0.26f), (0.16f + 0.8f) / 3 / 1.26f * 20 * 2);
    r.compress = 0;
    EXPECT_EQ(r.CircleOfConfusion(-1.5f), 0.0f);  // negative
    // A result that is not a number would fail the comparison below, so this demands a real 0 for
    // an unusable focal point.
    r.focalPoint = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(r.CircleOfConfusion(0.5f), 0.0f);
}

TEST(DoFRenderer, LayersAndTheFocalSplit) {
    DoFRenderer r;
    r.maxRadius = 30;
    g_dofLayerCount = 10;
    // Depths 0.55 (layer [0.49, 0.64]), 0.2 ([0.16, 0.25]) and a boundary
    // depth 0.36 after a 0.4 ([0.36, 0.49]); a pixel of alpha 0.4 at depth 0.05.
    const float depths[] = {0.55f, 0.2f, 0.4f, 0.36f, 0.05f};
    RGBABuffer buf = ImageOf(5, 1, [](int x, int) { return RGBAPixel{1, 1, 1, x == 4 ? 0.4f : 1.0f}; });
    PlaneBuffer Z(5, 1);
    for (int x = 0; x < 5; ++x) Z.At(x, 0) = depths[x];

    // 0.5 lies inside [0.49, 0.64], so that layer is cut in two there. With the layers of 0.2 and
    // of 0.4 this makes four; the layer of depth 0.05 is missing because its one pixel has alpha
    // 0.4.
    r.focalPoint = 0.5f;
    auto layers = BuildDepthLayers(r, buf, Z);
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_FLOAT_EQ(layers[0].zMin, 0.16f);
    EXPECT_FLOAT_EQ(layers[0].zMax, 0.25f);
    EXPECT_FLOAT_EQ(layers[1].zMin, 0.36f);
    EXPECT_EQ(layers[1].minX, 2);
    EXPECT_EQ(layers[1].maxX, 3);  // the boundary depth stayed with the layer before it
    EXPECT_FLOAT_EQ(layers[2].zMin, 0.49f);
    EXPECT_FLOAT_EQ(layers[2].zMax, 0.5f);
    EXPECT_FLOAT_EQ(layers[3].zMin, 0.5f);
    EXPECT_FLOAT_EQ(layers[3].zMax, 0.64f);
    // Both halves take their radius from the near end of the uncut layer. At 0.49 the formula
    // gives about 0.27, truncated to 0; the far end 0.64 would have given 3.
    EXPECT_EQ(layers[2].radius, static_cast<int>(r.CircleOfConfusion(0.49f)));
    EXPECT_EQ(layers[3].radius, layers[2].radius);
    EXPECT_EQ(layers[3].minX, 0);

    r.focalPoint = 0.25f;  // a boundary: splits nothing
    EXPECT_EQ(BuildDepthLayers(r, buf, Z).size(), 3u);

    // With a pixel in every layer: the boundaries are (i / 10)^2, each layer's
    // far end the next one's near end.
    RGBABuffer all = ImageOf(10, 1, [](int, int) { return RGBAPixel{1, 1, 1, 1}; });
    PlaneBuffer Zall(10, 1);
    // Puts each depth at the middle of its layer in square-root terms: x = 3 gives 3.5^2 / 100 =
    // 0.1225, inside [0.09, 0.16].
    for (int x = 0; x < 10; ++x) Zall.At(x, 0) = (x + 0.5f) * (x + 0.5f) / 100;
    r.focalPoint = 0.0f;
    layers = BuildDepthLayers(r, all, Zall);
    ASSERT_EQ(layers.size(), 10u);
    const float bounds[] = {0, 0.01f, 0.04f, 0.09f, 0.16f, 0.25f, 0.36f, 0.49f, 0.64f, 0.81f, 1};
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(layers[i].zMin, bounds[i]);
        if (i < 9) {
            // Compared exactly, because a gap of even one rounding step between neighbours would
            // leave depths that belong to no layer.
            EXPECT_EQ(layers[i].zMax, layers[i + 1].zMin);
        }
    }
    EXPECT_EQ(layers[9].zMax, 1.0f);
}

// Rows are assigned in parallel: depths on a shared layer end, which go by the
// previous pixel's layer, also at the start of a row and across whole rows of
// them, against the search one pixel after the other.
TEST(DoFRenderer, LayersOfRowsMatchThePixelByPixelSearch) {
    DoFRenderer r;
    r.maxRadius = 30;
    r.focalPoint = 0.0f;
    g_dofLayerCount = 10;
    const int w = 7, h = 6;
    const float z[h][w] = {
        {0.36f, 0.40f, 0.36f, 0.20f, 0.25f, 0.30f, 0.25f},  // starts on a shared end
        {0.25f, 0.16f, 0.25f, 0.16f, 0.09f, 0.16f, 0.25f},  // shared ends only
        {0.09f, 0.04f, 0.09f, 0.12f, 0.16f, 0.09f, 0.05f},
        {0.04f, 0.04f, 0.01f, 0.04f, 0.01f, 0.01f, 0.04f},  // shared ends only
        {0.50f, 0.36f, 0.01f, 0.02f, 0.04f, 0.36f, 0.45f},
        {0.36f, 0.36f, 0.36f, 0.36f, 0.36f, 0.36f, 0.36f},  // shared ends only
    };
    RGBABuffer buf = ImageOf(w, h, [](int x, int y) {
        // Sprinkles in pixels below the alpha limit of 0.5. They must be skipped without changing
        // the layer that the next pixel starts from.
        return RGBAPixel{1, 1, 1, (x + y) % 5 ? 1.0f : 0.3f};
    });
    PlaneBuffer Z(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Z.At(x, y) = z[y][x];
    // The search as written: from the previous pixel's layer, wrapping.
    std::vector<DoFLayer> want(10);
    for (int i = 0; i < 10; ++i) {
        const double a = i / 10.0, b = (i + 1) / 10.0;
        want[i].zMin = float(a * a);
        want[i].zMax = float(b * b);
    }
    // Declared outside the row loop on purpose: the first pixel of a row starts from the layer of
    // the last opaque pixel before it, even if that lies rows back.
    size_t current = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!(buf.At(x, y).a >= 0.5f)) continue;
            // Both ends of a layer count as inside, so the starting layer decides a tie. In row 0,
            // 0.40 selects layer 6 and the following 0.36 stays there; 0.20 wraps eight steps on
            // to layer 4, and the 0.25 after it stays in 4 though layer 5 begins at 0.25.
            for (size_t t = 0; t < want.size(); ++t) {
                DoFLayer& l = want[(current + t) % want.size()];
                if (!(l.zMin <= Z.At(x, y) && Z.At(x, y) <= l.zMax)) continue;
                current = (current + t) % want.size();
                l.used = true;
                l.minX = std::min(l.minX, x);
                l.maxX = std::max(l.maxX, x);
                l.minY = std::min(l.minY, y);
                l.maxY = std::max(l.maxY, y);
                break;
            }
        }
    // BuildDepthLayers returns just the layers that received a pixel, so the empty ones must go
    // before the two lists can be compared by index.
    std::erase_if(want, [](const DoFLayer& l) { return !l.used; });
    const auto got = BuildDepthLayers(r, buf, Z);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].zMin, want[i].zMin) << i;
        EXPECT_EQ(got[i].minX, want[i].minX) << i;
        EXPECT_EQ(got[i].maxX, want[i].maxX) << i;
        EXPECT_EQ(got[i].minY, want[i].minY) << i;
        EXPECT_EQ(got[i].maxY, want[i].maxY) << i;
    }
}

TEST(DoFRenderer, EdgeRadiiMarkTheFartherSideOfAnOcclusion) {
    DoFRenderer r;
    r.maxRadius = 30;
    r.focalPoint = 0.1f;
    g_dofLayerCount = 10;
    // Columns 0 ... 4 near (0.05), 5 ... 9 far (0.9).
    RGBABuffer buf = ImageOf(10, 5, [](int, int) { return RGBAPixel{1, 1, 1, 1}; });
    PlaneBuffer Z(10, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) Z.At(x, y) = x < 5 ? 0.05f : 0.9f;
    const auto layers = BuildDepthLayers(r, buf, Z);
    ASSERT_EQ(layers.size(), 2u);
    const BytePlane e = ComputeEdgeRadii(r, buf, Z, layers);
    // The radius comes from the larger of the two layer ends, rounded up, plus 2. Here the near
    // end 0.81 gives 21.3 and the far end 1.0 gives 20.6, so the expected value is 22 + 2 = 24.
    const int rFar = static_cast<int>(std::max(std::ceil(r.CircleOfConfusion(0.81f)),
                                               std::ceil(r.CircleOfConfusion(1.0f)))) +
                     2;
    EXPECT_EQ(e.At(5, 2), rFar);
    EXPECT_EQ(e.At(4, 2), 0);  // the nearer side
    EXPECT_EQ(e.At(6, 2), 0);
    EXPECT_EQ(e.At(5, 0), 0);  // border rows have none
}

TEST(DoFRenderer, RefusalsLeaveTheBuffer) {
    const RGBABuffer orig = ImageOf(12, 8, [](int x, int y) {
        return RGBAPixel{float(x), float(y), 0.5f, 1};
    });
    std::vector<float> progress;
    // The callback is a lambda without captures, so it reaches this test's vector through a static
    // pointer, set anew on each run.
    static std::vector<float>* seen;
    seen = &progress;
    const auto cb = [](int stage, float f) {
        EXPECT_EQ(stage, 0);
        seen->push_back(f);
    };
    {
        DoFRenderer none;
        RGBABuffer b = orig;
        try {
            ApplyDepthOfField(none, b, 1, 0.5f, 0, 0, false, cb);
            FAIL() << "no aperture";
        } catch (const DoFError& e) {
            EXPECT_EQ(e.code, 11);
        }
    }
    DoFRenderer r = Renderer();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one of the four float arguments, so a check dropped for a single argument
    // shows up by itself.
    const float bad[][4] = {{nan, 0.5f, 0, 0}, {1, inf, 0, 0}, {1, 0.5f, nan, 0}, {1, 0.5f, 0, -inf}};
    for (const auto& s : bad) {
        RGBABuffer b = orig;
        ApplyDepthOfField(r, b, s[0], s[1], s[2], s[3], false, cb);
        EXPECT_TRUE(SameStorage(b, orig));
    }
    // One column narrower than the image: depths could not be matched to pixels, so the call must
    // change nothing.
    r.SetZSource(Source(11, 8, [](int, int) { return 0.5f; }));
    RGBABuffer b = orig;
    ApplyDepthOfField(r, b, 1, 0.5f, 0, 0, false, cb);
    EXPECT_TRUE(SameStorage(b, orig));
    // Covers every call above: a refused run must not report even a starting 0.
    EXPECT_TRUE(progress.empty());
}

TEST(DoFRenderer, UniformBlurIgnoresTheFocalPoint) {
    DoFRenderer r = Renderer();
    const RGBABuffer flat = ImageOf(100, 80, [](int, int) { return RGBAPixel{0.3f, 0.6f, 0.9f, 1}; });
    RGBABuffer b = flat;
    ApplyDepthOfField(r, b, 1, 0.1f, 0, 0, false, nullptr);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_NEAR(b.At(x, y).g, 0.6f, 1e-5);  // edges replicated, kernel sums to 1
    // Columns alternate between 0 and 1, so a wide blur ends near 0.5. The two runs below differ
    // in the focal point alone, which must not matter without a depth source.
    const RGBABuffer stripes = ImageOf(100, 80, [](int x, int) { return RGBAPixel{float(x % 2), 0, 0, 1}; });
    RGBABuffer a1 = stripes, a2 = stripes;
    ApplyDepthOfField(r, a1, 1, 0.1f, 0, 0, false, nullptr);
    ApplyDepthOfField(r, a2, 1, 0.9f, 0, 0, false, nullptr);
    // Equal up to the order in which the workers' sums met.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_NEAR(a1.At(x, y).r, a2.At(x, y).r, 1e-5);
    EXPECT_NEAR(a1.At(50, 40).r, 0.5f, 0.1f);
}

TEST(DoFRenderer, LayeredFocusAndProgress) {
    // A near opaque block (depth 0.1) in focus over a far striped wall (0.95).
    const int w = 128, h = 96;
    const auto near = [](int x, int y) { return x >= 40 && x < 88 && y >= 28 && y < 68; };
    const RGBABuffer orig = ImageOf(w, h, [&](int x, int y) {
        return near(x, y) ? RGBAPixel{float((x + y) % 2), 0.5f, 0, 1} : RGBAPixel{float(x / 2 % 2), 0, 1, 1};
    });
    DoFRenderer r = Renderer();
    r.SetZSource(Source(w, h, [&](int x, int y) { return near(x, y) ? 0.1f : 0.95f; }));
    static std::vector<float> seen;
    // A static vector keeps its contents if the test is repeated in one process, and the exact
    // comparison at the end would then fail.
    seen.clear();
    RGBABuffer b = orig;
    // Focus on the layer boundary 0.09: no split.
    ApplyDepthOfField(r, b, 1, 0.09f, 0, 0, false, [](int, float f) { seen.push_back(f); });
    // The block keeps its pixels (its softened rim aside); the wall's stripes are evened out.
    for (int y = 29; y < 67; ++y)
        for (int x = 41; x < 87; ++x) ASSERT_EQ(b.At(x, y).r, orig.At(x, y).r) << x << "," << y;
    // The wall's red runs 0, 0, 1, 1 and averages 0.5. The point is 30 columns from the block,
    // whose blue of 0 would otherwise pull the wall's blue below 1.
    EXPECT_NEAR(b.At(10, 10).r, 0.5f, 0.1f);
    EXPECT_NEAR(b.At(10, 10).b, 1.0f, 1e-4);
    EXPECT_EQ(b.At(10, 10).a, 1.0f);
    // Two layers (0.1 in [0.09, 0.16], 0.95 in [0.81, 1]): 0, 1/2, 1, 1.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
}

TEST(DoFRenderer, OnlyTheBackgroundWithoutOpaquePixels) {
    const int w = 80, h = 60;
    // Alpha 0.3 is under the limit of 0.5, so no pixel enters a layer and the result comes from
    // the background pass alone: blurred colour with alpha 0.
    const RGBABuffer orig = ImageOf(w, h, [](int x, int) { return RGBAPixel{float(x % 2), 0.25f, 0, 0.3f}; });
    DoFRenderer r = Renderer();
    r.SetZSource(Source(w, h, [](int, int) { return 0.5f; }));
    RGBABuffer b = orig;
    ApplyDepthOfField(r, b, 1, 0.0f, 0, 0, false, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(b.At(x, y).a, 0.0f);
            ASSERT_NEAR(b.At(x, y).g, 0.25f, 1e-5);
        }
    EXPECT_NEAR(b.At(40, 30).r, 0.5f, 0.1f);
    // A time above zero shows that the background pass ran.
    EXPECT_GT(r.times.background, 0.0);
}

}  // namespace
