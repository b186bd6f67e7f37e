// The glare presets' line renderers, colours and primitives, and the preset
// images themselves.
#include "engine/processing/glare_presets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Keldra2;

namespace {

RGBABuffer Blank(int n) {
    RGBABuffer b(n, n);
    std::memset(static_cast<void*>(b.data), 0, static_cast<size_t>(b.stride) * n * sizeof(RGBAPixel));
    return b;
}

TEST(GlarePresets, HsvToRgb) {
    struct Case {
        float h, s, v;
        RGBAPixel out;
    } cases[] = {
        {0.25f, 1, 1, {0.5f, 1, 0, 1}},   {1.0f, 1, 1, {1, 0, 0, 1}},  // hue 1 wraps to red
        {0.5f, 1, 1, {0, 1, 1, 1}},       {0.0f, 0, 0.3f, {0.3f, 0.3f, 0.3f, 1}},
        {0.9f, 0.5f, 2, {2, 1, 1.6f, 1}},
    };
    for (const Case& c : cases) {
        const RGBAPixel p = HsvToRgb(c.h, c.s, c.v);
        EXPECT_FLOAT_EQ(p.r, c.out.r) << c.h;
        EXPECT_FLOAT_EQ(p.g, c.out.g) << c.h;
        EXPECT_FLOAT_EQ(p.b, c.out.b) << c.h;
        EXPECT_EQ(p.a, 1.0f);
    }
}

// Every pixel of a line once, both ends, whichever end the walk starts from.
TEST(GlarePresets, LinesVisitEveryStepOnce) {
    for (auto [x0, y0, x1, y1] : {std::array{2, 3, 17, 8}, std::array{17, 8, 2, 3}, std::array{5, 1, 9, 19},
                                  std::array{9, 19, 5, 1}, std::array{3, 15, 15, 3}}) {
        RGBABuffer img = Blank(24);
        BresenhamLineRenderer r(img, 1.0f, {0, 0, 0, 1}, {0, 0, 0, 1});
        r.DrawLine(x0, y0, x1, y1);
        float total = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                EXPECT_LE(img.At(x, y).a, 1.0f);
                total += img.At(x, y).a;
            }
        EXPECT_EQ(total, static_cast<float>(std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1));
        EXPECT_EQ(img.At(x0, y0).a, 1.0f);
        EXPECT_EQ(img.At(x1, y1).a, 1.0f);
    }
}

TEST(GlarePresets, LineColoursAlongTheLine) {
    RGBABuffer img = Blank(128);
    BresenhamLineRenderer fade(img, 0.2f, {6, 0, 0, 1}, {0, 0, 0, 1});
    fade.DrawLine(100, 0, 0, 0);  // walked from x = 0, coloured from x = 100
    EXPECT_NEAR(img.At(99, 0).r, 6 * (1 - std::pow(0.01f, 0.2f)), 1e-5);  // 0.602 p
    EXPECT_NEAR(img.At(99, 0).r, 0.602f * 6, 1e-3);
    EXPECT_EQ(img.At(0, 0).r, 0.0f);
    EXPECT_EQ(img.At(100, 0).r, 6.0f);
    BresenhamSpectralLineRenderer ray(img, 0.25f);
    ray.DrawLine(0, 10, 100, 10);
    EXPECT_FLOAT_EQ(img.At(0, 10).r, 0.25f);  // red at the start
    EXPECT_FLOAT_EQ(img.At(0, 10).g, 0.0f);
    EXPECT_FLOAT_EQ(img.At(0, 10).a, 0.25f);
    EXPECT_NEAR(img.At(50, 10).r, 0.0f, 1e-6);  // cyan in the middle
    EXPECT_FLOAT_EQ(img.At(50, 10).g, 0.25f);
    EXPECT_FLOAT_EQ(img.At(50, 10).b, 0.25f);
}

TEST(GlarePresets, StreakEndsAndDisc) {
    RGBABuffer img = Blank(1024);
    AddStreak(img, 0, 511, 1);
    // Far ends are black with alpha 1; nothing beyond them.
    EXPECT_EQ(img.At(1023, 512).a, 1.0f);  // blue
    EXPECT_EQ(img.At(998, 513).a, 1.0f);   // green
    EXPECT_EQ(img.At(999, 513).a, 0.0f);
    EXPECT_EQ(img.At(973, 514).a, 1.0f);  // red
    EXPECT_EQ(img.At(974, 514).a, 0.0f);
    EXPECT_GT(img.At(1000, 512).b, 0.0f);  // beyond the other two lines: blue alone
    EXPECT_EQ(img.At(1000, 512).r + img.At(1000, 512).g, 0.0f);

    RGBABuffer disc = Blank(128);
    AddDisc(disc, 64, 64, 42, {2, 2, 2, 2});
    EXPECT_FLOAT_EQ(disc.At(64, 64).r, 2.0f);
    EXPECT_NEAR(disc.At(64 - 21, 64).r, 2 * (1 - std::sqrt(0.5f)), 1e-6);
    EXPECT_EQ(disc.At(64 - 42, 64).r, 0.0f);
    EXPECT_EQ(disc.At(64 + 30, 64 + 30).r, 0.0f);
}

TEST(GlarePresets, PresetImages) {
    EXPECT_THROW(MakeGlarePreset(0), std::invalid_argument);
    EXPECT_THROW(MakeGlarePreset(8), std::invalid_argument);
    for (int id = 1; id <= 7; ++id) {
        SCOPED_TRACE(id);
        const RGBABuffer p = MakeGlarePreset(id);
        ASSERT_EQ(p.width, 1024);
        ASSERT_EQ(p.stride, 1024);
        EXPECT_FALSE(p.filled);
        double sum = 0;
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x) {
                ASSERT_NEAR(p.At(x, y).a, 1.0f, 1e-4) << x << "," << y;
                sum += p.At(x, y).r;
            }
        EXPECT_GT(p.At(512, 512).r, 0.1f);  // the central disc
        EXPECT_GT(sum, 100.0);
    }
    // The presets' own generator: the same image every time, whatever the C
    // library's generator is doing.
    const RGBABuffer a = MakeRandomRaysPreset();
    std::srand(12345);
    const RGBABuffer b = MakeRandomRaysPreset();
    EXPECT_EQ(std::memcmp(a.data, b.data, size_t(1024) * 1024 * sizeof(RGBAPixel)), 0);
}

}  // namespace
