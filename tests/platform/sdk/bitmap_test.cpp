/*
 * Checks bitmaps first in memory and then through image files. The memory tests write float or
 * 16-bit pixels, read them back and compare them with the rounding, clamping and grey conversion
 * that each storage type should apply. The file tests write through a BitmapInfo and load again
 * through TheManager, or feed the loader hand-built files whose headers claim more than they hold.
 * Bitmaps are counted by the manager, so each test has to release what it creates; the file tests
 * work in a temporary folder of their own. Write failures are provoked by a process-wide file-size
 * limit, which is why one test restores it at once and another runs its writes in a child process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sdk/bitmap.h"
#include "platform/sdk/gamma.h"
#include "platform/sdk/sdk_text.h"
#include "tests/common/child_process.h"

namespace fs = std::filesystem;

namespace {

// Returns null for a zero size or an unknown type. Otherwise the caller owns the bitmap and must
// end it with DeleteThis, which BitmapPtr does.
Bitmap* Make(int w, int h, int type) {
    BitmapInfo bi;
    bi.SetWidth(w);
    bi.SetHeight(h);
    bi.SetType(type);
    return TheManager->Create(&bi);
}

struct BitmapDeleter {
    // Release goes through DeleteThis, not delete, and lowers the manager's LiveBitmaps count that
    // some tests check.
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Clamps first, then rounds to the nearest step: 0.5 * 255 = 127.5 becomes 128, so the result is
// 128/255 and not 0.5, and 1.5 becomes 1.
float Q8(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }
float Q16(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 65535.0f) / 65535.0f; }

// Process id plus a counter gives each object a folder of its own, also when several test
// processes run at once. The folder goes with all its contents when the object does, so paths made
// from it must not be used later.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("keldra_sdk_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string& n) const { return path_ / n; }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

// Least significant byte first, whatever the machine's own order: 124 becomes 7C 00 00 00. Put32BE
// writes the same value as 00 00 00 7C.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32BE(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The usual PNG checksum, computed bit by bit: it starts from all ones and is inverted at the end.
uint32_t Crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        // `0u - (c & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND thus
// has length 0 but still a checksum over its four letters. `type` must point to at least four
// characters.
void PngChunk(std::string& png, const char* type, const std::string& data) {
    Put32BE(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    Put32BE(png, Crc32(body));
}

// A PNG whose header claims `w` x `h` with only a few bytes of image data.
std::string ClaimingPng(uint32_t w, uint32_t h) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32BE(ihdr, w);
    Put32BE(ihdr, h);
    // The explicit length is needed because the literal holds zero bytes; without it the string
    // would end at the first of them and the header would be too short. The same goes for the IDAT
    // bytes below.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    PngChunk(png, "IEND", "");
    return png;
}

// An uncompressed 32-bit DDS volume texture of `depth` slices (the format's
// reader fills all slices into a buffer sized for one).
std::string DdsVolume(uint32_t w, uint32_t h, uint32_t depth) {
    // The fields must follow in exactly this order, as the reader finds each by its offset.
    std::string d = "DDS ";
    Put32(d, 124);
    Put32(d, 0x1 | 0x2 | 0x4 | 0x1000 | 0x800000);  // caps, height, width, pixel format, depth
    Put32(d, h);
    Put32(d, w);
    // Bytes in one row at four bytes a pixel, 16 for a width of 4.
    Put32(d, w * 4);
    Put32(d, depth);
    Put32(d, 0);
    for (int i = 0; i < 11; ++i) Put32(d, 0);
    Put32(d, 32);
    Put32(d, 0x40 | 0x1);  // RGB with alpha
    Put32(d, 0);
    Put32(d, 32);
    // Bit masks for red, green, blue and alpha. As the 32-bit pixel is stored low byte first, the
    // bytes in the file run blue, green, red, alpha.
    Put32(d, 0x00FF0000);
    Put32(d, 0x0000FF00);
    Put32(d, 0x000000FF);
    Put32(d, 0xFF000000);
    Put32(d, 0x1008);    // complex texture
    Put32(d, 0x200000);  // volume
    Put32(d, 0);
    Put32(d, 0);
    Put32(d, 0);
    // All slices are really present, 4 * 4 * 8 * 4 = 512 bytes for the file used below, so the
    // file can't be refused for being cut short. The cast makes the product size_t.
    d += std::string(static_cast<size_t>(w) * h * depth * 4, '\x7f');
    return d;
}

// An uncompressed 8-bit TIFF claiming `channels` samples a pixel of a wide row.
std::string TiffClaiming(uint16_t w, uint16_t h, uint16_t channels) {
    const uint16_t tags[][2] = {{256, w}, {257, h},        {258, 8}, {259, 1},
                                {262, 1}, {277, channels}, {278, h}, {284, 1}};
    std::string t = "II*";
    // The zero byte is added by itself, since a literal assigned to a string ends at its first
    // zero.
    t += '\0';
    // Offset of the tag directory, which starts right after this 8-byte header.
    Put32(t, 8);
    // The two extra entries are the strip offset and strip size added after the loop, so n is 8 +
    // 2 = 10. It must agree with the entries written, as the strip offset is computed from it.
    const uint16_t n = std::size(tags) + 2;
    t += static_cast<char>(n & 0xFF);
    t += static_cast<char>(n >> 8);
    // Each entry takes 12 bytes: tag, type, a count of 1 and the value. Writing a 16-bit value as
    // 32 bits works because the low byte comes first, so the value sits in the first two bytes of
    // its field.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        t += static_cast<char>(tag & 0xFF);
        t += static_cast<char>(tag >> 8);
        t += static_cast<char>(type);
        t += '\0';
        Put32(t, 1);
        Put32(t, value);
    };
    for (const auto& tv : tags) entry(tv[0], 3, tv[1]);
    // Header, entry count, entries and the closing zero offset: 8 + 2 + 120 + 4 = 134, the
    // position of the first pixel byte.
    entry(273, 4, 8 + 2 + n * 12 + 4);  // strip offset
    // Far less than the header claims: 65535 * 2 * 1000 samples would take about 131 million
    // bytes.
    entry(279, 4, 4096);                // strip bytes
    Put32(t, 0);
    t += std::string(4096, '\x40');
    return t;
}

// A DPX header whose user-data section claims almost 4 GB (its reader takes
// gigabytes and minutes for a file of a few kilobytes).
std::string DpxClaimingUserData() {
    std::string d = "SDPX";
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) d += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    be32(2048);  // image data offset
    // The length of 8 keeps the zero padding, so the fields after the version stay at their
    // offsets.
    d += std::string("V2.0\0\0\0\0", 8);
    be32(4096);         // file size
    be32(1);            // ditto key
    be32(1664);         // generic header
    be32(384);          // industry header
    // 4294967040 bytes, just 256 short of 4 GiB, in a file of 4096.
    be32(0xFFFFFF00u);  // user data
    // Pads with zeros to the file size declared above, so that only the user-data claim is false.
    d.resize(4096, '\0');
    return d;
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// Binary mode keeps the bytes as they are.
void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

// Each type stores what it can of a float pixel; reading back gives the stored
// form: quantised for integer types, grey for grey types, alpha 1 without alpha.
TEST(Bitmap, FloatRoundTripPerType) {
    // The second pixel lies outside 0..1, which integer types must clamp and float types keep; the
    // third has equal channels, which grey types must return without weighting.
    const BMM_Color_fl in[3] = {
        {0.2f, 0.5f, 0.9f, 0.4f}, {1.5f, -0.25f, 0.0f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.7f}};
    struct Case {
        int type;
        bool grey, alpha, isFloat;
        float (*q)(float);
    };
    // Identity for the float types. A lambda without captures converts to the function pointer
    // that Case holds.
    auto same = [](float v) { return v; };
    const Case cases[] = {
        {BMM_GRAY_8, true, false, false, Q8},         {BMM_GRAY_16, true, false, false, Q16},
        {BMM_TRUE_32, false, true, false, Q8},        {BMM_TRUE_64, false, true, false, Q16},
        {BMM_TRUE_24, false, false, false, Q8},       {BMM_TRUE_48, false, false, false, Q16},
        {BMM_FLOAT_RGBA_32, false, true, true, same}, {BMM_FLOAT_RGB_32, false, false, true, same},
        {BMM_FLOAT_GRAY_32, true, false, true, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        BitmapPtr bm(Make(3, 2, c.type));
        ASSERT_TRUE(bm);
        ASSERT_EQ(bm->PutPixels(0, 1, 3, in), 1);
        BMM_Color_fl out[3];
        ASSERT_EQ(bm->GetLinearPixels(0, 1, 3, out), 1);
        for (int i = 0; i < 3; ++i) {
            float r = in[i].r, g = in[i].g, b = in[i].b;
            if (c.grey) {
                // The weights apply to the unclamped values. The second pixel gives 0.2126 * 1.5 -
                // 0.7152 * 0.25 = 0.1401; clamping the channels first would give 0.2126.
                float y = (r == g && g == b) ? r : 0.2126f * r + 0.7152f * g + 0.0722f * b;
                r = g = b = y;
            }
            EXPECT_NEAR(out[i].r, c.q(r), 1e-6f);
            EXPECT_NEAR(out[i].g, c.q(g), 1e-6f);
            EXPECT_NEAR(out[i].b, c.q(b), 1e-6f);
            EXPECT_NEAR(out[i].a, c.alpha ? c.q(in[i].a) : 1.0f, 1e-6f);
        }
        // Writing back what was read changes nothing: every type is stable.
        ASSERT_EQ(bm->PutPixels(0, 0, 3, out), 1);
        BMM_Color_fl again[3];
        bm->GetLinearPixels(0, 0, 3, again);
        for (int i = 0; i < 3; ++i) {
            // Exact equality, not a tolerance: a stored form that is written again must not drift
            // by even one step.
            EXPECT_EQ(again[i].r, out[i].r);
            EXPECT_EQ(again[i].g, out[i].g);
            EXPECT_EQ(again[i].b, out[i].b);
            EXPECT_EQ(again[i].a, out[i].a);
        }
    }
}

TEST(Bitmap, SharedExponentAndSingleChannelTypes) {
    BitmapPtr rgbe(Make(1, 1, BMM_REALPIX_32));
    BMM_Color_fl hdr(12.5f, 0.75f, 0.01f, 0.5f);
    rgbe->PutPixels(0, 0, 1, &hdr);
    BMM_Color_fl out;
    rgbe->GetLinearPixels(0, 0, 1, &out);
    // The channels share the exponent of the largest one, so the error of a small channel scales
    // with 12.5 and not with its own size. That is why green gets the same tolerance, about 0.098,
    // and the blue of 0.01 is not checked.
    EXPECT_NEAR(out.r, 12.5f, 12.5f / 128);  // 8-bit mantissa
    EXPECT_NEAR(out.g, 0.75f, 12.5f / 128);
    EXPECT_NEAR(out.a, Q8(0.5f), 1e-6f);

    // This type keeps one number, the alpha of the written pixel, and reading returns it in red as
    // well; the written red of 0.1 is lost.
    BitmapPtr one(Make(1, 1, BMM_FLOAT_A_32));
    BMM_Color_fl px(0.1f, 0.2f, 0.3f, 0.625f);
    one->PutPixels(0, 0, 1, &px);
    one->GetLinearPixels(0, 0, 1, &out);
    EXPECT_EQ(out.r, 0.625f);
    EXPECT_EQ(out.a, 0.625f);
}

// The 8-bit rules the cache file relies on: reads are exactly b/255, writes
// round to nearest, so trunc(v*255) on write and byte*0.0039215684 on read
// give every byte back unchanged.
TEST(Bitmap, EightBitRulesSurviveTheCacheRoundTrip) {
    BitmapPtr bm(Make(256, 1, BMM_TRUE_32));
    std::vector<BMM_Color_fl> px(256);
    for (int b = 0; b < 256; ++b) {
        // The factor is a rounded 1/255, so the product may differ slightly from b/255; rounding
        // to nearest on write must absorb that.
        float v = b * 0.0039215684f;
        px[b] = {v, v, v, v};
    }
    bm->PutPixels(0, 0, 256, px.data());
    std::vector<BMM_Color_fl> out(256);
    bm->GetLinearPixels(0, 0, 256, out.data());
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(out[b].r, static_cast<float>(b) / 255.0f) << b;
        // Truncation is the strict case: a read value even slightly below b/255 could turn b into
        // b - 1.
        EXPECT_EQ(static_cast<int>(out[b].r * 255.0f), b) << b;
        // Four bytes a pixel with red first, so 4 * b is the red byte of pixel b.
        EXPECT_EQ(bm->Storage()->Data()[4 * b], b);
    }
}

TEST(Bitmap, SixteenBitForms) {
    BitmapPtr b8(Make(2, 1, BMM_TRUE_32));
    BMM_Color_fl px[2] = {{1.0f, 0.0f, 128 / 255.0f, 1.0f}, {3 / 255.0f, 0, 0, 0}};
    b8->PutPixels(0, 0, 2, px);
    BMM_Color_64 w[2];
    ASSERT_EQ(b8->GetPixels(0, 0, 2, w), 1);
    EXPECT_EQ(w[0].r, 65535);
    // A byte widens by 257, not 256, so that 255 becomes exactly 65535.
    EXPECT_EQ(w[0].b, 128 * 257);
    EXPECT_EQ(w[1].r, 3 * 257);
    EXPECT_EQ(w[1].a, 0);

    // 16-bit writes into 8-bit storage round to the nearest byte; into 16-bit storage exactly.
    BMM_Color_64 in{40000, 257, 65535, 1000};
    b8->PutPixels(1, 0, 1, &in);
    // The write went to x = 1, which starts four bytes into the row.
    const BYTE* d = b8->Storage()->Data() + 4;
    EXPECT_EQ(d[0], 156);  // 40000/257 = 155.6
    EXPECT_EQ(d[1], 1);
    // 1000/257 is about 3.9, so alpha rounds up to 4; truncation would give 3.
    EXPECT_EQ(d[3], 4);
    BitmapPtr b16(Make(1, 1, BMM_TRUE_64));
    b16->PutPixels(0, 0, 1, &in);
    BMM_Color_64 back;
    b16->GetPixels(0, 0, 1, &back);
    EXPECT_EQ(back.r, 40000);
    EXPECT_EQ(back.a, 1000);
    BMM_Color_fl f;
    b16->GetLinearPixels(0, 0, 1, &f);
    EXPECT_EQ(f.r, 40000 / 65535.0f);
}

TEST(Bitmap, ReadsAndWritesOutsideAreRefused) {
    BitmapPtr bm(Make(4, 3, BMM_FLOAT_RGBA_32));
    // Filled with 7 so that a refused read that still wrote something would show. Six entries
    // cover the largest count tried, 5.
    BMM_Color_fl guard[6];
    for (auto& g : guard) g = {7, 7, 7, 7};
    struct Case {
        // The cases step just past each edge; {3, 0, 2} starts inside and ends one pixel beyond.
        // In the last one x + count does not fit in an int, so a bounds check that adds the two
        // can't be relied on.
        int x, y, count;
    } cases[] = {
        {-1, 0, 1}, {0, -1, 1}, {0, 3, 1}, {3, 0, 2}, {0, 0, 5}, {0, 0, -1}, {2147483647, 0, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bm->GetLinearPixels(c.x, c.y, c.count, guard), 0);
        EXPECT_EQ(bm->PutPixels(c.x, c.y, c.count, guard), 0);
        BMM_Color_64 w[6];
        EXPECT_EQ(bm->GetPixels(c.x, c.y, c.count, w), 0);
    }
    EXPECT_EQ(guard[0].r, 7.0f);
    EXPECT_EQ(bm->GetLinearPixels(0, 2, 4, guard), 1);  // a whole last row is fine
}

TEST(Bitmap, CreateRefusesEmptyAndUnknown) {
    EXPECT_EQ(Make(0, 10, BMM_TRUE_32), nullptr);
    EXPECT_EQ(Make(10, 0, BMM_TRUE_32), nullptr);
    EXPECT_EQ(Make(10, 10, 99), nullptr);
    // The count is compared with its value at the start, so bitmaps alive elsewhere don't matter.
    // A raw pointer is used here so that the test decides when the release happens.
    int before = TheManager->LiveBitmaps();
    Bitmap* bm = Make(2, 2, BMM_GRAY_8);
    EXPECT_EQ(TheManager->LiveBitmaps(), before + 1);
    bm->DeleteThis();
    EXPECT_EQ(TheManager->LiveBitmaps(), before);
}

TEST(Bitmap, GammaSwitchDecodesIntegerReadsOnly) {
    BitmapPtr b8(Make(1, 1, BMM_TRUE_32));
    BitmapPtr bf(Make(1, 1, BMM_FLOAT_RGBA_32));
    BMM_Color_fl px(0.5f, 0.5f, 0.5f, 0.5f);
    b8->PutPixels(0, 0, 1, &px);
    bf->PutPixels(0, 0, 1, &px);
    ASSERT_FALSE(gammaMgr.IsEnabled());  // off by default
    // The switch is global to the process, so it is turned off again right after the two reads,
    // before it can affect other tests.
    gammaMgr.Enable(TRUE);
    BMM_Color_fl o8, of;
    b8->GetLinearPixels(0, 0, 1, &o8);
    bf->GetLinearPixels(0, 0, 1, &of);
    gammaMgr.Enable(FALSE);
    // 0.5 is stored as byte 128, so the decoded value starts from 128/255 and not from 0.5.
    EXPECT_NEAR(o8.r, std::pow(128 / 255.0f, gammaMgr.GetFileInGamma()), 1e-6f);
    EXPECT_EQ(o8.a, 128 / 255.0f);  // alpha is never gamma-decoded
    EXPECT_EQ(of.r, 0.5f);
}

TEST(Bitmap, CopyImageCropConvertsAndResizeScales) {
    BitmapPtr src(Make(3, 2, BMM_TRUE_24));
    std::vector<BMM_Color_fl> px(6);
    // The six pixels run on over both rows, so row 1 holds red 0.3, 0.4 and 0.5, and pixel 1 of it
    // is 0.4.
    for (int i = 0; i < 6; ++i) px[i] = {i / 10.0f, 0.5f, 1.0f, 1.0f};
    src->PutPixels(0, 0, 3, px.data());
    src->PutPixels(0, 1, 3, px.data() + 3);

    BitmapPtr crop(Make(4, 2, BMM_FLOAT_RGBA_32));
    ASSERT_EQ(crop->CopyImage(src.get(), COPY_IMAGE_CROP, BMM_Color_fl(0, 0, 0, 0)), 1);
    BMM_Color_fl out[4];
    crop->GetLinearPixels(0, 1, 4, out);
    EXPECT_EQ(out[1].r, Q8(0.4f));
    // The source type has no alpha, so its pixels arrive opaque; only the column beyond its width
    // takes the fill's zero.
    EXPECT_EQ(out[1].a, 1.0f);
    EXPECT_EQ(out[3].a, 0.0f);  // outside the source: the fill

    // A single flat colour must survive scaling whatever weights the filter uses, so the test
    // checks the result without fixing the filter.
    BitmapPtr flat(Make(8, 8, BMM_FLOAT_RGBA_32));
    std::vector<BMM_Color_fl> grey(64, BMM_Color_fl(0.25f, 0.5f, 0.75f, 1.0f));
    for (int y = 0; y < 8; ++y) flat->PutPixels(0, y, 8, grey.data() + 8 * y);
    BitmapPtr small(Make(3, 5, BMM_TRUE_64));
    ASSERT_EQ(small->CopyImage(flat.get(), COPY_IMAGE_RESIZE_HI_QUALITY), 1);
    BMM_Color_fl s;
    small->GetLinearPixels(1, 2, 1, &s);
    EXPECT_NEAR(s.r, 0.25f, 1e-3f);
    EXPECT_NEAR(s.b, 0.75f, 1e-3f);
}

TEST(Bitmap, CopyChannelsTakesTheGBufferOfTheSameSizeOnly) {
    BitmapPtr src(Make(4, 3, BMM_FLOAT_RGBA_32));
    GBuffer* gb = src->Storage()->CreateChannels(BMM_CHAN_Z | BMM_CHAN_MASK);
    // Entry 5 is x = 1, y = 1 in a bitmap 4 wide; one marked value is enough to show that the
    // channel's contents are copied.
    static_cast<float*>(gb->GetChannel(BMM_CHAN_Z))[5] = 7.5f;
    const float lo = 1, hi = 9;
    gb->SetChannelRange(0, &lo, &hi, 1);

    BitmapPtr copy(Make(4, 3, BMM_TRUE_32));
    copy->CopyImage(src.get(), COPY_IMAGE_CROP);
    EXPECT_EQ(copy->Storage()->GetGBuffer(), nullptr);  // pixels only
    ASSERT_EQ(copy->CopyChannels(src.get()), 1);
    const GBuffer* c = copy->Storage()->GetGBuffer();
    ASSERT_NE(c, nullptr);
    // The copy has its own buffer, so neither bitmap depends on the other's lifetime.
    EXPECT_NE(c, gb);
    EXPECT_EQ(c->ChannelsPresent(), ULONG(BMM_CHAN_Z | BMM_CHAN_MASK));
    EXPECT_EQ(static_cast<const float*>(c->GetChannel(BMM_CHAN_Z))[5], 7.5f);
    float mn = 0, mx = 0;
    ASSERT_TRUE(c->GetChannelRange(0, &mn, &mx));
    EXPECT_EQ(mn, 1.0f);
    EXPECT_EQ(mx, 9.0f);

    BitmapPtr other(Make(5, 3, BMM_TRUE_32));
    // The target has channels before the call, so the null below shows that a refused copy also
    // drops the old ones.
    other->Storage()->CreateChannels(BMM_CHAN_Z);
    EXPECT_EQ(other->CopyChannels(src.get()), 0);  // another size: none kept
    EXPECT_EQ(other->Storage()->GetGBuffer(), nullptr);
}

TEST(Bitmap, FromDibReadsBottomUpBGRA) {
    BitmapPtr bm(Make(2, 2, BMM_TRUE_32));
    const BYTE dib[16] = {10, 20, 30, 40, 0, 0, 0, 255,  // bottom row
                          1,  2,  3,  4,  5, 6, 7, 8};   // top row
    ASSERT_EQ(bm->FromDib(dib, 2, 2, 8, false), 1);
    const BYTE* d = bm->Storage()->Data();
    // The source's second row is the top one and begins 1, 2, 3, 4 as blue, green, red, alpha;
    // stored with red first it becomes 3, 2, 1, 4.
    EXPECT_EQ(d[0], 3);  // top-left red
    EXPECT_EQ(d[2], 1);  // blue
    // Offset 8 is the start of the second stored row, which comes from the first row of the
    // source.
    EXPECT_EQ(d[8], 30);
    EXPECT_EQ(d[11], 40);
    EXPECT_EQ(bm->FromDib(dib, 3, 2, 8, false), 0);  // larger than the bitmap
}

TEST(BitmapFiles, WriteAndLoadEachFormat) {
    TempDir dir;
    // Loading may give another type than was written: .jpg and .bmp come back without alpha, .hdr
    // as float RGB. `tol` is what the format may lose, and `linear` is the answer expected from
    // HasLinearStorage for the file's name.
    struct Case {
        const char* ext;
        int srcType;
        int loadedType;
        float tol;
        bool linear;
    } cases[] = {
        {".exr", BMM_FLOAT_RGBA_32, BMM_FLOAT_RGBA_32, 1e-3f, true},
        {".hdr", BMM_FLOAT_RGBA_32, BMM_FLOAT_RGB_32, 0.02f, true},
        {".tif", BMM_FLOAT_RGBA_32, BMM_FLOAT_RGBA_32, 1e-6f, true},
        {".tif", BMM_TRUE_32, BMM_TRUE_32, 1e-6f, false},
        {".png", BMM_TRUE_64, BMM_TRUE_64, 1e-6f, false},
        {".png", BMM_TRUE_32, BMM_TRUE_32, 1e-6f, false},
        {".jpg", BMM_TRUE_32, BMM_TRUE_24, 0.05f, false},
        {".tga", BMM_TRUE_32, BMM_TRUE_32, 1e-6f, false},
        {".bmp", BMM_TRUE_32, BMM_TRUE_24, 1e-6f, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " from type " + std::to_string(c.srcType));
        BitmapPtr bm(Make(5, 4, c.srcType));
        std::vector<BMM_Color_fl> px(5);
        for (int y = 0; y < 4; ++y) {
            // Colours are rounded to 8-bit steps beforehand, so the lossless 8-bit formats must
            // return them almost exactly. Red varies with x and green with y, so swapped axes or
            // flipped rows would show at pixel (3, 2).
            for (int x = 0; x < 5; ++x) px[x] = {Q8(x / 5.0f), Q8(y / 4.0f), Q8(0.5f), 1.0f};
            bm->PutPixels(0, y, 5, px.data());
        }
        // The number keeps apart the two .tif and the two .png cases.
        fs::path file = dir / ("img" + std::to_string(n++) + c.ext);
        BitmapInfo out(file.wstring());
        ASSERT_EQ(bm->OpenOutput(&out), BMMRES_SUCCESS);
        ASSERT_EQ(bm->Write(&out, BMM_SINGLEFRAME), BMMRES_SUCCESS);
        ASSERT_EQ(bm->Close(&out), BMMRES_SUCCESS);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(TheManager->HasLinearStorage(file.wstring().c_str()), c.linear);

        BitmapInfo in(file.wstring());
        // Load has to overwrite this start value, so a status it never sets would be noticed.
        BMMRES status = -1;
        BitmapPtr back(TheManager->Load(&in, &status));
        ASSERT_TRUE(back);
        EXPECT_EQ(status, BMMRES_SUCCESS);
        EXPECT_EQ(in.Width(), 5);
        EXPECT_EQ(in.Height(), 4);
        EXPECT_EQ(in.Type(), c.loadedType);
        BMM_Color_fl o;
        back->GetLinearPixels(3, 2, 1, &o);
        EXPECT_NEAR(o.r, Q8(3 / 5.0f), c.tol);
        EXPECT_NEAR(o.g, Q8(2 / 4.0f), c.tol);
        EXPECT_NEAR(o.b, Q8(0.5f), c.tol);
    }
    // No stray temporary files are left beside the outputs.
    for (auto& e : fs::directory_iterator(dir / ""))
        EXPECT_EQ(e.path().string().find(".kt"), std::string::npos);
}

// Names are the files' UTF-8 bytes, whatever the locale (the tests run under "C").
TEST(BitmapFiles, NonAsciiNamesWriteAndLoad) {
    TempDir dir;
    for (const char* ext : {".png", ".exr"}) {
        SCOPED_TRACE(ext);
        // The name mixes a two-byte and a three-byte UTF-8 character.
        const std::string file = (dir / (std::string("Bild-\xC3\xA4\xE4\xB8\xAD") + ext)).string();
        const std::wstring name = hostsdk::Wide(file);
        BitmapPtr bm(Make(3, 2, BMM_TRUE_32));
        BitmapInfo out(name);
        ASSERT_EQ(bm->Write(&out), BMMRES_SUCCESS);
        // Looks the file up by its raw bytes, which shows that the name on disk is the UTF-8 form
        // and not some other conversion.
        EXPECT_TRUE(fs::exists(file));
        BitmapInfo info(name);
        EXPECT_EQ(TheManager->GetImageInfo(&info), BMMRES_SUCCESS);
        EXPECT_EQ(info.Width(), 3);
        BitmapInfo in(name);
        BMMRES status = -1;
        BitmapPtr back(TheManager->Load(&in, &status));
        EXPECT_TRUE(back);
        EXPECT_EQ(status, BMMRES_SUCCESS);
    }
}

TEST(BitmapFiles, LoadFailuresHaveResultCodes) {
    TempDir dir;
    BitmapInfo missing((dir / "none.png").wstring());
    BMMRES status = 0;
    EXPECT_EQ(TheManager->Load(&missing, &status), nullptr);
    EXPECT_EQ(status, BMMRES_FILENOTFOUND);

    fs::path junk = dir / "junk.png";
    std::ofstream(junk) << "not an image at all";
    BitmapInfo bad(junk.wstring());
    EXPECT_EQ(TheManager->Load(&bad, &status), nullptr);
    // The extension selects a reader, but the content is not a PNG; that is a different code from
    // a file that does not exist.
    EXPECT_EQ(status, BMMRES_INVALIDFORMAT);

    BitmapPtr bm(Make(2, 2, BMM_TRUE_32));
    BitmapInfo nowhere(L"/nonexistent-folder/x.png");
    EXPECT_NE(bm->Write(&nowhere), BMMRES_SUCCESS);
    BitmapInfo noDriver((dir / "x.unknownext").wstring());
    EXPECT_EQ(bm->Write(&noDriver), BMMRES_NODRIVER);
}

TEST(BitmapFiles, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    fs::path file = dir / "keep.png";
    BitmapPtr bm(Make(2, 2, BMM_TRUE_32));
    BitmapInfo out(file.wstring());
    ASSERT_EQ(bm->Write(&out), BMMRES_SUCCESS);
    // Taken while the good file is in place, to be compared after the failed write.
    auto size = fs::file_size(file);
    // A file-size limit makes the new write fail part way (root or not).
    BitmapPtr big(Make(256, 256, BMM_FLOAT_RGBA_32));
    std::vector<BMM_Color_fl> row(256);
    for (int y = 0; y < 256; ++y) {
        // The scattered red values keep the PNG from compressing to less than the 4096-byte limit,
        // as a flat image might.
        for (int x = 0; x < 256; ++x) row[x] = {float((x * 7919 + y * 104729) % 251) / 250.0f, 0.3f, 0.7f, 1};
        big->PutPixels(0, y, 256, row.data());
    }
    // By default this signal ends the process when the limit is passed; ignored, the write call
    // returns an error that the code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    low.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &low);
    BMMRES r = big->Write(&out);
    // Restored before the checks, because the limit holds for every file the process writes, test
    // reports included.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(r, BMMRES_SUCCESS);
    EXPECT_EQ(fs::file_size(file), size);
}

// Files made to hurt the loader: each is refused with a result code, never a
// crash, an exception or gigabytes of memory.
TEST(BitmapFiles, HostileFilesAreRefusedWithAResultCode) {
    TempDir dir;
    WriteBytes(dir / "volume.dds", DdsVolume(4, 4, 8));
    WriteBytes(dir / "huge.png", ClaimingPng(60000, 60000));
    WriteBytes(dir / "toolarge.png", ClaimingPng(70000, 16));
    WriteBytes(dir / "dds.png", DdsVolume(4, 4, 8));  // a reader by content is not asked
    WriteBytes(dir / "channels.tif", TiffClaiming(65535, 2, 1000));
    WriteBytes(dir / "userdata.dpx", DpxClaimingUserData());
    // `allowed` is a list because huge.png may fail in two ways: at 60000 * 60000 pixels of three
    // bytes it needs 10.8 GB, so either the allocation or the short data can stop it.
    struct Case {
        const char* file;
        std::vector<BMMRES> allowed;
    } cases[] = {
        {"volume.dds", {BMMRES_NODRIVER}},        {"huge.png", {BMMRES_MEMORYERROR, BMMRES_CORRUPTFILE}},
        {"toolarge.png", {BMMRES_INVALIDFORMAT}}, {"dds.png", {BMMRES_INVALIDFORMAT}},
        {"channels.tif", {BMMRES_INVALIDFORMAT}},  // each band would be a gigabyte
        {"userdata.dpx", {BMMRES_NODRIVER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BitmapInfo bi((dir / c.file).wstring());
        BMMRES status = -1;
        // Declared outside the macro because its statement runs in a block of its own, and bm is
        // needed afterwards.
        Bitmap* bm = nullptr;
        EXPECT_NO_THROW(bm = TheManager->Load(&bi, &status));
        EXPECT_EQ(bm, nullptr);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), status), c.allowed.end()) << status;
        // Reached only when a file was wrongly accepted; releasing the bitmap keeps that failure
        // from upsetting the count below.
        if (bm) bm->DeleteThis();
    }
    // An absolute zero, so it also requires that tests run earlier in the same process released
    // their bitmaps.
    EXPECT_EQ(TheManager->LiveBitmaps(), 0);
}

// The child's half: writes a noisy image to the file named by the parent and
// exits 42 when the write failed cleanly (an error code, no file left).
TEST(BitmapFiles, ChildWritesUnderTheSizeLimit) {
    const char* arg = keldra_test::ChildArg();
    // In an ordinary run there is no argument from a parent, so the test skips itself.
    if (!arg) GTEST_SKIP() << "runs only as the child of WritePastAFileSizeLimitIsAnErrorInEveryFormat";
    BitmapPtr big(Make(512, 512, BMM_FLOAT_RGBA_32));
    std::vector<BMM_Color_fl> row(512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x)
            row[x] = {float((x * 7919 + y * 104729) % 251) / 250.0f, float(x % 7) / 7.0f, 0.7f, 1};
        big->PutPixels(0, y, 512, row.data());
    }
    BitmapInfo out(fs::path(arg).wstring());
    BMMRES r = big->Write(&out);
    // _exit ends the process at once, without destructors or the test framework's own result, so
    // the parent sees just this verdict. 42 can't be mistaken for the usual 0 or 1 of a test run
    // or of a library that exits on an error.
    _exit(r == BMMRES_IOERROR && !fs::exists(arg) ? 42 : 1);
}

// A write that a size limit cuts short is an error code for every format,
// also those whose library would end the process on a write error.
TEST(BitmapFiles, WritePastAFileSizeLimitIsAnErrorInEveryFormat) {
    TempDir dir;
    for (const char* ext : {".jpg", ".png", ".tif", ".exr", ".tga", ".bmp", ".hdr"}) {
        SCOPED_TRACE(ext);
        const fs::path file = dir / (std::string("limit") + ext);
        // The limit of 2048 bytes applies to the child, so a library that ends the process there
        // shows up as a wrong exit code and the other formats are still tried.
        EXPECT_EQ(
            keldra_test::RunTestInChild("BitmapFiles.ChildWritesUnderTheSizeLimit", file.string(), 2048), 42);
    }
    // The folder must be empty: neither a partial output nor a temporary file may remain after a
    // failed write.
    for (auto& e : fs::directory_iterator(dir / "")) ADD_FAILURE() << "left behind: " << e.path();
}
