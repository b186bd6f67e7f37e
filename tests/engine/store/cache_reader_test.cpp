// The reader trusts nothing in a file: every damaged file below fails cleanly,
// as a runtime error for a reload and as 0 for LoadFromCache, and nothing is
// read beyond the data or allocated from unchecked sizes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cache_test_util.h"

using namespace Keldra2;
using namespace cache_test;

namespace {

constexpr int kW = 37, kH = 23;  // 13,616 raw bytes of type 17: 14 chunks of up to 1000
constexpr size_t kTable = 68;

struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* message;  // expected in the reload's error, or null
};

}  // namespace

TEST(CacheReader, DamagedFilesFail) {
    Bitmap* src = Source(kW, kH, BMM_FLOAT_RGBA_32);
    const std::string path = PathFor("Keldra2_damage.quon");
    SetCacheChunkLimitForTest(1000);
    auto* r = new ImageRecord(90, src, path.c_str(), true, kMainImage, "Main");
    SetCacheChunkLimitForTest(0);
    RegisterRecord(r);
    const std::vector<uint8_t> good = ReadFile(path);
    const std::vector<uint8_t> pixels = StorageBytes(r->bitmap);
    ASSERT_EQ(Int32At(good, 64), 14);
    UnloadImageRecord(r);
    ASSERT_EQ(r->loaded, 0);

    const char* uncompress = "Failed to uncompress data. Invalid file.";
    const Damage cases[] = {
        {"empty file", [](auto& f) { f.clear(); }, "Invalid header"},
        {"cut inside the header", [](auto& f) { f.resize(40); }, "Invalid header"},
        {"no chunk count", [](auto& f) { f.resize(64); }, nullptr},
        {"cut by one byte", [](auto& f) { f.pop_back(); }, nullptr},
        {"cut inside the table", [](auto& f) { f.resize(kTable + 20); }, nullptr},
        {"count 0x7FFFFFFF", [](auto& f) { SetInt32At(f, 64, 0x7FFFFFFF); }, nullptr},
        {"count -1", [](auto& f) { SetInt32At(f, 64, -1); }, nullptr},
        {"count one short", [](auto& f) { SetInt32At(f, 64, 13); }, nullptr},
        {"count zero", [](auto& f) { SetInt32At(f, 64, 0); }, nullptr},
        {"failed chunk (size 0)", [](auto& f) { SetInt32At(f, kTable + 8 * 3, 0); }, uncompress},
        {"negative block size", [](auto& f) { SetInt32At(f, kTable, -100); }, nullptr},
        {"huge block size", [](auto& f) { SetInt32At(f, kTable, 0x7FFFFFF0); }, nullptr},
        {"negative raw size", [](auto& f) { SetInt32At(f, kTable + 4, -1000); }, nullptr},
        {"raw sum too large", [](auto& f) { SetInt32At(f, kTable + 4, 1001); }, nullptr},
        {"raw sum too small", [](auto& f) { SetInt32At(f, kTable + 8 * 13 + 4, 615); }, nullptr},
        // Same sum, but the first block holds 1000 bytes, not 999.
        {"block longer than its raw size",
         [](auto& f) {
             SetInt32At(f, kTable + 4, 999);
             SetInt32At(f, kTable + 8 * 13 + 4, 617);
         },
         uncompress},
        {"block shorter than its raw size",
         [](auto& f) {
             SetInt32At(f, kTable + 4, 1001);
             SetInt32At(f, kTable + 8 * 13 + 4, 615);
         },
         uncompress},
        {"blocks overwritten",
         [](auto& f) { std::fill(f.begin() + kTable + 14 * 8, f.end(), uint8_t{0xFF}); }, uncompress},
        {"compression 3", [](auto& f) { SetInt32At(f, 4, 3); }, "Invalid header compression type."},
        {"compression 1 with the wrong rawSize",
         [](auto& f) {
             SetInt32At(f, 4, 1);
             SetInt32At(f, 20, 5);
         },
         nullptr},
        {"type 6 over float data", [](auto& f) { SetInt32At(f, 8, 6); }, nullptr},
        {"wider than the data", [](auto& f) { SetInt32At(f, 12, kW + 1); }, nullptr},
        {"version 3", [](auto& f) { SetInt32At(f, 0, 3); }, "Invalid header"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> f = good;
        d.apply(f);
        WriteFileBytes(path, f);
        try {
            ReloadFromCache(r);
            ADD_FAILURE() << "reload accepted the file";
        } catch (const std::runtime_error& e) {
            if (d.message) {
                EXPECT_STREQ(e.what(), d.message);
            }
        }
        EXPECT_EQ(r->loaded, 0);
        EXPECT_EQ(r->bitmap, nullptr);

        const size_t count = ImageTable().size();
        int w = -1, h = -1, depth = -1, elem = -1;
        float gamma = -1;
        char name[32];
        EXPECT_EQ(LoadFromCache(91, path.c_str(), w, h, depth, gamma, elem, name), 0);
        EXPECT_EQ(FindRecord(91), nullptr);
        EXPECT_EQ(ImageTable().size(), count);
    }

    // A file of another image is not read into the record, even if it is sound.
    Bitmap* other = Source(kW + 1, kH, BMM_FLOAT_RGBA_32);
    const std::string otherPath = PathFor("Keldra2_other.quon");
    KeldraDeleteImage(92);
    RegisterRecord(new ImageRecord(92, other, otherPath.c_str(), true, kMainImage, "Main"));
    fs::copy_file(otherPath, path, fs::copy_options::overwrite_existing);
    EXPECT_THROW(ReloadFromCache(r), std::runtime_error);
    EXPECT_EQ(r->loaded, 0);

    // The sound file still restores the record.
    WriteFileBytes(path, good);
    ReloadFromCache(r);
    EXPECT_EQ(StorageBytes(r->bitmap), pixels);
    fs::remove(path);
    EXPECT_THROW(ReloadFromCache((UnloadImageRecord(r), r)), std::runtime_error);
    KeldraDeleteImage(90);
    KeldraDeleteImage(92);
    src->DeleteThis();
    other->DeleteThis();
}

namespace {

// The process's resident high-water mark in KiB, from /proc (-1 if unknown).
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

// A damaged file of a few MB whose header and table claim a 1 GiB image costs
// what its data expands to before the damage (16 MiB here), not the claim:
// nothing is touched ahead of the decoder.
TEST(CacheReader, DamagedFileCostsNoMoreThanItsData) {
    constexpr int side = 8192;  // 8192 x 8192 float RGBA: 1 GiB
    constexpr int32_t claimed = 1 << 30;
    constexpr size_t blockSize = 9 << 19;  // 4.5 MiB: enough to claim 1 GiB
    CacheHeader h;
    h.bufferType = BMM_FLOAT_RGBA_32;
    h.width = side;
    h.height = side;
    std::vector<uint8_t> f(sizeof h + 4 + 8, 0);
    std::memcpy(f.data(), &h, sizeof h);
    SetInt32At(f, 64, 1);
    SetInt32At(f, 68, static_cast<int32_t>(blockSize));
    SetInt32At(f, 72, claimed);
    // One literal, then one match repeating it for 16 MiB; then bytes that
    // are no sequence (a literal length running past the end).
    const uint8_t start[] = {0x1F, 0x00, 0x01, 0x00};
    f.insert(f.end(), start, start + 4);
    f.insert(f.end(), (16u << 20) / 255, uint8_t{255});
    f.push_back(0);
    f.resize(sizeof h + 12 + blockSize, uint8_t{0xFF});
    const std::string path = PathFor("Keldra2_claims_1GiB.quon");
    WriteFileBytes(path, f);

    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the high-water mark starts again from here
    }
    const long before = PeakResidentKiB();
    if (before < 0) GTEST_SKIP() << "no resident-memory figures on this system";
    int w = 0, ht = 0, depth = 0, elem = 0;
    float gamma = 0;
    char name[32];
    EXPECT_EQ(LoadFromCache(93, path.c_str(), w, ht, depth, gamma, elem, name), 0);
    EXPECT_EQ(FindRecord(93), nullptr);
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer keeps a shadow byte per 8 bytes of each allocation:
    // the claimed output buffer and bitmap cost an eighth of their size each.
    constexpr long shadow = 2 * (claimed / 8) / 1024;
#else
    constexpr long shadow = 0;
#endif
    EXPECT_LT(PeakResidentKiB() - before, 128 * 1024 + shadow) << "KiB resident beyond the start";
    fs::remove(path);
}
