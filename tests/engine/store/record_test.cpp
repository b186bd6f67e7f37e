/*
 * Follows image records from creation over a host bitmap through registration, unloading and
 * deletion by id. A record either owns a copy of the bitmap or is live and only borrows the
 * host's, and most lifetime rules here follow from that difference. The registry and the bitmap
 * count are shared by the process, so ownership is checked by comparing counts before and after,
 * and each test deletes its ids and frees its own source bitmaps.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "platform/sdk/gamma.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

// Red rises with x and green with y, both staying below 1 so that integer types can store them.
// The caller owns the bitmap and has to call DeleteThis.
Bitmap* Source(int w, int h, int type) {
    BitmapInfo bi;
    bi.SetWidth(w);
    bi.SetHeight(h);
    bi.SetType(type);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_fl> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) row[x] = {x / float(w), y / float(h), 0.5f, 1.0f};
        bm->PutPixels(0, y, w, row.data());
    }
    return bm;
}

fs::path CacheDir() { return fs::temp_directory_path() / ("keldra_records_" + std::to_string(::getpid())); }

// The folder of this run's cache files goes when the program ends.
struct CacheDirCleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(CacheDir()); }
};
// Runs during static initialization, so the environment is registered before the tests start. The
// test framework owns the object from then on and deletes it.
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new CacheDirCleanup);

// Creating the folder again is harmless when it already exists, so any test can ask for a path
// first.
std::string CachePath(int id) {
    fs::path dir = CacheDir();
    fs::create_directories(dir);
    return (dir / ("Keldra2_" + std::to_string(id) + "_0.quon")).string();
}

// The registry owns the record; the returned pointer is good only until the id is deleted or
// registered again.
ImageRecord* Register(int id, Bitmap* src, bool copy, const char* name = "Main", int elem = 0) {
    auto* r = new ImageRecord(id, src, CachePath(id).c_str(), copy, elem, name);
    RegisterRecord(r);
    return r;
}

}  // namespace

TEST(ImageRecord, TypeChangeAtCreation) {
    struct Case {
        // The first three source types are changed and the last two kept. A copy is converted to
        // the record's type, but the live case keeps the host's bitmap, so there info names a type
        // that the bitmap itself does not have.
        int source, record;
        bool copy;
    } cases[] = {
        {BMM_TRUE_24, BMM_TRUE_32, true},
        {BMM_TRUE_48, BMM_TRUE_64, false},
        {BMM_REALPIX_32, BMM_FLOAT_RGBA_32, true},
        {BMM_TRUE_32, BMM_TRUE_32, true},
        {BMM_FLOAT_RGBA_32, BMM_FLOAT_RGBA_32, true},
    };
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Bitmap* src = Source(7, 3, c.source);
        ImageRecord* r = Register(id, src, c.copy);
        EXPECT_EQ(r->info.Type(), c.record);
        EXPECT_EQ(r->info.Width(), 7);
        EXPECT_EQ(r->info.Height(), 3);
        EXPECT_EQ(r->info.Gamma(), 1.0f);
        EXPECT_EQ(std::wstring(r->info.Device()), L"");
        EXPECT_EQ(fs::path(r->info.Name()).string(), CachePath(id));
        EXPECT_EQ(r->loaded, 1);
        EXPECT_EQ(r->live, c.copy ? 0 : 1);
        EXPECT_EQ(r->fromCache, 0);
        if (c.copy) {
            EXPECT_NE(r->bitmap, src);
            EXPECT_EQ(r->bitmap->Type(), c.record);  // the copy has the record's type
        } else {
            EXPECT_EQ(r->bitmap, src);  // a live record keeps the host's bitmap
        }
        // The record goes before its source, because a live one still points at that bitmap.
        KeldraDeleteImage(id);
        src->DeleteThis();
        ++id;
    }
}

TEST(ImageRecord, ElementNameIsCutTo31) {
    Bitmap* src = Source(2, 2, BMM_TRUE_32);
    // 40 characters go in and 31 come out, still ending in a terminator.
    const std::string forty(40, 'x');
    ImageRecord* r = Register(1, src, true, forty.c_str(), kRenderElement);
    EXPECT_EQ(std::string(r->elementName), std::string(31, 'x'));
    EXPECT_EQ(r->elementType, kRenderElement);
    KeldraDeleteImage(1);
    src->DeleteThis();
}

TEST(ImageRecord, UnloadAndDeleteLifecycle) {
    Bitmap* host = Source(4, 4, BMM_FLOAT_RGBA_32);
    // The count already includes the host's bitmap, so the live record adds nothing and the copy
    // adds exactly one.
    const int before = TheManager->LiveBitmaps();
    Register(10, host, false);  // live
    Register(11, host, true);   // own copy
    EXPECT_EQ(TheManager->LiveBitmaps(), before + 1);

    EXPECT_EQ(KeldraUnloadImage(10), 1);  // live: stays loaded
    EXPECT_EQ(FindRecord(10)->loaded, 1);
    EXPECT_EQ(FindRecord(10)->bitmap, host);

    // Unloading frees the copy but leaves the record registered, which is why a second unload
    // still returns 1 while an unknown id returns 0.
    EXPECT_EQ(KeldraUnloadImage(11), 1);
    EXPECT_EQ(FindRecord(11)->loaded, 0);
    EXPECT_EQ(FindRecord(11)->bitmap, nullptr);
    EXPECT_EQ(TheManager->LiveBitmaps(), before);
    EXPECT_EQ(KeldraUnloadImage(11), 1);  // nothing left to free
    EXPECT_EQ(KeldraUnloadImage(12345), 0);

    EXPECT_EQ(GetDepth(10), 32);
    KeldraDeleteImage(10);
    KeldraDeleteImage(10);  // second time: nothing
    EXPECT_EQ(FindRecord(10), nullptr);
    KeldraDeleteImage(11);
    EXPECT_EQ(KeldraUnloadImage(11), 0);
    host->DeleteThis();  // the host's bitmap was never freed by the library
    EXPECT_EQ(TheManager->LiveBitmaps(), before - 1);
}

TEST(ImageRecord, RegisteringOverAnIdReleasesTheOldRecord) {
    Bitmap* src = Source(3, 3, BMM_TRUE_32);
    const int before = TheManager->LiveBitmaps();
    Register(20, src, true);
    // The second registration frees the first record together with its copy, so the count rises by
    // one, not two.
    Register(20, src, true);
    EXPECT_EQ(TheManager->LiveBitmaps(), before + 1);
    KeldraDeleteImage(20);
    EXPECT_EQ(TheManager->LiveBitmaps(), before);
    src->DeleteThis();
}

TEST(ImageRecord, DepthAndSizeTables) {
    // Bytes are per pixel and bits per channel, so neither follows from the other: types 6 and 16
    // both have 8 bits but take 4 and 8 bytes. The last two types are unknown to the tables and
    // give 0 for both.
    struct Case {
        int type, bytes, bits;
    } cases[] = {
        {3, 1, 8},    {4, 2, 16},  {6, 4, 8},    {7, 8, 16},  {8, 3, 8}, {9, 6, 16}, {16, 8, 8},
        {17, 16, 32}, {18, 4, 32}, {19, 12, 32}, {20, 4, 32}, {5, 0, 0}, {42, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BytesPerPixel(c.type), c.bytes) << c.type;
        EXPECT_EQ(BitsPerChannel(c.type), c.bits) << c.type;
    }
    Bitmap* s6 = Source(1, 1, BMM_TRUE_32);
    Bitmap* s7 = Source(1, 1, BMM_TRUE_64);
    Register(30, s6, true);
    Register(31, s7, true);
    EXPECT_EQ(GetDepth(30), 8);
    EXPECT_EQ(GetDepth(31), 16);
    // An id that is not registered has depth 0.
    EXPECT_EQ(GetDepth(999999), 0);
    KeldraDeleteImage(30);
    KeldraDeleteImage(31);
    s6->DeleteThis();
    s7->DeleteThis();
}

TEST(ImageRecord, ReadRawPixelIsLinearAndRestoresTheGammaSwitch) {
    Bitmap* src = Source(4, 2, BMM_TRUE_32);
    ImageRecord* r = Register(40, src, false);
    // Switched on so that the host's read is decoded and differs from the raw one, and so that a
    // read which left the switch off would be noticed.
    gammaMgr.Enable(TRUE);
    BMM_Color_fl viaHost;
    src->GetLinearPixels(2, 1, 1, &viaHost);
    BMM_Color_fl raw = ReadRawPixel(r, 2, 1);
    EXPECT_TRUE(gammaMgr.IsEnabled());
    gammaMgr.Enable(FALSE);
    // Pixel (2, 1) of a 4 x 2 source has red 2 / 4 and green 1 / 2. Stored in 8 bits, 0.5 * 255 =
    // 127.5 rounds to 128, so the raw value is 128 / 255, about 0.502.
    EXPECT_EQ(raw.r, std::round(0.5f * 255) / 255.0f);  // stored value, not decoded
    EXPECT_EQ(raw.g, std::round(0.5f * 255) / 255.0f);
    EXPECT_NE(viaHost.r, raw.r);
    EXPECT_FALSE(gammaMgr.IsEnabled());

    // Column 4 is one past the last. Such a read gives zero in all four channels, alpha included.
    BMM_Color_fl outside = ReadRawPixel(r, 4, 0);
    EXPECT_EQ(outside.r + outside.g + outside.b + outside.a, 0.0f);
    KeldraDeleteImage(40);

    Register(41, src, true);
    // The record stays findable without a bitmap, so the read has to cope with a null one and
    // return zeros.
    KeldraUnloadImage(41);
    BMM_Color_fl unloaded = ReadRawPixel(FindRecord(41), 0, 0);
    EXPECT_EQ(unloaded.a, 0.0f);
    EXPECT_EQ(FindRecord(41)->loaded, 0);  // not reloaded by the read
    KeldraDeleteImage(41);
    src->DeleteThis();
}
