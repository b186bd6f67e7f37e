// Glare: sizes, the kernel pyramid, the bright copy, the composite, the whole
// step on small images (direction of the kernel, progress, bad pixels and bad
// kernels), and the two exports that choose the kernel.
#include "engine/processing/glare.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/glare_presets.h"
#include "engine/store/image_record.h"
#include "tests/engine/processing/test_image.h"

using namespace Keldra2;

namespace {

using keldra_test::FilledBuffer;

GlareSettings Settings(float size, float weight, float thresh, float additive = 0) {
    GlareSettings s;
    s.enabled = true;
    s.size = size;
    s.weight = weight;
    s.thresh = thresh;
    s.additive = additive;
    return s;
}

std::vector<float> g_progress;
void Record(int stage, float f) {
    EXPECT_EQ(stage, 2);
    g_progress.push_back(f);
}

TEST(GlareSizes, KernelAndTransformSizes) {
    EXPECT_EQ(GlareKernelWidth(1920, 1080, 1.0f), 87);
    EXPECT_EQ(GlareKernelWidth(40, 40, 0.5f), 1);  // 0.8 pixels: no glare
    EXPECT_EQ(GlareKernelWidth(40, 40, std::numeric_limits<float>::quiet_NaN()), 1);
    EXPECT_EQ(GlareKernelWidth(1920, 1080, 1e30f), 0);
    struct Case {
        int w, h, kw, kh, W, H;
    } cases[] = {
        {1920, 1080, 87, 87, 2025, 2025},    // 2006 -> 2025 and 1166 -> 1200, made square
        {1000, 200, 21, 21, 1024, 225},      // more than twice as wide: kept apart
        {3840, 2160, 173, 173, 4050, 2400},  // close, but (4050 - 2400) x 4050 cells are too many
    };
    for (const Case& c : cases) {
        int W = 0, H = 0;
        GlareTransformSize(c.w, c.h, c.kw, c.kh, W, H);
        EXPECT_EQ(W, c.W) << c.w << "x" << c.h;
        EXPECT_EQ(H, c.H) << c.w << "x" << c.h;
    }
}

TEST(GlareKernel, PyramidAndResampling) {
    const GlareKernel preset(MakeGlarePreset(2));
    ASSERT_EQ(preset.levels.size(), 10u);  // 1024 down to 2
    EXPECT_EQ(preset.levels[3].width, 128);
    EXPECT_EQ(preset.levels[3].stride, 128);
    EXPECT_EQ(preset.levels.back().width, 2);

    // k equal to the source width reads level 0 as it is.
    RGBABuffer src(12, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) src.At(x, y) = {float(x), float(y), float(x * y), 1};
    const GlareKernel kernel(src);
    ASSERT_EQ(kernel.levels.size(), 2u);                 // 12x6, 6x3
    EXPECT_FLOAT_EQ(kernel.levels[1].At(1, 1).r, 2.5f);  // mean of columns 2, 3
    const RGBABuffer same = kernel.Resample(12);
    ASSERT_EQ(same.height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_FLOAT_EQ(same.At(x, y).b, src.At(x, y).b);
    // Upscaled from level 0, keeping the aspect ratio.
    const RGBABuffer big = kernel.Resample(25);
    EXPECT_EQ(big.width, 25);
    EXPECT_EQ(big.height, 12);
    EXPECT_FLOAT_EQ(big.At(2, 0).r, 2 * 12.0f / 25);  // sample at x = 0.96
}

TEST(GlareBrightCopy, ThresholdCapAndBadValues) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float thresh;
        RGBAPixel in, out;
    } cases[] = {
        {0, {0.2f, -1, 3, 0.5f}, {0.2f, -1, 3, 0.5f}},  // darker pixels untouched
        {0, {2000, 500, 0, 1}, {1000, 250, 0, 1}},      // capped, hue kept
        {0, {nan, 1, 1, nan}, {0, 1, 1, 0}},            // not a number becomes 0
        {0, {inf, 0, 0, 1}, {1000, 0, 0, 1}},           // +Inf becomes the cap
        {1, {5, 5, 0.5f, 1}, {0, 0, 0, 0}},             // all three must reach it
        {1, {5, 5, 1, -0.1f}, {0, 0, 0, 0}},            // negative alpha
        {1, {1, 3000, 1, 1}, {1000.0f / 3000, 1000, 1000.0f / 3000, 1}},
        {1, {nan, 2, 2, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RGBAPixel p = c.in;
        if (c.thresh == 0)
            ClampPixelBrightness(&p, 1);
        else
            GlareBrightPass(&p, 1, c.thresh);
        EXPECT_FLOAT_EQ(p.r, c.out.r);
        EXPECT_FLOAT_EQ(p.g, c.out.g);
        EXPECT_FLOAT_EQ(p.b, c.out.b);
        EXPECT_FLOAT_EQ(p.a, c.out.a);
    }
}

TEST(GlareCombine, CompositeOverTheImage) {
    struct Case {
        float weight, additive;
        RGBAPixel image, glare, out;
    } cases[] = {
        {1, 0, {0.3f, 0.3f, 0.3f, 0.5f}, {2, 1, 0, 1}, {2, 1, 0, 1}},  // replaced, alpha 1
        {1, 1, {0.3f, 0.3f, 0.3f, 0.5f}, {2, 1, 0, 1}, {4, 2, 0, 1}},  // doubled, alpha held to 1
        {0.5f, 0, {1, 1, 1, 0.2f}, {1, 1, 1, 0.5f}, {1.25f, 1.25f, 1.25f, 0.4f}},
        {1, 0, {1, 1, 1, std::numeric_limits<float>::quiet_NaN()}, {0, 0, 0, 0}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        RGBAPixel p = c.image;
        CombineGlare(&p, &c.glare, 1, Settings(1, c.weight, 0, c.additive));
        EXPECT_FLOAT_EQ(p.r, c.out.r);
        EXPECT_FLOAT_EQ(p.g, c.out.g);
        EXPECT_FLOAT_EQ(p.b, c.out.b);
        EXPECT_FLOAT_EQ(p.a, c.out.a);
    }
}

TEST(GlareKernel, NormalisesAndRefusesUnusableKernels) {
    RGBABuffer k = FilledBuffer(4, 4, {0.5f, 0.25f, 3, 0});
    // Sums held to 1 a value: (8 + 4 + 16) / 3.
    EXPECT_NEAR(NormalizeGlareKernel(k), 28.0 / 3, 1e-6);
    EXPECT_FLOAT_EQ(k.At(1, 1).r, 0.5f * 3 / 28);
    EXPECT_FLOAT_EQ(k.At(1, 1).a, std::min(3 * 3 / 28.0f, 1.0f));
    for (RGBAPixel bad : {RGBAPixel{0, 0, 0, 1}, RGBAPixel{-1, -1, 0, 1},
                          RGBAPixel{1, std::numeric_limits<float>::infinity(), 1, 1}}) {
        RGBABuffer b = FilledBuffer(3, 3, bad);
        EXPECT_FALSE(NormalizeGlareKernel(b) > 0);
        EXPECT_EQ(b.At(1, 1).r, bad.r);  // left as it was
    }
}

// A bright point on black under an off-centre delta kernel: the glare lands at
// the point moved by the delta's offset from the kernel's centre (the kernel
// appears as drawn, not mirrored), and with it the kernel's own alpha.
TEST(ApplyGlare, PointUnderAnOffCentreDelta) {
    RGBABuffer kernelImage = FilledBuffer(5, 5, {0, 0, 0, 0});
    kernelImage.At(3, 1) = {1, 1, 1, 1};  // one right of and one above the centre (2, 2)
    GlareKernelHolder holder;
    holder.kernel = std::make_unique<GlareKernel>(kernelImage);
    RGBABuffer image = FilledBuffer(64, 64, {0, 0, 0, 1});
    image.At(30, 30) = {2, 4, 6, 1};
    ASSERT_EQ(GlareKernelWidth(64, 64, 1.0f), 5);  // the kernel's own width: level 0 unchanged
    ApplyGlare(holder, image, Settings(1.0f, 0.5f, 0.0f), nullptr);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const RGBAPixel& p = image.At(x, y);
            if (x == 31 && y == 29) {
                // k' = 1 - 0.5 x 1 of a black pixel; the glare adds 0.5 x the point.
                EXPECT_NEAR(p.r, 1.0f, 1e-4);
                EXPECT_NEAR(p.b, 3.0f, 1e-4);
                EXPECT_NEAR(p.a, 1.0f, 1e-4);
            } else if (x == 30 && y == 30) {
                // No glare of its own, but dimmed like every pixel by the glare of
                // the opaque background's alpha (k' = 0.5).
                EXPECT_NEAR(p.g, 2.0f, 1e-4);
            } else {
                ASSERT_NEAR(p.r, 0.0f, 1e-4) << x << "," << y;
            }
        }
    }
}

TEST(ApplyGlare, ReportsProgressOnlyWhenItRuns) {
    GlareKernelHolder holder;
    RGBABuffer image = FilledBuffer(40, 40, {2, 2, 2, 1});
    g_progress.clear();
    ApplyGlare(holder, image, Settings(5, 1, 0), Record);  // no kernel
    holder.kernel = std::make_unique<GlareKernel>(MakeGlarePreset(3));
    ApplyGlare(holder, image, Settings(0.5f, 1, 0), Record);  // k = 1
    EXPECT_TRUE(g_progress.empty());
    EXPECT_EQ(image.At(3, 3).r, 2.0f);
    ApplyGlare(holder, image, Settings(2, 1, 0), Record);
    ASSERT_EQ(g_progress.size(), 11u);
    for (size_t i = 0; i < g_progress.size(); ++i) EXPECT_FLOAT_EQ(g_progress[i], static_cast<float>(i) / 10);
}

TEST(ApplyGlare, BadPixelsStayLocal) {
    GlareKernelHolder holder;
    holder.kernel = std::make_unique<GlareKernel>(MakeGlarePreset(1));
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (float thresh : {0.0f, 0.5f}) {
            RGBABuffer image = FilledBuffer(48, 40, {0.8f, 0.8f, 0.8f, 1});
            image.At(20, 20) = {bad, 1, 1, 1};
            ApplyGlare(holder, image, Settings(3, 1, thresh), nullptr);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 48; ++x) {
                    if (x == 20 && y == 20) continue;
                    const RGBAPixel& p = image.At(x, y);
                    ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) &&
                                std::isfinite(p.a))
                        << x << "," << y << " bad " << bad << " thresh " << thresh;
                }
        }
    }
}

TEST(ApplyGlare, LeavesTheImageForUnusableKernels) {
    GlareKernelHolder holder;
    const RGBABuffer original = FilledBuffer(40, 40, {3, 3, 3, 1});
    // Black kernel: nothing to normalise by. Thin kernel: 1 x 100 would be 100
    // times taller than wide.
    for (RGBABuffer k : {FilledBuffer(8, 8, {0, 0, 0, 1}), FilledBuffer(1, 100, {1, 1, 1, 1})}) {
        holder.kernel = std::make_unique<GlareKernel>(k);
        RGBABuffer image(original);
        g_progress.clear();
        ApplyGlare(holder, image, Settings(2, 1, 0), Record);
        EXPECT_EQ(image.At(10, 10).r, 3.0f);
        EXPECT_LE(g_progress.size(), 1u);
    }
}

// Buffers that cannot be had fail the display call (-1, logged), and the next
// call runs as usual.
TEST(GlareDisplay, AllocationFailureFailsTheCall) {
    keldra_test::TestImage img(4730, 100, 100, [](int, int) { return BMM_Color_fl(2, 2, 2, 1); });
    SetGlarePreset(2);
    keldra_test::DisplayCall call;
    call.glare = Settings(200000.0f, 1, 0);  // a kernel of 1.6 million pixels a side
    std::vector<uint32_t> out(100 * 100);
    EXPECT_EQ(call.Run(4730, out.data(), 100, Rect{0, 0, 100, 100}), -1);
    call.glare = Settings(1.0f, 1, 0);
    EXPECT_GE(call.Run(4730, out.data(), 100, Rect{0, 0, 100, 100}), 0);
    SetGlareImage(0);
}

TEST(GlareExports, ChooseTheKernel) {
    GlareKernelHolder& holder = TheGlareKernelHolder();
    SetGlarePreset(4);
    ASSERT_TRUE(holder.kernel);
    EXPECT_EQ(holder.kernel->width, 1024);
    const GlareKernel* before = holder.kernel.get();
    SetGlarePreset(8);  // unknown: logged, kernel kept
    EXPECT_EQ(holder.kernel.get(), before);
    SetGlarePreset(0);
    EXPECT_EQ(holder.kernel.get(), before);

    keldra_test::TestImage img(4711, 30, 20, [](int x, int) { return BMM_Color_fl(float(x), 1, 1, 1); });
    SetGlareImage(4711);
    ASSERT_TRUE(holder.kernel);
    EXPECT_EQ(holder.kernel->width, 30);
    EXPECT_EQ(holder.kernel->levels[0].At(7, 3).r, 7.0f);
    SetGlareImage(4712);  // no such record: no kernel
    EXPECT_FALSE(holder.kernel);
    SetGlarePreset(2);
    SetGlareImage(0);
    EXPECT_FALSE(holder.kernel);
}

TEST(GlareExports, ImageOfAnUnloadedRecordIsReadFromItsCache) {
    namespace fs = std::filesystem;
    const fs::path path =
        fs::temp_directory_path() / ("keldra_glare_" + std::to_string(::getpid()) + ".quon");
    keldra_test::TestImage src(4720, 16, 8, [](int x, int y) { return BMM_Color_fl(float(x + y), 0, 0, 1); });
    auto* record = new ImageRecord(4721, src.bitmap(), path.string().c_str(), true, kMainImage, "");
    RegisterRecord(record);
    ASSERT_EQ(KeldraUnloadImage(4721), 1);
    ASSERT_EQ(record->loaded, 0);
    SetGlareImage(4721);
    ASSERT_TRUE(TheGlareKernelHolder().kernel);
    EXPECT_EQ(TheGlareKernelHolder().kernel->levels[0].At(5, 2).r, 7.0f);
    EXPECT_EQ(record->loaded, 0);  // unloaded again
    // Without its file the record cannot be read: logged, no kernel.
    fs::remove(path);
    SetGlareImage(4721);
    EXPECT_FALSE(TheGlareKernelHolder().kernel);
    KeldraDeleteImage(4721);
}

}  // namespace
