/*
 * Exercises the pixel buffers from allocation through filling to arithmetic and copying. Most
 * fills start from a synthetic bitmap whose colours encode their position, so an expected value
 * can be worked out from the coordinates alone. A first fill reads the bitmap and marks the buffer
 * as filled; a later update fill compares against those contents and may shrink the caller's
 * region in place. Tests that care about untouched pixels first write marker values that no fill
 * would produce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/exports.h"
#include "engine/store/image_pixel_buffer.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

using namespace Keldra2;

namespace {

// Bitmaps are released through DeleteThis, not with delete, so a plain unique_ptr would not do.
struct BitmapDeleter {
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Red is x, green is y and blue is x + y: pixel (5, 2) holds {5, 2, 7, 1}. Values above 1 need a
// float type to survive.
BitmapPtr FloatBitmap(int w, int h, int type = BMM_FLOAT_RGBA_32) {
    BitmapInfo bi;
    bi.SetWidth(w);
    bi.SetHeight(h);
    bi.SetType(type);
    BitmapPtr bm(TheManager->Create(&bi));
    std::vector<BMM_Color_fl> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[x] = {float(x), float(y), float(x + y), 1.0f};
        bm->PutPixels(0, y, w, row.data());
    }
    return bm;
}

// Reads the pixel first so that only red changes and the other channels are written back as they
// were.
void Poke(Bitmap* bm, int x, int y, float r) {
    BMM_Color_fl c;
    bm->GetLinearPixels(x, y, 1, &c);
    c.r = r;
    bm->PutPixels(x, y, 1, &c);
}

// A full fill, with update off. It gives the update tests the earlier contents they compare
// against.
RGBABuffer FilledFrom(Bitmap* bm, int id) {
    RGBABuffer buf(bm->Width(), bm->Height());
    Rect all{0, 0, bm->Width(), bm->Height()};
    buf.FillFromBitmap(id, bm, all, false);
    return buf;
}

}  // namespace

// Strides are multiples of 4 and at least 4, even for width 0. Width 3841 needs 961 groups of
// four, which makes 3844.
TEST(PixelBuffer, StrideRoundsUpToFour) {
    struct Case {
        int width, stride;
    } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {3841, 3844}};
    for (const auto& c : cases) {
        EXPECT_EQ(StrideFor(c.width), c.stride) << c.width;
    }
    RGBABuffer b(5, 3);
    EXPECT_EQ(b.stride, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 16, 0u);
    PlaneBuffer p(5, 3);
    EXPECT_EQ(p.stride, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data) % 16, 0u);
}

TEST(PixelBuffer, AllocationThatCannotBeMadeRaises) {
    // Runs one allocation and expects the runtime_error with its exact text. Reaching FAIL means
    // that the allocation went through.
    auto expectError = [](auto make) {
        try {
            make();
            FAIL() << "allocated";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to allocate aligned memory for ImagePixelBuffer");
        }
    };
    // 64-bit byte counts: 2^20 x 2^20 pixels is 16 TiB, refused, not wrapped to a small size.
    expectError([] { RGBABuffer b(1 << 20, 1 << 20); });
    // 2^60 pixels: a 32-bit product would wrap to 0 and appear to succeed.
    expectError([] { PlaneBuffer b(1 << 30, 1 << 30); });
    // A negative height must end in the same error, not in a count converted to some other size.
    expectError([] { RGBABuffer b(10, -3); });
    // 2^60 elements of 16 bytes are 2^64 bytes, which wraps to 0 in 64 bits, so the overflow has
    // to be caught before the multiplication. This is a length_error, not the runtime_error of the
    // buffers.
    EXPECT_THROW(AlignedAllocator<RGBAPixel>().allocate(std::size_t(1) << 60), std::length_error);
    try {
        AlignedAllocator<RGBAPixel>().allocate(std::size_t(1) << 60);
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "aligned_allocator<T>::allocate() - Integer overflow.");
    }
    // No elements means no block: the result is null, not an error.
    EXPECT_EQ(AlignedAllocator<RGBAPixel>().allocate(0), nullptr);
}

TEST(PixelBuffer, ScratchHonoursTheAlignmentOfWhatItHolds) {
    // The FFT's complex cells are 32-byte aligned; 16 would be undefined behaviour.
    struct alignas(32) Cell {
        float v[8];
    };
    // A block aligned to only 16 bytes can land on a 32-byte boundary by chance. Sixteen different
    // sizes, through both the allocator and the raw call, make such luck unlikely to hide a
    // mistake.
    for (int i = 0; i < 16; ++i) {
        std::vector<Cell, AlignedAllocator<Cell>> row(static_cast<size_t>(3 + i));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(row.data()) % 32, 0u);
        void* p = AlignedAlloc(static_cast<uint64_t>(48 + 16 * i));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        AlignedFree(p);
    }
}

TEST(PixelBuffer, FillFromRecordAndDeepCopy) {
    BitmapPtr bm = FloatBitmap(6, 3);
    // The record is live (copy is false), so the bitmap still belongs to bm, while the registry
    // takes the record itself. Deleting the image at the end drops the record before bm frees the
    // bitmap.
    auto* rec = new ImageRecord(7, bm.get(), "", false, 0, "Main");
    RegisterRecord(rec);
    RGBABuffer buf(*rec);
    EXPECT_EQ(buf.imageId, 7);
    EXPECT_TRUE(buf.filled);
    EXPECT_EQ(buf.At(5, 2).r, 5.0f);
    EXPECT_EQ(buf.At(5, 2).b, 7.0f);
    RGBABuffer copy(buf);
    // Separate storage: each buffer frees its own block, so a shared pointer would be freed twice.
    EXPECT_NE(copy.data, buf.data);
    EXPECT_EQ(copy.At(5, 2).b, 7.0f);
    EXPECT_EQ(copy.imageId, 7);
    KeldraDeleteImage(7);
}

// The update fill copies only the changed tail of each changed row and narrows
// the region only when at least two rows changed.
TEST(PixelBuffer, UpdateFillNarrowsTheRegion) {
    const int W = 20, H = 12;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changes;  // (row, first changed column)
        // For rows 3 and 9 the left edge is the smaller changed column, 5, plus the region's own
        // left edge, 2, which gives 7. Top is 3, bottom is 9 + 1 = 10, and the right edge stays at
        // 20. With a single changed row the region is returned as it came.
        Rect region;                               // expected region after the fill
    } cases[] = {
        {"nothing changed", {}, {2, 0, 20, 12}},
        {"row 7 from column 10", {{7, 10}}, {2, 0, 20, 12}},
        {"rows 3 and 9", {{3, 12}, {9, 5}}, {2 + 5, 3, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapPtr bm = FloatBitmap(W, H);
        RGBABuffer buf = FilledFrom(bm.get(), 3);
        // Mark the buffer so that untouched pixels are recognisable.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) buf.At(x, y).a = -1.0f;
        // ...and make the bitmap agree with the buffer except where it changes.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The marker alpha goes into the bitmap too; otherwise every pixel would differ
                // and every row would count as changed.
                BMM_Color_fl v{buf.At(x, y).r, buf.At(x, y).g, buf.At(x, y).b, -1.0f};
                bm->PutPixels(x, y, 1, &v);
            }
        for (auto [row, col] : c.changes) {
            // Columns are counted from the region's left edge, 2, so {7, 10} changes pixel (12,
            // 7).
            Poke(bm.get(), 2 + col, row, 100.0f);
            // A second change at the row's last pixel shows that the copy runs from the first
            // difference to the right edge.
            Poke(bm.get(), W - 1, row, 200.0f);
        }
        Rect region{2, 0, W, H};
        buf.FillFromBitmap(3, bm.get(), region, true);
        EXPECT_EQ(region, c.region);
        for (auto [row, col] : c.changes) {
            EXPECT_EQ(buf.At(2 + col, row).r, 100.0f);
            EXPECT_EQ(buf.At(W - 1, row).r, 200.0f);
            EXPECT_EQ(buf.At(2 + col - 1, row).r, float(2 + col - 1));  // before the change: kept
        }
    }
}

TEST(PixelBuffer, UpdateFillOfUnfilledBufferReadsEverything) {
    BitmapPtr bm = FloatBitmap(9, 5);
    RGBABuffer buf(9, 5);
    EXPECT_FALSE(buf.filled);
    // An unfilled buffer has nothing to compare with, so the small region is ignored, the whole
    // bitmap is read, and the region grows to the full 9 x 5.
    Rect region{3, 1, 6, 2};
    buf.FillFromBitmap(4, bm.get(), region, true);
    EXPECT_EQ(region, (Rect{0, 0, 9, 5}));
    EXPECT_TRUE(buf.filled);
    EXPECT_EQ(buf.imageId, 4);
    EXPECT_EQ(buf.At(8, 4).b, 12.0f);
    EXPECT_EQ(buf.At(0, 0).r, 0.0f);
}

// No bitmap, nothing read: the buffer must not claim to hold the image.
TEST(PixelBuffer, FillWithoutBitmapLeavesTheBufferUnfilled) {
    for (bool update : {false, true}) {
        BitmapPtr bm = FloatBitmap(8, 4);
        // Starts out filled, so the null bitmap has to clear the flag and not merely leave it
        // unset.
        RGBABuffer buf = FilledFrom(bm.get(), 1);
        Rect region{0, 0, 8, 4};
        buf.FillFromBitmap(2, nullptr, region, update);
        EXPECT_FALSE(buf.filled);
    }
    PlaneBuffer plane(8, 4);
    plane.FillPlaneFromBitmap(2, nullptr, Rect{0, 0, 8, 4});
    EXPECT_FALSE(plane.filled);
}

// NaN is unequal to everything, itself included, so a comparison by inequality finds it even when
// the buffer already holds it. Code that skips equal pixels must keep this property.
TEST(PixelBuffer, UpdateFillSeesNaNAsChanged) {
    BitmapPtr bm = FloatBitmap(8, 4);
    RGBABuffer buf = FilledFrom(bm.get(), 1);
    Poke(bm.get(), 3, 1, NAN);
    // A second changed row is needed for the region to narrow. Columns 3 and 6 in rows 1 and 2
    // give left 3, top 1 and bottom 3.
    Poke(bm.get(), 6, 2, NAN);
    Rect region{0, 0, 8, 4};
    buf.FillFromBitmap(1, bm.get(), region, true);
    EXPECT_TRUE(std::isnan(buf.At(3, 1).r));
    EXPECT_EQ(region, (Rect{3, 1, 8, 3}));
    // Filling again with the NaN still there: it still counts as changed.
    region = {0, 0, 8, 4};
    buf.FillFromBitmap(1, bm.get(), region, true);
    EXPECT_EQ(region, (Rect{3, 1, 8, 3}));
}

TEST(PixelBuffer, PlaneFillTakesRedWhereAlphaIsNotZero) {
    BitmapPtr bm = FloatBitmap(10, 2);
    BMM_Color_fl transparent{5, 5, 5, 0};
    bm->PutPixels(4, 1, 1, &transparent);
    PlaneBuffer plane(10, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) plane.At(x, y) = -7.0f;
    // The left edge 6 is rounded down to a multiple of 4, so columns 4 and 5 are written although
    // they lie outside the rectangle.
    plane.FillPlaneFromBitmap(2, bm.get(), Rect{6, 0, 10, 2});
    EXPECT_EQ(plane.At(3, 1), -7.0f);  // left of the aligned start: untouched
    EXPECT_EQ(plane.At(4, 1), 0.0f);   // the start moved down to column 4; alpha 0 gives 0
    EXPECT_EQ(plane.At(5, 1), 5.0f);
    EXPECT_EQ(plane.At(9, 0), 9.0f);
    EXPECT_TRUE(plane.filled);
}

TEST(PixelBuffer, FillFromBGRAUnpremultiplies) {
    // Bytes run blue, green, red, alpha. The first pixel has alpha 128, so green is 128 / 128 = 1
    // and blue 64 / 128 = 0.5. Three pixels take 12 bytes; the last four only pad the row to its
    // 16-byte pitch.
    const uint8_t bytes[] = {64, 128, 0, 128, 10, 20, 30, 255, 10, 20, 30, 0, 0, 0, 0, 0};
    RGBABuffer buf(3, 1);
    // Set to a nonzero id so that the reset to 0 by the fill can be seen.
    buf.imageId = 9;
    buf.FillFromBGRA(bytes, 16);
    const RGBAPixel& p = buf.At(0, 0);
    EXPECT_EQ(p.r, 0.0f);
    EXPECT_NEAR(p.g, 1.0f, 1e-6f);
    EXPECT_NEAR(p.b, 0.5f, 1e-6f);
    EXPECT_NEAR(p.a, 0.502f, 1e-3f);
    EXPECT_EQ(buf.At(1, 0).r, 30 * (1.0f / 255.0f));  // A = 255: undivided
    EXPECT_EQ(buf.At(2, 0).b, 10 * (1.0f / 255.0f));  // A = 0: undivided
    EXPECT_EQ(buf.imageId, 0);
    EXPECT_TRUE(buf.filled);
}

TEST(PixelBuffer, MakePaddedReplicatesEdges) {
    RGBABuffer one(1, 1);
    one.At(0, 0) = {1, 2, 3, 4};
    one.imageId = 5;
    one.filled = true;
    // A border of 2 on each side makes 1 + 2 * 2 = 5 columns and rows, and the stride rounds up to
    // 8. Id and filled flag carry over.
    PaddedImagePixelBuffer p = MakePadded(one);
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 5);
    EXPECT_EQ(p.stride, 8);
    EXPECT_EQ(p.border, 2);
    EXPECT_EQ(p.imageId, 5);
    EXPECT_TRUE(p.filled);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(p.At(x, y).b, 3.0f);

    RGBABuffer src(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) src.At(x, y) = {float(x), float(y), 0, 1};
    // Source pixel (x, y) lands at (x + 2, y + 2), and positions outside are clamped to the
    // nearest edge pixel. The corner (6, 5) would be source (4, 3) and so takes (2, 1); position
    // (3, 2) is source (1, 0).
    PaddedImagePixelBuffer q = MakePadded(src);
    EXPECT_EQ(q.stride, 8);
    EXPECT_EQ(q.At(0, 0).r, 0.0f);
    EXPECT_EQ(q.At(6, 5).r, 2.0f);
    EXPECT_EQ(q.At(6, 5).g, 1.0f);
    EXPECT_EQ(q.At(3, 2).r, 1.0f);
    EXPECT_EQ(q.At(3, 3).g, 1.0f);
}

TEST(PixelBuffer, PlaneArithmetic) {
    PlaneBuffer p(3, 2), w(3, 2);
    // These add up to 4, so normalizing turns the first value into 1 / 4 = 0.25.
    float v[] = {1, 1, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 6; ++i) p.At(i % 3, i / 3) = v[i];
    p.Normalize();
    double sum = 0;
    for (int i = 0; i < 6; ++i) sum += p.At(i % 3, i / 3);
    EXPECT_NEAR(sum, 1.0, 1e-7);
    EXPECT_EQ(p.At(0, 0), 0.25f);

    for (int i = 0; i < 6; ++i) w.At(i % 3, i / 3) = i == 0 ? 0.0f : 0.5f;
    p.DivideBy(w);
    EXPECT_EQ(p.At(0, 0), 0.25f);  // weight 0: unchanged
    EXPECT_EQ(p.At(1, 0), 0.5f);

    // A sum of 0 must skip the division, or the plane would fill with NaN.
    PlaneBuffer zero(2, 1);
    zero.At(0, 0) = zero.At(1, 0) = 0;
    zero.Normalize();
    EXPECT_EQ(zero.At(0, 0), 0.0f);

    RGBABuffer img(3, 2);
    // Filled up to the stride, not the width, because the division also runs over the padding
    // columns and one of them is checked below.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < img.stride; ++x) img.At(x, y) = {1, 2, 3, 4};
    PlaneBuffer weights(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < weights.stride; ++x) weights.At(x, y) = x == 1 ? 0.0f : 2.0f;
    img.DivideByWeights(weights);
    EXPECT_EQ(img.At(0, 0).a, 2.0f);
    EXPECT_EQ(img.At(1, 0).a, 4.0f);
    EXPECT_EQ(img.At(3, 1).r, 0.5f);  // padding is divided too
}

TEST(PixelBuffer, CopyRegionCopiesTopLeft) {
    RGBABuffer src(5, 4), dst(7, 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src.At(x, y) = {float(x), float(y), 0, 0};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) dst.At(x, y) = {-1, -1, -1, -1};
    // Copies columns 0 to 2 of rows 0 and 1. The neighbours just outside, (3, 1) and (0, 2), must
    // keep their -1.
    CopyRegion(dst, src, 3, 2);
    EXPECT_EQ(dst.At(2, 1).r, 2.0f);
    EXPECT_EQ(dst.At(3, 1).r, -1.0f);
    EXPECT_EQ(dst.At(0, 2).r, -1.0f);
    // Width 5 is not a multiple of 4, so this checks that the fifth column is not dropped.
    CopyRegion(dst, src, 5, 1);
    EXPECT_EQ(dst.At(4, 0).r, 4.0f);
}
