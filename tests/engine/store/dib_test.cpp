#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/store/dib.h"
#include "platform/sdk/bitmap.h"

using namespace Keldra2;

namespace {

// A packed DIB: header, `table` entries of 4 bytes, then `rows` as given (each
// already padded by the test).
PackedDib MakeDib(int width, int height, int bits, const std::vector<uint32_t>& table,
                  const std::vector<uint8_t>& rows, uint32_t clrUsed = 0, uint32_t compression = BI_RGB) {
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    PackedDib dib(sizeof h + table.size() * 4 + rows.size());
    std::memcpy(dib.data(), &h, sizeof h);
    // An empty vector's data() may be null, which memcpy must not see.
    if (!table.empty()) std::memcpy(dib.data() + sizeof h, table.data(), table.size() * 4);
    if (!rows.empty()) std::memcpy(dib.data() + sizeof h + table.size() * 4, rows.data(), rows.size());
    return dib;
}

BITMAPINFOHEADER Header(const PackedDib& dib) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    return h;
}

// Pixel x of row r (in the DIB's own order) of a converted DIB, as B, G, R, X in one word.
uint32_t Pixel(const PackedDib& dib, int r, int x) {
    const BITMAPINFOHEADER h = Header(dib);
    uint32_t v;
    std::memcpy(&v, dib.data() + sizeof h + (static_cast<size_t>(r) * h.biWidth + x) * 4, 4);
    return v;
}

// Colour-table entries B, G, R, reserved as little-endian words.
const std::vector<uint32_t> kTable16 = {0x000000, 0x112233, 0x445566, 0x778899, 0xAA, 0xBB, 0xCC, 0xDD,
                                        0xEE,     0x01,     0x02,     0x03,     0x04, 0x05, 0x06, 0x07};

struct BitmapDeleter {
    void operator()(Bitmap* b) const { b->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

}  // namespace

TEST(Dib, TwentyFourBitRowsOfThreePixelsBecomeFourByteRows) {
    // 3 pixels of 3 bytes: 9 bytes padded to 12.
    PackedDib dib = MakeDib(3, 2, 24, {}, {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,  //
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE});
    ASSERT_TRUE(ConvertDibTo32(dib));
    const BITMAPINFOHEADER h = Header(dib);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biXPelsPerMeter, 27306);
    EXPECT_EQ(h.biYPelsPerMeter, 27306);
    EXPECT_EQ(h.biClrUsed, 0u);
    ASSERT_EQ(dib.size(), 40u + 2 * 12);
    EXPECT_EQ(Pixel(dib, 0, 0), 0x00030201u);
    EXPECT_EQ(Pixel(dib, 0, 2), 0x00090807u);
    EXPECT_EQ(Pixel(dib, 1, 1), 0x00100F0Eu);  // 14, 15, 16
}

TEST(Dib, PalettisedRowsTakeTheirTableEntriesEveryPixelIncluded) {
    struct Case {
        const char* what;
        int width, bits;
        std::vector<uint8_t> row;  // one row, padded
        std::vector<int> indices;
    } cases[] = {
        {"4-bit 0x12: left 1, right 2", 2, 4, {0x12, 0, 0, 0}, {1, 2}},
        {"4-bit odd width uses the last high nibble", 3, 4, {0x34, 0x5F, 0, 0}, {3, 4, 5}},
        {"1-bit 10 wide, most significant bit first",
         10,
         1,
         {0xA5, 0xC0, 0, 0},
         {1, 0, 1, 0, 0, 1, 0, 1, 1, 1}},
        {"8-bit one index a byte", 5, 8, {7, 0, 15, 1, 2, 0, 0, 0}, {7, 0, 15, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t entries = size_t{1} << c.bits;
        std::vector<uint32_t> table(kTable16.begin(),
                                    kTable16.begin() + static_cast<long>(std::min<size_t>(entries, 16)));
        table.resize(entries, 0x00ABCDEF);
        PackedDib dib = MakeDib(c.width, 1, c.bits, table, c.row);
        ASSERT_TRUE(ConvertDibTo32(dib));
        ASSERT_EQ(dib.size(), 40u + 4 * static_cast<size_t>(c.width));
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(Pixel(dib, 0, x), table[static_cast<size_t>(c.indices[x])]) << x;
    }
}

TEST(Dib, BadDibsAreRefusedAndLeftAsTheyWere) {
    const std::vector<uint8_t> row4 = {0, 0, 0, 0};
    struct Case {
        const char* what;
        PackedDib dib;
    } cases[] = {
        {"index past a short table", MakeDib(2, 1, 4, {1, 2}, {0x13, 0, 0, 0}, 2)},
        {"8-bit index past the table", MakeDib(1, 1, 8, {1, 2, 3}, {3, 0, 0, 0}, 3)},
        {"more table entries than the bit count has", MakeDib(1, 1, 1, {1, 2, 3}, row4, 3)},
        {"table cut short", MakeDib(1, 1, 8, {1, 2}, {})},
        {"rows cut short", MakeDib(2, 3, 24, {}, std::vector<uint8_t>(8 * 2 + 7))},
        {"compressed", MakeDib(1, 1, 8, std::vector<uint32_t>(256), row4, 0, 1)},
        {"16 bits", MakeDib(2, 1, 16, {}, row4)},
        {"48 bits", MakeDib(1, 1, 48, {}, std::vector<uint8_t>(8))},
        {"no width", MakeDib(0, 1, 24, {}, row4)},
        {"no height", MakeDib(1, 0, 24, {}, row4)},
        {"header only", PackedDib(20, 0)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PackedDib before = c.dib;
        EXPECT_FALSE(ConvertDibTo32(c.dib));
        EXPECT_EQ(c.dib, before);
        EXPECT_EQ(BitmapFromDib(before, 4, 4), nullptr);
    }
    // A header whose size runs past the buffer.
    PackedDib big = MakeDib(1, 1, 24, {}, row4);
    const DWORD huge = 1u << 30;
    std::memcpy(big.data(), &huge, 4);
    EXPECT_FALSE(ConvertDibTo32(big));
}

TEST(Dib, BitmapFromDibKeepsRowOrderAspectAndMakesAlphaOnlyFromAlpha) {
    // 24 bits, bottom-up: the first row in the buffer is the image's last.
    PackedDib rgb = MakeDib(2, 2, 24, {}, {10, 20, 30, 40, 50, 60, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0});
    BitmapPtr bm(BitmapFromDib(rgb, 2, 2));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->Type(), BMM_TRUE_32);
    BMM_Color_64 top[2], bottom[2];
    bm->GetPixels(0, 0, 2, top);
    bm->GetPixels(0, 1, 2, bottom);
    EXPECT_EQ(top[0].r, 3 * 257);
    EXPECT_EQ(top[0].b, 1 * 257);
    EXPECT_EQ(bottom[1].r, 60 * 257);
    EXPECT_EQ(top[0].a, 65535);  // no alpha in the DIB: opaque

    // 32 bits with alpha is taken as it is; top-down rows stay top-down.
    PackedDib rgba = MakeDib(1, -2, 32, {}, {1, 2, 3, 128, 4, 5, 6, 0});
    bm.reset(BitmapFromDib(rgba, 1, 2));
    ASSERT_NE(bm, nullptr);
    bm->GetPixels(0, 0, 1, top);
    bm->GetPixels(0, 1, 1, bottom);
    EXPECT_EQ(top[0].r, 3 * 257);
    EXPECT_EQ(top[0].a, 128 * 257);
    EXPECT_EQ(bottom[0].a, 0);

    // Fitted into the target keeping the aspect: wide by the width, tall by the height.
    PackedDib wide = MakeDib(8, 2, 24, {}, std::vector<uint8_t>(24 * 2));
    bm.reset(BitmapFromDib(wide, 4, 100));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->Width(), 4);
    EXPECT_EQ(bm->Height(), 1);
    PackedDib tall = MakeDib(3, 9, 24, {}, std::vector<uint8_t>(12 * 9));
    bm.reset(BitmapFromDib(tall, 100, 6));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->Width(), 2);
    EXPECT_EQ(bm->Height(), 6);
}
