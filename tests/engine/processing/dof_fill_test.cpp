// The depth-of-field fills: the occlusion fill of a layer and the push-pull
// hole fill of the background.
#include <gtest/gtest.h>

#include "engine/processing/dof_scatter.h"
#include "engine/processing/image_pyramid.h"
#include "tests/engine/processing/test_image.h"

using namespace Keldra2;

namespace {

using keldra_test::ImageOf;
using keldra_test::PlaneOf;

void ExpectPixel(const RGBAPixel& p, RGBAPixel want, const char* what) {
    EXPECT_NEAR(p.r, want.r, 1e-5) << what;
    EXPECT_NEAR(p.g, want.g, 1e-5) << what;
    EXPECT_NEAR(p.b, want.b, 1e-5) << what;
    EXPECT_NEAR(p.a, want.a, 1e-5) << what;
}

TEST(DoFScatter, DiscKernels) {
    const PlaneBuffer k3 = MakeDiscKernel(3);
    ASSERT_EQ(k3.width, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_GT(k3.At(x, y), 0.0f);
    const PlaneBuffer k4 = MakeDiscKernel(4);
    EXPECT_EQ(k4.At(4, 4), 1.0f);
    EXPECT_FLOAT_EQ(k4.At(8, 4), 1.0f / 125);  // (1 / (r + 1))^3
    EXPECT_EQ(k4.At(8, 5), 0.0f);              // 16 + 1 > 16
    EXPECT_EQ(k4.At(0, 0), 0.0f);
    EXPECT_GT(k4.At(7, 6), 0.0f);  // 9 + 4 <= 16
}

TEST(DoFScatter, FillsTransparentPixelsInFrontOnly) {
    // A 12 x 5 layer: red in columns 0 ... 3 (edge radius 3 on column 3), blue
    // on column 9 (edge radius 2); transparent between them. Columns 4 ... 7 of
    // the depth source are in front of the layer, column 8 behind it.
    const int w = 12, h = 5;
    const float zMax = 0.5f;
    RGBABuffer L = ImageOf(w, h, [](int x, int) {
        if (x <= 3) return RGBAPixel{1, 0, 0, 1};
        if (x == 9) return RGBAPixel{0, 0, 1, 1};
        return RGBAPixel{0, 0, 0, 0};
    });
    PlaneBuffer D = PlaneOf(w, h, [](int x, int) { return x <= 3 ? 0.3f : (x == 9 ? 0.4f : 0.0f); });
    PlaneBuffer Z = PlaneOf(w, h, [](int x, int) { return x == 8 ? 0.9f : 0.2f; });
    BytePlane E(w, h);
    for (int y = 0; y < h; ++y) {
        E.Row(y)[3] = 3;
        E.Row(y)[9] = 2;
    }
    RGBABuffer O = L;
    PlaneBuffer OD = D;
    ScatterDoFLayer(O, OD, Z, E, zMax, Rect{0, 0, w, h});

    ExpectPixel(O.At(5, 2), {1, 0, 0, 1}, "reached by red alone");
    EXPECT_NEAR(OD.At(5, 2), 0.3f, 1e-6);
    ExpectPixel(O.At(8, 2), {0, 0, 0, 0}, "behind the layer");
    ExpectPixel(O.At(2, 2), {1, 0, 0, 1}, "the layer itself");
    // Column 7 is too far from red (4 > 3) and reached by blue alone.
    ExpectPixel(O.At(7, 2), {0, 0, 1, 1}, "blue alone");
    EXPECT_NEAR(OD.At(7, 2), 0.4f, 1e-6);
    // Windows stop at the image's edges: the last column is reached.
    ExpectPixel(O.At(11, 2), {0, 0, 1, 1}, "last column");
}

TEST(DoFScatter, EqualWeightsGiveTheMean) {
    // Two edge pixels, radius 2, two columns either side of the transparent (4, 2).
    const int w = 9, h = 5;
    RGBABuffer L = ImageOf(w, h, [](int x, int y) {
        if (y == 2 && x == 2) return RGBAPixel{1, 0, 0, 1};
        if (y == 2 && x == 6) return RGBAPixel{0, 1, 0, 0.5f};
        return RGBAPixel{0, 0, 0, x < 2 || x > 6 ? 1.0f : 0.0f};
    });
    PlaneBuffer D =
        PlaneOf(w, h, [&](int x, int y) { return L.At(x, y).a == 0 ? 0.0f : (x == 6 ? 0.6f : 0.2f); });
    PlaneBuffer Z = PlaneOf(w, h, [](int, int) { return 0.1f; });
    BytePlane E(w, h);
    E.Row(2)[2] = 2;
    E.Row(2)[6] = 2;
    RGBABuffer O = L;
    PlaneBuffer OD = D;
    ScatterDoFLayer(O, OD, Z, E, 0.5f, Rect{0, 0, w, h});
    ExpectPixel(O.At(4, 2), {0.5f, 0.5f, 0, 0.75f}, "mean of the two");
    EXPECT_NEAR(OD.At(4, 2), 0.4f, 1e-6);
}

TEST(DoFScatter, ManyEdgePixelsOfOneColourFillWithThatColour) {
    // Every row of a large layer has edge pixels; target rows are shared by
    // many workers at once.
    const int w = 300, h = 300;
    RGBABuffer L = ImageOf(w, h, [](int x, int y) {
        return (x / 7 + y / 5) % 2 ? RGBAPixel{0.25f, 0.5f, 0.75f, 1} : RGBAPixel{0, 0, 0, 0};
    });
    PlaneBuffer D = PlaneOf(w, h, [&](int x, int y) { return L.At(x, y).a ? 0.3f : 0.0f; });
    PlaneBuffer Z = PlaneOf(w, h, [](int, int) { return 0.1f; });
    BytePlane E(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (L.At(x, y).a) E.Row(y)[x] = static_cast<uint8_t>(1 + (x + y) % 9);
    RGBABuffer O = L;
    PlaneBuffer OD = D;
    ScatterDoFLayer(O, OD, Z, E, 0.5f, Rect{0, 0, w, h});
    int filled = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (L.At(x, y).a != 0 || O.At(x, y).a == 0) continue;  // the layer, or not reached
            ++filled;
            ASSERT_NEAR(O.At(x, y).b, 0.75f, 1e-5) << x << "," << y;
            ASSERT_NEAR(O.At(x, y).a, 1.0f, 1e-5) << x << "," << y;
            ASSERT_NEAR(OD.At(x, y), 0.3f, 1e-6) << x << "," << y;
        }
    EXPECT_GT(filled, w * h / 4);
}

// Edge pixels along rows spread as runs against each pixel on its own: an
// occlusion edge along a whole row (radius 6), a row with two radii (3, a
// full square, and 12), lone edge pixels at the borders, holes inside the
// layer and targets behind it. The runs sum the same kernel products in
// another order, so the two agree to float rounding: about 1e-7 times the
// number of terms (a few hundred here), under 1e-5.
TEST(DoFScatter, RunsMatchEachPixelOnItsOwn) {
    const int w = 90, h = 40;
    auto layer = [](int x, int y) { return y >= 20 && (x * 7 + y * 3) % 11 != 0; };
    RGBABuffer L = ImageOf(w, h, [&](int x, int y) {
        return layer(x, y)
                   ? RGBAPixel{0.1f + 0.01f * (x % 50), 0.5f - 0.01f * (y % 20), 0.3f, 0.5f + 0.005f * x}
                   : RGBAPixel{0, 0, 0, 0};
    });
    PlaneBuffer D = PlaneOf(w, h, [&](int x, int y) { return layer(x, y) ? 0.3f + 0.001f * (x + y) : 0.0f; });
    PlaneBuffer Z = PlaneOf(w, h, [](int x, int y) { return x > 60 && y < 12 ? 0.9f : 0.2f; });
    BytePlane E(w, h);
    for (int x = 1; x < w - 1; ++x) {
        E.Row(20)[x] = 6;
        E.Row(25)[x] = x <= 40 ? 3 : 12;
    }
    E.Row(35)[1] = 7;
    E.Row(38)[w - 2] = 4;
    RGBABuffer want = L, got = L;
    PlaneBuffer wantD = D, gotD = D;
    std::vector<uint8_t> wantRows(h, 0), gotRows(h, 0);
    ScatterDoFLayer(want, wantD, Z, E, 0.5f, Rect{0, 20, w, h}, &wantRows, FillPath::Direct);
    ScatterDoFLayer(got, gotD, Z, E, 0.5f, Rect{0, 20, w, h}, &gotRows, FillPath::Cheaper);
    int filled = 0;
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(gotRows[y], wantRows[y]) << "row " << y;
        for (int x = 0; x < w; ++x) {
            const RGBAPixel &a = want.At(x, y), &b = got.At(x, y);
            ASSERT_NEAR(b.r, a.r, 1e-5) << x << "," << y;
            ASSERT_NEAR(b.g, a.g, 1e-5) << x << "," << y;
            ASSERT_NEAR(b.b, a.b, 1e-5) << x << "," << y;
            ASSERT_NEAR(b.a, a.a, 1e-5) << x << "," << y;
            ASSERT_NEAR(gotD.At(x, y), wantD.At(x, y), 1e-5) << x << "," << y;
            filled += !layer(x, y) && a.a != 0;
        }
    }
    EXPECT_GT(filled, w * 6);           // the rows above the edge and the holes were reached
    EXPECT_EQ(want.At(70, 5).a, 0.0f);  // behind the layer
}

TEST(PushPullFill, HolesAndValidPixels) {
    ImagePyramid pyramid;
    {
        RGBABuffer src = ImageOf(7, 5, [](int x, int y) { return RGBAPixel{float(x), float(y), 1, 0.5f}; });
        RGBABuffer out(7, 5);
        PushPullFill(pyramid, src, out);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) ExpectPixel(out.At(x, y), {0, 0, 0, 0}, "no valid pixel");
    }
    {
        RGBABuffer src = ImageOf(7, 5, [](int x, int y) {
            return RGBAPixel{float(x), float(y), 1, 0.9f + 0.01f * x};
        });
        RGBABuffer out(7, 5);
        PushPullFill(pyramid, src, out);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) ExpectPixel(out.At(x, y), src.At(x, y), "all valid");
    }
    {
        RGBABuffer src = ImageOf(4, 4, [](int x, int y) {
            return x == 1 && y == 2 ? RGBAPixel{0.2f, 0.4f, 0.6f, 0.95f} : RGBAPixel{9, 9, 9, 0.1f};
        });
        RGBABuffer out(4, 4);
        PushPullFill(pyramid, src, out);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ExpectPixel(out.At(x, y), {0.2f, 0.4f, 0.6f, 0.95f}, "one valid pixel");
    }
}

TEST(PushPullFill, PyramidSizeAndPadding) {
    ImagePyramid pyramid;
    RGBABuffer src = ImageOf(5, 3, [](int x, int y) { return RGBAPixel{float(x), float(y), 0, 1}; });
    RGBABuffer out(5, 3);
    PushPullFill(pyramid, src, out);
    ASSERT_EQ(pyramid.levels.size(), 3u);
    EXPECT_EQ(pyramid.levels[0]->width, 8);
    EXPECT_EQ(pyramid.levels[0]->height, 4);
    EXPECT_EQ(pyramid.levels[1]->width, 4);
    EXPECT_EQ(pyramid.levels[2]->width, 2);
    EXPECT_EQ(pyramid.levels[2]->height, 1);
    const RGBABuffer& l0 = *pyramid.levels[0];
    ExpectPixel(l0.At(7, 1), {4, 1, 0, 1}, "padding column repeats column 4");
    ExpectPixel(l0.At(6, 3), {4, 2, 0, 1}, "padding row repeats row 2");
    ExpectPixel(l0.At(2, 3), {2, 2, 0, 1}, "padding row repeats row 2");
    // The mean of four valid pixels one level up.
    ExpectPixel(pyramid.levels[1]->At(0, 0), {0.5f, 0.5f, 0, 1}, "push");

    const RGBABuffer* kept = pyramid.levels[0].get();
    RGBABuffer src6 = ImageOf(6, 3, [](int, int) { return RGBAPixel{1, 1, 1, 1}; });
    RGBABuffer out6(6, 3);
    PushPullFill(pyramid, src6, out6);
    EXPECT_EQ(pyramid.levels[0].get(), kept);
}

}  // namespace
