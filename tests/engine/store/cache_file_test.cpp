#include <gtest/gtest.h>
#include <lz4.h>

#include <limits>

#include "cache_test_util.h"
#include "engine/store/live_buffer.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/gamma.h"

using namespace Keldra2;
using namespace cache_test;

namespace {

ImageRecord* MakeCopy(int id, Bitmap* src, const std::string& path, const char* name = "Main",
                      int elementType = kMainImage) {
    auto* r = new ImageRecord(id, src, path.c_str(), true, elementType, name);
    RegisterRecord(r);
    return r;
}

}  // namespace

// Every packed type survives write, unload and reload bit for bit, also when the
// host's gamma correction is on while the file is written; sources of a type
// without packing are kept as the packed type of their depth.
TEST(CacheFile, WriteUnloadReloadIsBitExact) {
    struct Case {
        int source, record;
        bool gammaOn;
    } cases[] = {
        {BMM_TRUE_32, BMM_TRUE_32, false},
        {BMM_TRUE_32, BMM_TRUE_32, true},
        {BMM_TRUE_64, BMM_TRUE_64, true},
        {BMM_FLOAT_RGBA_32, BMM_FLOAT_RGBA_32, false},
        {BMM_FLOAT_GRAY_32, BMM_FLOAT_GRAY_32, false},
        {BMM_TRUE_24, BMM_TRUE_32, false},
        {BMM_GRAY_8, BMM_TRUE_32, false},
        {BMM_GRAY_16, BMM_TRUE_64, false},
        {BMM_FLOAT_RGB_32, BMM_FLOAT_RGBA_32, false},
        {BMM_FLOAT_A_32, BMM_FLOAT_RGBA_32, false},  // its one channel is alpha too
        {BMM_REALPIX_32, BMM_FLOAT_RGBA_32, false},
    };
    int id = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " gamma " << c.gammaOn);
        Bitmap* src = Source(53, 17, c.source);
        const std::string path = PathFor("Keldra2_rt_" + std::to_string(id) + ".quon");
        gammaMgr.Enable(c.gammaOn);
        ImageRecord* r = MakeCopy(id, src, path, "VRayReflection", kRenderElement);
        gammaMgr.Enable(FALSE);
        ASSERT_EQ(r->info.Type(), c.record);
        ASSERT_EQ(r->cacheValid, 1);
        // The record shows what the source shows, alpha included.
        for (int x : {0, 26, 52}) {
            BMM_Color_fl want;
            ASSERT_TRUE(src->GetLinearPixels(x, 9, 1, &want));
            const BMM_Color_fl got = ReadRawPixel(r, x, 9);
            EXPECT_EQ(got.r, want.r);
            EXPECT_EQ(got.g, want.g);
            EXPECT_EQ(got.b, want.b);
            EXPECT_EQ(got.a, want.a);
        }
        ASSERT_TRUE(fs::exists(path));
        const std::vector<uint8_t> file = ReadFile(path);
        CacheHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        EXPECT_EQ(h.bufferType, c.record);
        EXPECT_EQ(h.gamma, c.gammaOn ? gammaMgr.GetDisplayGamma() : 1.0f);
        EXPECT_STREQ(h.elementName, "VRayReflection");

        const std::vector<uint8_t> before = StorageBytes(r->bitmap);
        EXPECT_EQ(KeldraUnloadImage(id), 1);
        ASSERT_EQ(r->loaded, 0);
        ASSERT_EQ(r->bitmap, nullptr);
        EnsureLoaded(r);
        ASSERT_EQ(r->loaded, 1);
        EXPECT_EQ(r->bitmap->Type(), c.record);
        EXPECT_EQ(StorageBytes(r->bitmap), before);
        EXPECT_EQ(r->fromCache, 0);
        EXPECT_EQ(r->live, 0);
        // A second unload and reload reads the same file again.
        UnloadImageRecord(r);
        ReloadFromCache(r);
        EXPECT_EQ(StorageBytes(r->bitmap), before);
        KeldraDeleteImage(id);
        src->DeleteThis();
        ++id;
    }
}

TEST(CacheFile, OnePixelFileLayout) {
    Bitmap* src = Source(1, 1, BMM_FLOAT_RGBA_32);
    const std::string path = PathFor("Keldra2_one.quon");
    MakeCopy(1, src, path, std::string(40, 'n').c_str(), kBakeElement);
    const std::vector<uint8_t> f = ReadFile(path);
    ASSERT_GE(f.size(), 76u);
    EXPECT_EQ(Int32At(f, 0), 2);   // version
    EXPECT_EQ(Int32At(f, 4), 2);   // chunked
    EXPECT_EQ(Int32At(f, 8), 17);  // type
    EXPECT_EQ(Int32At(f, 12), 1);
    EXPECT_EQ(Int32At(f, 16), 1);
    EXPECT_EQ(Int32At(f, 20), 0);  // rawSize: compression 1 only
    EXPECT_EQ(Int32At(f, 28), kBakeElement);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[32])), std::string(31, 'n'));
    EXPECT_EQ(Int32At(f, 64), 1);  // chunks
    const int32_t compressed = Int32At(f, 68);
    EXPECT_EQ(Int32At(f, 72), 16);
    ASSERT_EQ(f.size(), 76u + static_cast<size_t>(compressed));
    float px[4];
    ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(&f[76]), reinterpret_cast<char*>(px),
                                  compressed, 16),
              16);
    BMM_Color_fl c;
    src->GetLinearPixels(0, 0, 1, &c);
    EXPECT_EQ(std::memcmp(px, &c, 16), 0);
    KeldraDeleteImage(1);
    src->DeleteThis();
}

TEST(CacheFile, EightBitPackingTruncates) {
    BitmapInfo bi;
    bi.SetWidth(3);
    bi.SetHeight(1);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    BMM_Color_fl px[3] = {{1.0f, 0.5f, 0.0f, 1.0f}, {0.999f, 0.0039f, 0.25f, 0.0f}, {2.0f, 0.0f, 0.0f, 1.0f}};
    bm->PutPixels(0, 0, 3, px);
    uint8_t raw[12];
    ASSERT_TRUE(PackCachePixels(bm, BMM_TRUE_32, raw, 3, 1));
    const uint8_t expected[12] = {255, 127, 0, 255, 254, 0, 63, 0, 510 & 0xFF, 0, 0, 255};
    EXPECT_EQ(std::memcmp(raw, expected, 12), 0);
    bm->DeleteThis();
}

// Older files hold one LZ4 block after the header, with rawSize in the header.
TEST(CacheFile, ReadsCompressionOneFiles) {
    Bitmap* src = Source(31, 9, BMM_FLOAT_RGBA_32);
    std::vector<uint8_t> raw(31 * 9 * 16);
    ASSERT_TRUE(PackCachePixels(src, BMM_FLOAT_RGBA_32, raw.data(), 31, 9));
    std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
    const int n =
        LZ4_compress_default(reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(block.data()),
                             static_cast<int>(raw.size()), static_cast<int>(block.size()));
    ASSERT_GT(n, 0);
    CacheHeader h;
    h.compression = kCacheSingleBlock;
    h.bufferType = BMM_FLOAT_RGBA_32;
    h.width = 31;
    h.height = 9;
    h.rawSize = static_cast<int32_t>(raw.size());
    h.gamma = 2.2f;
    h.elementType = kRenderElement;
    std::strcpy(h.elementName, "Old");
    std::vector<uint8_t> file(sizeof h);
    std::memcpy(file.data(), &h, sizeof h);
    file.insert(file.end(), block.begin(), block.begin() + n);
    const std::string path = PathFor("Keldra2_old.quon");
    WriteFileBytes(path, file);

    int w = 0, hgt = 0, depth = 0, elem = -1;
    float gamma = 0;
    char name[32] = "garbage";
    ASSERT_EQ(LoadFromCache(7, path.c_str(), w, hgt, depth, gamma, elem, name), 1);
    EXPECT_EQ(w, 31);
    EXPECT_EQ(hgt, 9);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(gamma, 2.2f);
    EXPECT_EQ(elem, kRenderElement);
    EXPECT_STREQ(name, "Old");
    ImageRecord* r = FindRecord(7);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(StorageBytes(r->bitmap), StorageBytes(src));

    // A short block must not pass for the image: rawSize one pixel too big.
    SetInt32At(file, 20, h.rawSize + 16);
    WriteFileBytes(path, file);
    EXPECT_EQ(LoadFromCache(8, path.c_str(), w, hgt, depth, gamma, elem, name), 0);
    EXPECT_EQ(FindRecord(8), nullptr);
    KeldraDeleteImage(7);
    src->DeleteThis();
}

TEST(CacheFile, HeaderValidation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t version, type, width, height;
        float gamma;
        int32_t element;
        bool ok;
    } cases[] = {
        {"good", 2, 17, 640, 480, 2.2f, 0, true},
        {"width 65535, gamma 10", 2, 6, 65535, 1, 10.0f, 3, true},
        {"type 7", 2, 7, 1, 1, 1.0f, 1, true},
        {"type 18", 2, 18, 1, 1, 1.0f, 2, true},
        {"width 65536", 2, 17, 65536, 480, 2.2f, 0, false},
        {"height 0", 2, 17, 640, 0, 2.2f, 0, false},
        {"negative width", 2, 17, -5, 480, 2.2f, 0, false},
        {"gamma 0", 2, 17, 640, 480, 0.0f, 0, false},
        {"gamma 10.5", 2, 17, 640, 480, 10.5f, 0, false},
        {"gamma NaN", 2, 17, 640, 480, nan, 0, false},
        {"element 4", 2, 17, 640, 480, 2.2f, 4, false},
        {"element -1", 2, 17, 640, 480, 2.2f, -1, false},
        {"version 1", 1, 17, 640, 480, 2.2f, 0, false},
        {"type 3", 2, 3, 640, 480, 2.2f, 0, false},
        {"type 19", 2, 19, 640, 480, 2.2f, 0, false},
    };
    for (const Case& c : cases) {
        CacheHeader h;
        h.version = c.version;
        h.bufferType = c.type;
        h.width = c.width;
        h.height = c.height;
        h.gamma = c.gamma;
        h.elementType = c.element;
        EXPECT_EQ(ValidateCacheHeader(h), c.ok) << c.what;
    }
}

// Chunks: with the limit lowered the writer cuts the image into many blocks;
// the file reads back with the normal limit (a reader takes any chunk sizes).
TEST(CacheFile, MultiChunkFile) {
    Bitmap* src = Source(37, 23, BMM_FLOAT_RGBA_32);  // 13,616 raw bytes
    const std::string path = PathFor("Keldra2_chunks.quon");
    SetCacheChunkLimitForTest(1000);
    EXPECT_EQ(SplitCacheChunks(2000).size(), 2u);
    EXPECT_EQ(SplitCacheChunks(0).size(), 0u);
    ImageRecord* r = MakeCopy(3, src, path);
    SetCacheChunkLimitForTest(0);
    const std::vector<uint8_t> f = ReadFile(path);
    ASSERT_EQ(Int32At(f, 64), 14);
    size_t blocks = 0;
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(Int32At(f, 72 + 8 * i), i < 13 ? 1000 : 616) << i;
        blocks += static_cast<size_t>(Int32At(f, 68 + 8 * i));
    }
    EXPECT_EQ(f.size(), 68u + 14 * 8 + blocks);
    const std::vector<uint8_t> before = StorageBytes(r->bitmap);
    UnloadImageRecord(r);
    ASSERT_EQ(r->loaded, 0);
    ReloadFromCache(r);
    EXPECT_EQ(StorageBytes(r->bitmap), before);
    KeldraDeleteImage(3);
    src->DeleteThis();
}

// A file that cannot be written whole leaves no file behind (not even a
// temporary one, nor an older file at its path), is logged, and the record keeps its pixels for good.
TEST(CacheFile, FailedWriteKeepsTheRecordLoaded) {
    const std::string log = PathFor("cache.log");
    SetLoggingFile(WideFromUtf8(log).c_str());
    SetLoggingMode(2);
    struct Case {
        CacheWriteFault fault;
        const char* logged;
    } cases[] = {
        {CacheWriteFault::Open, "could not be created"},
        {CacheWriteFault::Write, "write failed"},
        {CacheWriteFault::Seek, "seek failed"},
        {CacheWriteFault::Close, "close failed"},
        {CacheWriteFault::Allocate, "out of memory"},
        {CacheWriteFault::Compress, "Error compressing cache!"},
    };
    Bitmap* src = Source(16, 8, BMM_TRUE_32);
    int id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        fs::remove(log);
        const std::string path = PathFor("Keldra2_fail_" + std::to_string(id) + ".quon");
        WriteFileBytes(path, {'o', 'l', 'd'});  // an earlier file at the same path goes too
        SetCacheWriteFaultForTest(c.fault);
        ImageRecord* r = MakeCopy(id, src, path);
        SetCacheWriteFaultForTest(CacheWriteFault::None);
        EXPECT_EQ(r->cacheValid, 0);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(TempFiles(), std::vector<std::string>{});
        const std::vector<uint8_t> logged = ReadFile(log);
        EXPECT_NE(std::string(logged.begin(), logged.end()).find(c.logged), std::string::npos);
        EXPECT_EQ(KeldraUnloadImage(id), 1);
        EXPECT_EQ(r->loaded, 1);
        ASSERT_NE(r->bitmap, nullptr);
        // Once the file can be written the record may be unloaded and restored.
        ASSERT_TRUE(WriteCacheFile(r));
        const std::vector<uint8_t> before = StorageBytes(r->bitmap);
        KeldraUnloadImage(id);
        EXPECT_EQ(r->loaded, 0);
        EnsureLoaded(r);
        EXPECT_EQ(StorageBytes(r->bitmap), before);
        KeldraDeleteImage(id);
        fs::remove(path);
        ++id;
    }
    // No path at all writes nothing anywhere.
    ImageRecord* unnamed = MakeCopy(id, src, "");
    EXPECT_EQ(unnamed->cacheValid, 0);
    KeldraDeleteImage(id);
    // A folder that does not exist: the system's own open failure.
    ImageRecord* r = MakeCopy(id, src, (Folder() / "missing" / "Keldra2_x.quon").string());
    EXPECT_EQ(r->cacheValid, 0);
    KeldraUnloadImage(id);
    EXPECT_EQ(r->loaded, 1);
    const int bitmaps = TheManager->LiveBitmaps();
    KeldraDeleteImage(id);  // deleting still frees the pixels
    EXPECT_EQ(TheManager->LiveBitmaps(), bitmaps - 1);
    SetLoggingMode(0);
    fs::remove(log);
    src->DeleteThis();
}

// On a network render node a live record is detached without a file; it keeps
// its pixels in memory and is never unloaded, even after the host frees its bitmap.
TEST(CacheFile, RenderNodeRecordsHaveNoFileAndStayLoaded) {
    Interface* ip = GetCOREInterface();
    ip->SetNetServer(TRUE);
    Bitmap* host = Source(8, 8, BMM_FLOAT_RGBA_32);
    const std::string path = PathFor("Keldra2_node.quon");
    fs::remove(path);
    RegisterRecord(new ImageRecord(60, host, path.c_str(), false, kMainImage, "Main"));
    const std::vector<uint8_t> pixels = StorageBytes(host);
    EXPECT_TRUE(DetachLiveRecord(60));
    ip->SetNetServer(FALSE);
    host->DeleteThis();
    ImageRecord* r = FindRecord(60);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(r->cacheValid, 0);
    EXPECT_EQ(KeldraUnloadImage(60), 1);
    EXPECT_EQ(r->loaded, 1);
    EXPECT_EQ(StorageBytes(r->bitmap), pixels);
    KeldraDeleteImage(60);
}

TEST(CacheFile, LoadFromCacheRebuildsARecord) {
    Bitmap* src = Source(20, 10, BMM_TRUE_64);
    const std::string path = PathFor("Keldra2_hist.quon");
    gammaMgr.Enable(TRUE);
    MakeCopy(70, src, path, "ZDepth", kGBufferChannel);
    gammaMgr.Enable(FALSE);
    const std::vector<uint8_t> pixels = StorageBytes(FindRecord(70)->bitmap);
    KeldraDeleteImage(70);

    int w = 0, h = 0, depth = 0, elem = -1;
    float gamma = 0;
    char name[32];
    ASSERT_EQ(LoadFromCache(71, path.c_str(), w, h, depth, gamma, elem, name), 1);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(gamma, gammaMgr.GetDisplayGamma());
    EXPECT_EQ(elem, kGBufferChannel);
    EXPECT_STREQ(name, "ZDepth");
    ImageRecord* r = FindRecord(71);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->loaded, 1);
    EXPECT_EQ(r->fromCache, 1);
    EXPECT_EQ(r->live, 0);
    EXPECT_EQ(r->info.Type(), BMM_TRUE_64);
    EXPECT_EQ(Utf8FromWide(r->info.Name()), path);
    EXPECT_STREQ(r->elementName, "ZDepth");
    EXPECT_EQ(StorageBytes(r->bitmap), pixels);

    // Restored records are not written again, and unload and reload from their file.
    const std::vector<uint8_t> file = ReadFile(path);
    fs::remove(path);
    EXPECT_TRUE(WriteCacheFile(r));
    EXPECT_FALSE(fs::exists(path));
    WriteFileBytes(path, file);
    KeldraUnloadImage(71);
    ASSERT_EQ(r->loaded, 0);
    EnsureLoaded(r);
    EXPECT_EQ(StorageBytes(r->bitmap), pixels);
    KeldraDeleteImage(71);

    // Name bytes without a NUL give their first 31 characters.
    std::vector<uint8_t> noNul = file;
    std::memset(&noNul[32], 'q', 32);
    WriteFileBytes(path, noNul);
    ASSERT_EQ(LoadFromCache(72, path.c_str(), w, h, depth, gamma, elem, name), 1);
    EXPECT_EQ(std::string(name), std::string(31, 'q'));
    KeldraDeleteImage(72);

    const size_t count = ImageTable().size();
    EXPECT_EQ(LoadFromCache(73, PathFor("nothing.quon").c_str(), w, h, depth, gamma, elem, name), 0);
    EXPECT_EQ(LoadFromCache(73, nullptr, w, h, depth, gamma, elem, name), 0);
    EXPECT_EQ(ImageTable().size(), count);
    src->DeleteThis();
}

// Large images go through the parallel paths (chunks compressed on all cores,
// pieces of reads and writes): the layout stays header, one table entry per
// chunk and one LZ4 block per chunk, each within LZ4's bound and decoding with
// the stock decoder to exactly its chunk of the raw image.
TEST(CacheFile, LargeFilesHoldOneLz4BlockPerChunk) {
    constexpr int w = 2048, h = 1024;  // 32 MB of float RGBA: many segments, several pieces
    Bitmap* src = Source(w, h, BMM_FLOAT_RGBA_32);
    std::vector<uint8_t> raw(size_t(w) * h * 16);
    ASSERT_TRUE(PackCachePixels(src, BMM_FLOAT_RGBA_32, raw.data(), w, h));
    for (uint64_t limit : {uint64_t{0}, uint64_t{3} << 20}) {
        SCOPED_TRACE(limit);
        const std::string path = PathFor("Keldra2_large_" + std::to_string(limit) + ".quon");
        SetCacheChunkLimitForTest(limit);
        ImageRecord* r = MakeCopy(80, src, path);
        SetCacheChunkLimitForTest(0);
        ASSERT_NE(r, nullptr) << "the cache file could not be written (a full disk?)";
        const std::vector<uint8_t> f = ReadFile(path);
        const uint64_t step = limit ? limit : raw.size();
        const int32_t count = static_cast<int32_t>((raw.size() + step - 1) / step);
        ASSERT_GE(f.size(), 68 + 8 * static_cast<size_t>(count));
        ASSERT_EQ(Int32At(f, 64), count);
        size_t at = 68 + 8 * static_cast<size_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const size_t from = static_cast<size_t>(i) * step, n = std::min<size_t>(step, raw.size() - from);
            const int32_t c = Int32At(f, 68 + 8 * size_t(i));
            ASSERT_EQ(Int32At(f, 72 + 8 * size_t(i)), static_cast<int32_t>(n));
            ASSERT_GT(c, 0);
            ASSERT_LE(c, LZ4_compressBound(static_cast<int>(n)));
            ASSERT_LE(at + size_t(c), f.size());
            std::vector<uint8_t> out(n);
            ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(f.data() + at),
                                          reinterpret_cast<char*>(out.data()), c, static_cast<int>(n)),
                      static_cast<int>(n));
            EXPECT_EQ(std::memcmp(out.data(), raw.data() + from, n), 0);
            at += size_t(c);
        }
        EXPECT_EQ(at, f.size());
        UnloadImageRecord(r);
        ReloadFromCache(r);
        EXPECT_EQ(StorageBytes(r->bitmap), StorageBytes(src));
        KeldraDeleteImage(80);
    }
    src->DeleteThis();
}
