/*
 * Converts channels of a rendered bitmap's G-buffer into image records and checks the resulting
 * pixels. Each test registers a source record with chosen channels, writes raw values into the
 * G-buffer, converts one channel, and reads the pixels back from a second record. That second
 * record is reused under one id, so a conversion replaces the result of the one before it. The
 * tests also cover requests that must create nothing, and the lifetime of bitmaps and cache files.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/gbuffer_channels.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/gbuffer.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

constexpr int kSource = 500, kChannel = 501;

class GBufferChannels : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("keldra_gbuffer_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Registered records outlive the fixture, so both ids are deleted here, before the folder
        // with their files goes away. Deleting an id a test never registered has to be harmless.
        KeldraDeleteImage(kSource);
        KeldraDeleteImage(kChannel);
        fs::remove_all(dir_);
    }
    // A copy record of a w x h render whose bitmap carries `channels`.
    GBuffer* Source(int w, int h, ULONG channels) {
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(w));
        bi.SetHeight(static_cast<WORD>(h));
        bi.SetType(BMM_FLOAT_RGBA_32);
        Bitmap* bm = TheManager->Create(&bi);
        // The channels have to exist before Put can write to them, as GetChannel is used there
        // without a null check.
        bm->Storage()->CreateChannels(channels);
        auto* r = new ImageRecord(kSource, bm, File("main").c_str(), false, kMainImage, "Main");
        r->live = 0;  // the record owns it
        RegisterRecord(r);
        // The returned pointer is borrowed from the bitmap inside the record and is usable only as
        // long as the source record keeps that bitmap.
        return bm->Storage()->GetGBuffer();
    }
    std::string File(const std::string& n) const { return (dir_ / (n + ".quon")).string(); }
    // Pixel x of the channel record's first row.
    BMM_Color_fl Out(int x, int y = 0) const { return ReadRawPixel(FindRecord(kChannel), x, y); }
    int Convert(ULONG bit) { return GetGBufferChannel(kSource, bit, kChannel, File("ch").c_str()); }
    fs::path dir_;
};

// The index counts elements of T, not pixels. A channel with two floats per pixel keeps component
// c of pixel p at index 2 * p + c, and T must match the channel's element size or the byte offset
// is wrong.
template <typename T>
void Put(GBuffer* gb, ULONG bit, int index, T v) {
    std::memcpy(static_cast<uint8_t*>(gb->GetChannel(bit)) + static_cast<size_t>(index) * sizeof v, &v,
                sizeof v);
}

}  // namespace

TEST_F(GBufferChannels, DepthMapsItsRangeAndARangeWithoutWidthDoesNotDivideByZero) {
    GBuffer* gb = Source(3, 1, BMM_CHAN_Z | BMM_CHAN_MASK);
    EXPECT_EQ(GetGBufferChannelIDs(kSource), uint32_t(BMM_CHAN_Z | BMM_CHAN_MASK));
    Put(gb, BMM_CHAN_Z, 0, 60.0f);
    Put(gb, BMM_CHAN_Z, 1, 5.0f);
    Put(gb, BMM_CHAN_Z, 2, 110.0f);
    // The range maps linearly to 0..1: 60 gives (60 - 10) / (110 - 10) = 0.5, the top value 110
    // gives 1, and 5 lies below the range and is clamped to 0.
    const float lo = 10, hi = 110;
    gb->SetChannelRange(0, &lo, &hi, 1);
    ASSERT_EQ(Convert(BMM_CHAN_Z), 1);
    const ImageRecord* r = FindRecord(kChannel);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->info.Type(), BMM_FLOAT_GRAY_32);
    EXPECT_EQ(r->elementType, kGBufferChannel);
    EXPECT_STREQ(r->elementName, "Z");
    EXPECT_FLOAT_EQ(Out(0).r, 0.5f);
    EXPECT_FLOAT_EQ(Out(0).g, 0.5f);
    EXPECT_EQ(Out(1).r, 0.0f);
    EXPECT_FLOAT_EQ(Out(2).r, 1.0f);
    EXPECT_TRUE(fs::exists(File("ch")));

    // With equal ends the width is 0 and the division has no meaning, so the channel turns into a
    // threshold: 60 reaches 50 and gives 1, 5 does not and gives 0.
    const float flat = 50;
    gb->SetChannelRange(0, &flat, &flat, 1);
    ASSERT_EQ(Convert(BMM_CHAN_Z), 1);
    EXPECT_EQ(Out(0).r, 1.0f);  // at or above the one value
    EXPECT_EQ(Out(1).r, 0.0f);  // below it
    gb->ClearRanges();
    // A negative depth shows that the lower clamp at 0 still holds without a range, while 60
    // passes through unscaled.
    Put(gb, BMM_CHAN_Z, 1, -3.0f);
    ASSERT_EQ(Convert(BMM_CHAN_Z), 1);
    EXPECT_EQ(Out(0).r, 60.0f);  // no range: the depth itself
    EXPECT_EQ(Out(1).r, 0.0f);
}

TEST_F(GBufferChannels, VelocityScalesUvFractionsAndTheMask) {
    GBuffer* gb = Source(2, 1, BMM_CHAN_VELOC | BMM_CHAN_UV | BMM_CHAN_MASK | BMM_CHAN_COVERAGE);
    // Each axis is scaled so that its larger magnitude spans half the output. For y that is 4,
    // giving 0.5 / 4 = 0.125; for x it is 0.003, which counts as no motion.
    const float lo[2] = {-0.002f, -4.0f}, hi[2] = {0.003f, 2.0f};
    gb->SetChannelRange(11, lo, hi, 2);
    Put(gb, BMM_CHAN_VELOC, 0, 0.003f);
    Put(gb, BMM_CHAN_VELOC, 1, 2.0f);  // vy of pixel 0
    ASSERT_EQ(Convert(BMM_CHAN_VELOC), 1);
    EXPECT_EQ(FindRecord(kChannel)->info.Type(), BMM_FLOAT_RGBA_32);
    EXPECT_FLOAT_EQ(Out(0).r, 0.5f);   // the x range is too small: scale 0
    EXPECT_FLOAT_EQ(Out(0).g, 0.25f);  // 0.5 - 0.125 * 2
    EXPECT_FLOAT_EQ(Out(0).b, 0.5f);
    // Pixel 1 has no velocity written and is expected at 0.5, the value that stands for no motion.
    EXPECT_FLOAT_EQ(Out(1).g, 0.5f);

    // The fraction of u goes to blue and that of v to green: (1.25, 0.5) gives blue 0.25 and green
    // 0.5, and (-1.25, 2.75) gives blue -0.25 and green 0.75. Red is compared bit for bit.
    Put(gb, BMM_CHAN_UV, 0, 1.25f);
    Put(gb, BMM_CHAN_UV, 1, 0.5f);
    Put(gb, BMM_CHAN_UV, 2, -1.25f);
    Put(gb, BMM_CHAN_UV, 3, 2.75f);
    ASSERT_EQ(Convert(BMM_CHAN_UV), 1);
    EXPECT_EQ(Out(0).r, std::bit_cast<float>(0x3EA0A090u));
    EXPECT_FLOAT_EQ(Out(0).g, 0.5f);
    EXPECT_FLOAT_EQ(Out(0).b, 0.25f);
    EXPECT_FLOAT_EQ(Out(1).b, -0.25f);  // the fraction keeps the sign
    EXPECT_FLOAT_EQ(Out(1).g, 0.75f);

    Put<uint16_t>(gb, BMM_CHAN_MASK, 0, 0xFFFF);
    ASSERT_EQ(Convert(BMM_CHAN_MASK), 1);
    const ImageRecord* m = FindRecord(kChannel);
    EXPECT_EQ(m->info.Type(), BMM_TRUE_32);
    EXPECT_STREQ(m->elementName, "Sub-Pixel Coverage Mask");
    EXPECT_EQ(Out(0).g, 1.0f);
    EXPECT_EQ(Out(0).r, 0.0f);
    EXPECT_EQ(Out(0).a, 0.0f);

    Put<uint8_t>(gb, BMM_CHAN_COVERAGE, 0, 255);
    ASSERT_EQ(Convert(BMM_CHAN_COVERAGE), 1);
    EXPECT_EQ(Out(0).r, 1.0f);
}

TEST_F(GBufferChannels, IdsTakeThePaletteAndBadRequestsMakeNothing) {
    GBuffer* gb = Source(2, 1, BMM_CHAN_NODE_ID | BMM_CHAN_MTL_ID);
    // Id 300 does not fit in 8 bits, so a conversion that read node ids as bytes would pick
    // another palette entry. Material ids are single bytes.
    Put<uint16_t>(gb, BMM_CHAN_NODE_ID, 0, 300);
    Put<uint8_t>(gb, BMM_CHAN_MTL_ID, 1, 7);
    ASSERT_EQ(Convert(BMM_CHAN_NODE_ID), 1);
    const auto& palette = GBufferIdColors();
    float host[3];
    GetGBufferIdColor(300, host);
    EXPECT_EQ(palette[300][0], host[0]);
    // Scales to 16 bits and keeps the upper byte, dropping the rest: 0.5 becomes 32767, then 127.
    auto byte = [](float v) { return static_cast<uint16_t>(v * 65535.0f) >> 8; };  // 16 bits into 8
    EXPECT_NEAR(Out(0).r * 255.0f, byte(host[0]), 1.0f);
    EXPECT_NEAR(Out(0).b * 255.0f, byte(host[2]), 1.0f);
    EXPECT_EQ(Out(1).r, 0.0f);  // id 0 is black
    ASSERT_EQ(Convert(BMM_CHAN_MTL_ID), 1);
    GetGBufferIdColor(7, host);
    EXPECT_NEAR(Out(1).g * 255.0f, byte(host[1]), 1.0f);

    // The earlier conversions left a record under this id; without the delete, the null checks in
    // the loop could not show that a refused request made nothing.
    KeldraDeleteImage(kChannel);
    // The rows cover two bits at once, no bit, a channel this source was not given, a lone high
    // bit, and a source id with no record.
    const struct {
        int source;
        uint32_t bit;
    } bad[] = {{kSource, 3},
               {kSource, 0},
               {kSource, BMM_CHAN_Z},
               {kSource, 1u << 20},
               {kSource + 7, BMM_CHAN_MTL_ID}};
    for (const auto& b : bad) {
        EXPECT_EQ(GetGBufferChannel(b.source, b.bit, kChannel, File("bad").c_str()), -1) << b.bit;
        EXPECT_EQ(FindRecord(kChannel), nullptr);
    }
    EXPECT_FALSE(fs::exists(File("bad")));
    EXPECT_EQ(GetGBufferChannelIDs(kSource + 7), 0u);
}

TEST_F(GBufferChannels, ChannelRecordsOwnTheirPixelsUnloadLikeCopiesAndAreFreed) {
    GBuffer* gb = Source(4, 2, BMM_CHAN_Z);
    for (int i = 0; i < 8; ++i) Put(gb, BMM_CHAN_Z, i, 0.75f);
    // The count already includes the source bitmap, so the differences below belong to the channel
    // record alone.
    const int before = TheManager->LiveBitmaps();
    ASSERT_EQ(Convert(BMM_CHAN_Z), 1);
    EXPECT_EQ(TheManager->LiveBitmaps(), before + 1);
    ImageRecord* r = FindRecord(kChannel);
    EXPECT_FALSE(r->live);
    EXPECT_TRUE(r->cacheValid);
    // Unloading frees the bitmap but keeps the record, which is why `r` may still be read
    // afterwards.
    ASSERT_EQ(KeldraUnloadImage(kChannel), 1);
    EXPECT_FALSE(r->loaded);
    EXPECT_EQ(TheManager->LiveBitmaps(), before);
    // Back from its cache file with the same pixels.
    uint8_t thumb[4 * 3 * 2] = {};
    // The row stride is 12 bytes, 4 pixels of 3 bytes. The thumbnail is served without marking the
    // record as loaded again.
    ASSERT_EQ(GetThumbnail(kChannel, 4, 2, thumb, 12), 1);
    EXPECT_FALSE(r->loaded);
    // Byte 15 is the first byte of pixel 5, in the second row. 0.75 * 65535 truncates to 49151,
    // and its upper byte is 191.
    EXPECT_EQ(thumb[3 * 5], 191);  // 0.75 through 16 bits, truncated
    // A new channel over the same id frees the old record's bitmap; deleting frees the last.
    ASSERT_EQ(Convert(BMM_CHAN_Z), 1);
    ASSERT_EQ(Convert(BMM_CHAN_Z), 1);
    EXPECT_EQ(TheManager->LiveBitmaps(), before + 1);
    KeldraDeleteImage(kChannel);
    EXPECT_EQ(TheManager->LiveBitmaps(), before);
}
