// The reader trusts nothing in a file: every damaged file below fails cleanly,
// as a runtime error for a reload and as 0 for LoadFromCache, and nothing is
// read beyond the data or allocated from unchecked sizes.
#include <gtest/gtest.h>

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
