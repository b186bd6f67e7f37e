// The display call: failures, write extents, the tail rule, reuse of the
// working buffer, and the probe against the display.
#include <gtest/gtest.h>
#include <array>

#include <cmath>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/display.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/image_record.h"
#include "tests/engine/processing/test_image.h"

using namespace Keldra2;
using keldra_test::DisplayCall;
using keldra_test::TestImage;

namespace {

constexpr uint32_t kUntouched = 0x12345678u;

BMM_Color_fl Ramp(int x, int y) {
    return BMM_Color_fl((x % 17) / 16.0f, (y % 13) / 12.0f, ((x + y) % 7) / 6.0f, 1.0f);
}

// The caller's image with guard columns and rows around it, so that writes
// outside the image show.
struct Canvas {
    int w, h, pad = 8, rowPixels;
    std::vector<uint32_t> px;
    Canvas(int w_, int h_)
        : w(w_), h(h_), rowPixels(w_ + 2 * pad), px(size_t(h_ + 2 * pad) * rowPixels, kUntouched) {}
    uint32_t* origin() { return px.data() + pad * rowPixels + pad; }
    uint32_t& at(int x, int y) { return px[size_t(y + pad) * rowPixels + x + pad]; }
    bool touched(int x, int y) { return at(x, y) != kUntouched; }
    int Run(const DisplayCall& c, int id, Rect r) { return c.Run(id, origin(), rowPixels, r); }
};

uint32_t Pack(const BMM_Color_fl& c) {
    auto b = [](float v) { return uint32_t(std::max(0.0f, std::min(v, 1.0f)) * 255.0f); };
    return b(c.a) << 24 | b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

TEST(ProcessBitmap, FailuresReturnMinusOneAndWriteNothing) {
    Canvas c(8, 8);
    DisplayCall call;
    EXPECT_EQ(c.Run(call, 424242, Rect{0, 0, 8, 8}), -1);
    // A record whose cache file cannot be read back.
    auto* unloaded = new ImageRecord;
    unloaded->id = 424243;
    unloaded->info.SetName(L"/nonexistent/Keldra2_000000_000000_000_0.quon");
    unloaded->info.SetWidth(8);
    unloaded->info.SetHeight(8);
    RegisterRecord(unloaded);
    EXPECT_EQ(c.Run(call, 424243, Rect{0, 0, 8, 8}), -1);
    KeldraDeleteImage(424243);
    // A loaded record without a bitmap.
    auto* bare = new ImageRecord;
    bare->id = 424244;
    bare->loaded = 1;
    RegisterRecord(bare);
    EXPECT_EQ(c.Run(call, 424244, Rect{0, 0, 8, 8}), -1);
    KeldraDeleteImage(424244);
    for (uint32_t v : c.px) EXPECT_EQ(v, kUntouched);
}

TEST(ProcessBitmap, BypassOnlyPacks) {
    TestImage img(1001, 12, 3, Ramp);
    Canvas c(12, 3);
    EXPECT_GE(c.Run(DisplayCall{}, img.id(), Rect{0, 0, 12, 3}), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(c.at(x, y), Pack(Ramp(x, y))) << x << "," << y;
}

TEST(ProcessBitmap, WriteExtentsAndTail) {
    struct Case {
        int w, h;
        Rect rect;
        float ca;
        Rect written;  // the area expected written, right and bottom exclusive
    } cases[] = {
        {10, 4, {0, 0, 10, 4}, 0, {0, 0, 10, 4}},        // two groups and a tail of 2
        {10, 4, {9, 1, 10, 2}, 0, {8, 1, 10, 2}},        // the tail alone
        {10, 4, {0, 0, 7, 1}, 0, {0, 0, 8, 1}},          // no tail: up to the group's end
        {100, 20, {5, 5, 7, 6}, 0, {4, 5, 8, 6}},        // one group, starting 4 bytes before dest
        {100, 20, {5, 5, 7, 6}, 1.0f, {0, 1, 12, 10}},   // grown by 4 for chromatic aberration
        {13, 13, {0, 0, 13, 13}, 1.0f, {0, 0, 13, 13}},  // grown, held to the image
    };
    int id = 1100;
    for (const Case& k : cases) {
        TestImage img(++id, k.w, k.h, Ramp);
        // A buffer not yet filled with the record is filled and shown whole; the
        // rectangle counts from the second call on.
        Canvas first(k.w, k.h);
        ASSERT_GE(first.Run(DisplayCall{}, img.id(), Rect{0, 0, 1, 1}), 0);
        EXPECT_TRUE(first.touched(k.w - 1, k.h - 1));
        Canvas c(k.w, k.h);
        DisplayCall call;
        call.caIntensity = k.ca;
        if (k.ca > 0) call.flags |= PRC_CARED;
        ASSERT_GE(c.Run(call, img.id(), k.rect), 0);
        for (int y = -c.pad; y < k.h + c.pad; ++y)
            for (int x = -c.pad; x < k.w + c.pad; ++x) {
                const bool in =
                    x >= k.written.left && x < k.written.right && y >= k.written.top && y < k.written.bottom;
                EXPECT_EQ(c.touched(x, y), in) << k.w << " wide, pixel " << x << "," << y;
            }
    }
}

TEST(ProcessBitmap, OutOfImageRectangleIsHeldToTheImage) {
    TestImage img(1003, 10, 4, Ramp);
    Canvas c(10, 4);
    ASSERT_GE(c.Run(DisplayCall{}, img.id(), Rect{0, 0, 10, 4}), 0);
    Canvas d(10, 4);
    uint8_t* dest = reinterpret_cast<uint8_t*>(d.origin());
    DisplayCall call;
    ASSERT_GE(
        ProcessBitmap(img.id(), dest, d.rowPixels * 4, 1.0f, nullptr, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, call.dof, call.glare, 0, 0, 0, 1, 1, Rect{0, 0, 30, 9}, PRC_CHANNEL_RGB, nullptr),
        0);
    EXPECT_EQ(c.px, d.px);
}

TEST(ProcessBitmap, AReusedIdIsNotShownWithTheDeletedRecordsPixels) {
    DisplayCall skip;
    skip.flags |= PRC_SKIPPOPULATE;
    Canvas c(8, 4);
    {
        TestImage old(1006, 8, 4, [](int, int) { return BMM_Color_fl(0.5f, 0.5f, 0.5f, 1); });
        ASSERT_GE(c.Run(skip, old.id(), Rect{0, 0, 8, 4}), 0);
        EXPECT_EQ(c.at(3, 2), 0xFF7F7F7Fu);
    }  // deleted
    TestImage fresh(1006, 8, 4, [](int, int) { return BMM_Color_fl(0.25f, 0.25f, 0.25f, 1); });
    ASSERT_GE(c.Run(skip, fresh.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(3, 2), 0xFF3F3F3Fu);
}

TEST(ProcessBitmap, SkipPopulateKeepsTheBufferOfTheSameRecordOnly) {
    TestImage a(1004, 8, 4, [](int, int) { return BMM_Color_fl(0.5f, 0.5f, 0.5f, 1); });
    TestImage b(1005, 8, 4, [](int, int) { return BMM_Color_fl(0.25f, 0.25f, 0.25f, 1); });
    DisplayCall skip;
    skip.flags |= PRC_SKIPPOPULATE;
    Canvas c(8, 4);
    ASSERT_GE(c.Run(skip, a.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(3, 2), 0xFF7F7F7Fu);
    // The bitmap changes: with the skip the buffer's pixels are shown, unread.
    a.Fill([](int, int) { return BMM_Color_fl(1, 1, 1, 1); });
    ASSERT_GE(c.Run(skip, a.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(3, 2), 0xFF7F7F7Fu);
    // Without it the bitmap is read again.
    ASSERT_GE(c.Run(DisplayCall{}, a.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(3, 2), 0xFFFFFFFFu);
    // Another record of the same size: its own pixels, never the buffer's.
    ASSERT_GE(c.Run(skip, b.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(3, 2), 0xFF3F3F3Fu);
    EXPECT_EQ(c.at(0, 0), 0xFF3F3F3Fu);
    // An effect that ran cleared `filled`: the next skipping call reads the bitmap again.
    DisplayCall bloom = skip;
    bloom.bloomWeight = 1.0f;
    bloom.bloomSize = 1.0f;
    ASSERT_GE(c.Run(bloom, b.id(), Rect{0, 0, 8, 4}), 0);
    b.Fill([](int, int) { return BMM_Color_fl(1, 1, 1, 1); });
    ASSERT_GE(c.Run(skip, b.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(3, 2), 0xFFFFFFFFu);
    // A partial rectangle after a switch of record still fills the whole buffer.
    ASSERT_GE(c.Run(DisplayCall{}, a.id(), Rect{0, 0, 4, 1}), 0);
    ASSERT_GE(c.Run(skip, a.id(), Rect{0, 0, 8, 4}), 0);
    EXPECT_EQ(c.at(7, 3), 0xFFFFFFFFu);
}

TEST(ProcessBitmap, ReduceRectRedrawsOnlyChangedRows) {
    TestImage img(1011, 16, 8, [](int, int) { return BMM_Color_fl(0.5f, 0.5f, 0.5f, 1); });
    Canvas first(16, 8);
    ASSERT_GE(first.Run(DisplayCall{}, img.id(), Rect{0, 0, 16, 8}), 0);
    // Rows 2 and 3 change from column 5 on.
    img.Fill([](int x, int y) {
        return (y == 2 || y == 3) && x >= 5 ? BMM_Color_fl(1, 1, 1, 1) : BMM_Color_fl(0.5f, 0.5f, 0.5f, 1);
    });
    DisplayCall reduce;
    reduce.flags |= PRC_REDUCERECT;
    Canvas c(16, 8);
    ASSERT_GE(c.Run(reduce, img.id(), Rect{0, 0, 16, 8}), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool changedRows = (y == 2 || y == 3) && x >= 4;  // left moved down to a group
            EXPECT_EQ(c.touched(x, y), changedRows) << x << "," << y;
            if (changedRows) {
                EXPECT_EQ(c.at(x, y), x >= 5 ? 0xFFFFFFFFu : 0xFF7F7F7Fu);
            }
        }
}

TEST(ProcessBitmap, MatrixFollowsCm) {
    TestImage img(1006, 4, 1, [](int, int) { return BMM_Color_fl(0.5f, 0.5f, 0.5f, 1); });
    float cm[7] = {1, 0, 1, 0, 1, 0, -0.1f};
    Canvas c(4, 1);
    DisplayCall call;
    call.cm = cm;
    ASSERT_GE(c.Run(call, img.id(), Rect{0, 0, 4, 1}), 0);
    EXPECT_EQ(c.at(0, 0), 0xFF666666u);  // 0.4 * 255 = 102
    // PRC_MATRIX without cm: no matrix stage (not the coefficients the call before left).
    call.cm = nullptr;
    call.flags |= PRC_MATRIX;
    ASSERT_GE(c.Run(call, img.id(), Rect{0, 0, 4, 1}), 0);
    EXPECT_EQ(c.at(0, 0), 0xFF7F7F7Fu);
}

TEST(ProcessBitmap, SrgbShowsWhiteAs255) {
    TestImage img(1012, 4, 1, [](int, int) { return BMM_Color_fl(1, 1, 1, 1); });
    Canvas c(4, 1);
    DisplayCall call;
    call.flags |= PRC_SRGB;
    ASSERT_GE(c.Run(call, img.id(), Rect{0, 0, 4, 1}), 0);
    EXPECT_EQ(c.at(0, 0), 0xFFFFFFFFu);
}

TEST(ProcessBitmap, FalloffAboveLimitActsAs099) {
    TestImage img(1007, 64, 32, [](int, int) { return BMM_Color_fl(1, 1, 1, 1); });
    DisplayCall call;
    call.vignetteIntensity = 1.0f;
    call.vignetteFalloff = 1.0f;
    Canvas c1(64, 32), c2(64, 32);
    ASSERT_GE(c1.Run(call, img.id(), Rect{0, 0, 64, 32}), 0);
    call.vignetteFalloff = 0.99f;
    ASSERT_GE(c2.Run(call, img.id(), Rect{0, 0, 64, 32}), 0);
    EXPECT_EQ(c1.px, c2.px);
    EXPECT_NE(c1.at(0, 0), c1.at(32, 16));
}

// The probe reports what the display shows, for the full chain.
TEST(GetCCPixelInfo, AgreesWithTheDisplay) {
    const int W = 37, H = 21;
    auto fn = [](int x, int y) {
        return BMM_Color_fl(0.02f + x * 0.03f, 0.9f - y * 0.04f, 0.3f + 0.01f * ((x * y) % 13), 0.5f);
    };
    TestImage img(1008, W, H, fn);
    float cm[7] = {1.2f, 0.03f, 0.95f, 0.02f, 1.1f, 0.01f, 0.005f};
    DisplayCall call;
    call.gamma = 2.2f;
    call.cm = cm;
    call.vignetteIntensity = 0.7f;
    call.vignetteFalloff = 0.4f;
    call.vignetteOffsetX = 0.1f;
    call.tonemapHighlights = 0.0f;
    call.tonemapShadows = 0.5f;
    call.sCurveContrast = 1.4f;
    call.flags = PRC_CHANNEL_RGB | PRC_SRGB | PRC_SCURVECONTRAST;
    for (float ca : {0.0f, 3.0f}) {
        call.caIntensity = ca;
        if (ca > 0) call.flags |= PRC_CARED | PRC_CAGREEN | PRC_CABLUE;
        Canvas c(W, H);
        ASSERT_GE(c.Run(call, img.id(), Rect{0, 0, W, H}), 0);
        for (int y = 0; y < H; y += 2)
            for (int x = 0; x < W; ++x) {
                float r, g, b, a, tr, tg, tb, ta;
                GetCCPixelInfo(img.id(), x, y, r, g, b, a, tr, tg, tb, ta, call.gamma, 99.0f, cm, 0, 1,
                               call.vignetteIntensity, call.vignetteOffsetX, call.vignetteOffsetY,
                               call.vignetteFalloff, call.caIntensity, call.tonemapShadows,
                               call.tonemapHighlights, 0, 1, call.sCurveContrast, call.flags);
                const BMM_Color_fl raw = fn(x, y);
                EXPECT_EQ(r, raw.r);
                EXPECT_EQ(a, raw.a);
                EXPECT_EQ(ta, raw.a);
                const uint32_t shown = c.at(x, y);
                const float want[3] = {tr, tg, tb};
                const int got[3] = {int(shown >> 16 & 255), int(shown >> 8 & 255), int(shown & 255)};
                for (int ch = 0; ch < 3; ++ch) {
                    const float v = std::max(0.0f, std::min(want[ch], 1.0f)) * 255.0f;
                    // Truncation may fall either side of a byte edge by float rounding.
                    EXPECT_NEAR(got[ch], v, 1.0f) << x << "," << y << " ch " << ch << " ca " << ca;
                    EXPECT_NEAR(got[ch], int(v), 1) << x << "," << y;
                }
            }
    }
}

// With chromatic aberration the probe takes its neighbours only from the
// probed image: after another image of the same size was shown, it has none.
TEST(GetCCPixelInfo, NeighboursOnlyFromTheProbedImage) {
    const int W = 24, H = 16;
    TestImage img(1010, W, H, [](int x, int y) { return BMM_Color_fl(x * 0.04f, y * 0.05f, 0.2f, 1.0f); });
    TestImage other(1011, W, H,
                    [](int x, int y) { return BMM_Color_fl(1.0f - x * 0.04f, 0.9f, y * 0.06f, 1.0f); });
    DisplayCall call;
    call.caIntensity = 3.0f;
    call.flags = PRC_CHANNEL_RGB | PRC_CARED | PRC_CAGREEN | PRC_CABLUE;
    auto probe = [&](float ca, int flags) {
        float r, g, b, a, t[4];
        GetCCPixelInfo(img.id(), 20, 8, r, g, b, a, t[0], t[1], t[2], t[3], 1.0f, 99.0f, nullptr, 0, 1, 0, 0,
                       0, 1, ca, 0, 0, 0, 1, 1, flags);
        return std::array<float, 3>{t[0], t[1], t[2]};
    };
    Canvas shownA(W, H), shownOther(W, H);
    ASSERT_GE(shownA.Run(call, img.id(), Rect{0, 0, W, H}), 0);
    const auto withOwn = probe(call.caIntensity, call.flags);
    ASSERT_GE(shownOther.Run(call, other.id(), Rect{0, 0, W, H}), 0);
    EXPECT_EQ(probe(call.caIntensity, call.flags), probe(0.0f, PRC_CHANNEL_RGB));
    EXPECT_NE(withOwn, probe(0.0f, PRC_CHANNEL_RGB)) << "the fixture shows aberration at that pixel";
}

// The probe's vignette is centred on the probed record, whichever image the
// display showed last; and the probe, like the display, applies a matrix only
// when one is passed.
TEST(GetCCPixelInfo, SetsUpForTheProbedRecord) {
    TestImage big(1011, 16, 16, [](int, int) { return BMM_Color_fl(0.8f, 0.8f, 0.8f, 1); });
    TestImage small(1012, 8, 8, [](int, int) { return BMM_Color_fl(0.8f, 0.8f, 0.8f, 1); });
    auto probe = [&](int flags) {
        float v[8];
        GetCCPixelInfo(small.id(), 1, 1, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 1.0f, 1.0f, nullptr,
                       0, 1, 1.0f, 0, 0, 0.2f, 0, 0, 0, 0, 1, 1, PRC_CHANNEL_RGB | flags);
        return v[4];
    };
    Canvas c(16, 16);
    ASSERT_GE(c.Run(DisplayCall{}, big.id(), Rect{0, 0, 16, 16}), 0);
    const float afterBig = probe(0);
    ASSERT_GE(c.Run(DisplayCall{}, small.id(), Rect{0, 0, 8, 8}), 0);
    EXPECT_EQ(afterBig, probe(0));
    EXPECT_LT(afterBig, 0.8f);  // the vignette did darken the corner
    float cm[7] = {2, 0, 2, 0, 2, 0, 0};
    DisplayCall withMatrix;
    withMatrix.cm = cm;
    ASSERT_GE(c.Run(withMatrix, small.id(), Rect{0, 0, 8, 8}), 0);
    EXPECT_EQ(probe(PRC_MATRIX), afterBig);
}

TEST(GetCCPixelInfo, OutsideLeavesOutputsUntouched) {
    TestImage big(1009, 16, 16, Ramp);
    TestImage small(1010, 4, 4, Ramp);
    Canvas c(16, 16);
    ASSERT_GE(c.Run(DisplayCall{}, big.id(), Rect{0, 0, 16, 16}), 0);
    auto probe = [](int id, int x, int y) {
        float v[8];
        for (float& f : v) f = -7.0f;
        GetCCPixelInfo(id, x, y, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 1.0f, 1.0f, nullptr, 0, 1, 0,
                       0, 0, 0, 0, 0, 0, 0, 1, 1, PRC_CHANNEL_RGB);
        for (float f : v)
            if (f != -7.0f) return true;
        return false;
    };
    EXPECT_TRUE(probe(big.id(), 15, 15));
    EXPECT_FALSE(probe(big.id(), 16, 0));  // at the record's width
    EXPECT_FALSE(probe(big.id(), 0, -1));
    EXPECT_FALSE(probe(424299, 1, 1));      // no such record
    EXPECT_FALSE(probe(small.id(), 8, 8));  // inside the buffer, outside the probed record
    EXPECT_TRUE(probe(small.id(), 3, 3));
    // After a smaller image was shown the bigger one is still probed all over.
    ASSERT_GE(c.Run(DisplayCall{}, small.id(), Rect{0, 0, 4, 4}), 0);
    EXPECT_TRUE(probe(big.id(), 15, 15));
}

}  // namespace
