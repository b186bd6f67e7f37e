/*
 * Runs the image-file exports end to end: loading a file into a record, asking for open and save
 * paths, copying pixels into a caller's buffer and making thumbnails. Input images are written by
 * FloatFile, and answers are queued on the scripted dialog service before the call that uses them;
 * a dialog with no queued answer counts as cancelled. The record id and the dialog service are
 * shared by the tests, so the fixture deletes the record and clears the service around them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/host_ui.h"
#include "tests/engine/store/cache_test_util.h"

using namespace Keldra2;
using namespace cache_test;

namespace {

constexpr int kId = 910;

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override { GetScriptedDialogService()->Clear(); }
    void TearDown() override {
        KeldraDeleteImage(kId);
        GetScriptedDialogService()->Clear();
    }
    // An image file of `w` x 1 float pixels with these values in R, G, B and alpha 1.
    std::string FloatFile(const std::string& name, const std::vector<float>& values) {
        const int w = static_cast<int>(values.size());
        Bitmap* bm = Source(w, 1, BMM_FLOAT_RGBA_32);
        std::vector<BMM_Color_fl> row(values.size());
        for (size_t i = 0; i < values.size(); ++i) row[i] = {values[i], values[i], values[i], 1.0f};
        bm->PutPixels(0, 0, w, row.data());
        const std::string file = PathFor(name);
        BitmapInfo bi(WideFromUtf8(file));
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
        // void.
        EXPECT_EQ(bm->Write(&bi), BMMRES_SUCCESS);
        bm->DeleteThis();
        return file;
    }
    ScriptedDialogService* Dialogs() { return GetScriptedDialogService(); }
};

}  // namespace

TEST_F(ImageFiles, LoadFromFileByNameAndThroughTheOpenDialog) {
    const std::string file = FloatFile("load.exr", {0.25f, 0.5f, 0.75f});
    const std::wstring wide = WideFromUtf8(file);
    // When loading by name, the char pointer carries wide characters. Starting them at offset 1 of
    // the buffer gives an odd address, where reading through a wchar_t pointer would be a
    // misaligned access; the extra byte makes room for the shift.
    std::vector<char> name((wide.size() + 1) * sizeof(wchar_t) + 1);
    std::memcpy(name.data() + 1, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));  // not aligned
    char fullPath[512] = "untouched";
    int w = 0, h = 0, depth = 0;
    float gamma = 0;
    // The final true means load by name: no dialog opens, and the full-path buffer is left alone,
    // unlike in the dialog form below.
    ASSERT_EQ(LoadFromFile(kId, PathFor("load_0.quon").c_str(), w, h, depth, gamma, name.data() + 1, fullPath,
                           true),
              1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(depth, 32);
    EXPECT_STREQ(fullPath, "untouched");
    EXPECT_TRUE(Dialogs()->FileRequests().empty());
    const ImageRecord* r = FindRecord(kId);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->elementName, "Main");
    EXPECT_EQ(r->elementType, kMainImage);
    EXPECT_FALSE(r->live);
    EXPECT_TRUE(fs::exists(PathFor("load_0.quon")));

    // Through the dialog: the names come back, 8-bit.
    KeldraDeleteImage(kId);
    char shortName[512] = {}, full[512] = {};
    // With false the two buffers are outputs. Cancelling returns 0 and makes no record, but it is
    // not an error, so no message box appears.
    EXPECT_EQ(LoadFromFile(kId, PathFor("load_1.quon").c_str(), w, h, depth, gamma, shortName, full, false),
              0);
    EXPECT_EQ(FindRecord(kId), nullptr);  // cancelled
    EXPECT_TRUE(Dialogs()->MessageCalls().empty());
    Dialogs()->PushFileAnswer(wide);
    ASSERT_EQ(LoadFromFile(kId, PathFor("load_1.quon").c_str(), w, h, depth, gamma, shortName, full, false),
              1);
    EXPECT_EQ(Dialogs()->FileRequests().back().title, L"Open Image File");
    EXPECT_STREQ(shortName, "load.exr");
    EXPECT_EQ(std::string(full), file);

    // A path longer than its buffer makes no record rather than handing back a cut path.
    KeldraDeleteImage(kId);
    Dialogs()->PushFileAnswer(L"/tmp/" + std::wstring(600, L'b') + L".exr");
    // The queued path has 5 + 600 + 4 = 609 characters, against 512 bytes of buffer.
    EXPECT_EQ(LoadFromFile(kId, PathFor("load_2.quon").c_str(), w, h, depth, gamma, shortName, full, false),
              0);
    EXPECT_EQ(FindRecord(kId), nullptr);
}

TEST_F(ImageFiles, AFileThatCannotBeLoadedShowsTheErrorBoxOnlyFromTheDialog) {
    const std::string junk = PathFor("junk.png");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load tries to read it.
    std::ofstream(junk) << "not a picture";
    char name[512] = {}, full[512] = {};
    int w = 0, h = 0, depth = 0;
    float gamma = 0;
    Dialogs()->PushFileAnswer(WideFromUtf8(junk));
    EXPECT_EQ(LoadFromFile(kId, PathFor("j.quon").c_str(), w, h, depth, gamma, name, full, false), 0);
    ASSERT_EQ(Dialogs()->MessageCalls().size(), 1u);
    const auto& box = Dialogs()->MessageCalls()[0];
    EXPECT_EQ(box.text, L"Keldra: Error loading image");
    EXPECT_EQ(box.caption, L"Error");
    // The type also holds button flags, so the mask picks out the icon bits before comparing.
    EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONERROR));
    EXPECT_EQ(FindRecord(kId), nullptr);

    const std::wstring wide = WideFromUtf8(junk);
    std::vector<wchar_t> byName(wide.begin(), wide.end());
    byName.push_back(0);
    EXPECT_EQ(LoadFromFile(kId, PathFor("j.quon").c_str(), w, h, depth, gamma,
                           reinterpret_cast<char*>(byName.data()), full, true),
              0);
    // The count is still the 1 from the dialog case, so the second failure added no box.
    EXPECT_EQ(Dialogs()->MessageCalls().size(), 1u);  // no box without the dialog
}

TEST_F(ImageFiles, OpenAndSaveDialogsGiveWholePathsSizesAndCustomGammaOnlyWhenChosen) {
    const std::string file = FloatFile("dims.exr", {0, 0, 0, 0, 0});
    wchar_t path[512] = L"x";
    int w = 0, h = 0;
    EXPECT_FALSE(GetImageOpenFilename(path, w, h));
    Dialogs()->PushFileAnswer(WideFromUtf8(file));
    ASSERT_TRUE(GetImageOpenFilename(path, w, h));
    EXPECT_EQ(std::wstring(path), WideFromUtf8(file));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(Dialogs()->FileRequests().back().title, L"Open Image");
    // A path that does not fit is never cut.
    Dialogs()->PushFileAnswer(L"/tmp/" + std::wstring(600, L'a') + L".png");
    EXPECT_FALSE(GetImageOpenFilename(path, w, h));
    // The buffer held the path from the successful call above. It is emptied on failure, so a
    // stale name cannot pass for the new answer.
    EXPECT_EQ(path[0], 0);

    char out[512] = {};
    float customGamma = 3.3f;
    Dialogs()->PushFileAnswer(L"/tmp/plain.png");
    ASSERT_TRUE(GetImageSaveFilename(out, customGamma));
    EXPECT_STREQ(out, "/tmp/plain.png");
    EXPECT_EQ(customGamma, 3.3f);  // no custom gamma chosen: left as the caller set it
    EXPECT_EQ(Dialogs()->FileRequests().back().title, L"Save Image");
    // This answer carries a flag saying that a custom gamma was chosen, then its value; only then
    // does the 3.3 give way.
    Dialogs()->PushImageFileAnswer(HostDialogService::ImageFileAnswer{L"/tmp/gamma.tif", true, 1.6f});
    ASSERT_TRUE(GetImageSaveFilename(out, customGamma));
    EXPECT_EQ(customGamma, 1.6f);
    EXPECT_FALSE(GetImageSaveFilename(out, customGamma));  // cancelled

    GetImageDimensions(WideFromUtf8(file).c_str(), w, h);
    EXPECT_EQ(w, 5);
    // There is no result to test here, so failure shows in the sizes: 0 x 0 replaces the 5 x 1
    // left by the call before.
    GetImageDimensions(L"/no/such/file.png", w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(ImageFiles, LoadImageToDotnetBitmapClampsAndStaysInsideItsBitmap) {
    const std::wstring file = WideFromUtf8(FloatFile("clamp.exr", {-0.2f, 0.5f, 1.7f}));
    // Room for 3 pixels, a stride with padding, and guard bytes around.
    std::vector<uint8_t> buffer(4 + 16 + 4, 0xCD);
    ASSERT_TRUE(LoadImageToDotnetBitmap(file.c_str(), buffer.data() + 4, 16, 3, 1));
    const uint8_t* p = buffer.data() + 4;
    // Pixels are 4 bytes in B, G, R, alpha order, so offsets 0, 4 and 8 are the blue of the three
    // pixels. -0.2 clamps to 0 and 1.7 to 255; 0.5 * 255 = 127.5 is cut to 127, not rounded to
    // 128.
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[4], 127);
    EXPECT_EQ(p[8], 255);
    EXPECT_EQ(p[11], 255);   // alpha
    EXPECT_EQ(p[12], 0xCD);  // the stride's padding is not touched
    EXPECT_EQ(buffer[3], 0xCD);

    // A bitmap smaller than the image gets only what fits.
    std::vector<uint8_t> small(4 * 2 + 4, 0xCD);
    ASSERT_TRUE(LoadImageToDotnetBitmap(file.c_str(), small.data(), 8, 2, 1));
    EXPECT_EQ(small[4], 127);
    // Two pixels fill bytes 0 to 7, so byte 8 is where the image's third pixel would land if the
    // width were not limited to the bitmap's.
    EXPECT_EQ(small[8], 0xCD);

    // No bitmap, a short stride, or no file: nothing is written.
    std::vector<uint8_t> untouched(64, 0xCD);
    // Three pixels need 12 bytes a row, so a stride of 8 is refused even though the buffer itself
    // is large enough.
    EXPECT_FALSE(LoadImageToDotnetBitmap(file.c_str(), untouched.data(), 8, 3, 1));
    EXPECT_FALSE(LoadImageToDotnetBitmap(file.c_str(), untouched.data(), 16, 0, 1));
    EXPECT_FALSE(LoadImageToDotnetBitmap(file.c_str(), nullptr, 16, 3, 1));
    EXPECT_FALSE(LoadImageToDotnetBitmap(L"/no/such.exr", untouched.data(), 16, 3, 1));
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0xCD));
}

TEST_F(ImageFiles, ThumbnailsDropTheLowByteAndLeaveUnloadedRecordsUnloaded) {
    Bitmap* src = Source(4, 4, BMM_TRUE_64);
    // One colour throughout, so scaling 4 x 4 down to 2 x 2 cannot change the values. Keeping the
    // high byte gives 65535 / 256 = 255, 128 / 256 = 0 and 32768 / 256 = 128.
    std::vector<BMM_Color_64> row(4, BMM_Color_64{65535, 128, 32768, 65535});
    for (int y = 0; y < 4; ++y) src->PutPixels(0, y, 4, row.data());
    RegisterRecord(new ImageRecord(kId, src, PathFor("thumb.quon").c_str(), true, kMainImage, "Main"));
    // The source goes right after registration and the record is unloaded next, which leaves the
    // cache file as the source of the thumbnail's pixels.
    src->DeleteThis();
    ImageRecord* r = FindRecord(kId);
    ASSERT_EQ(KeldraUnloadImage(kId), 1);
    ASSERT_FALSE(r->loaded);

    std::vector<uint8_t> rows(3 * 10 * 2 + 4, 0xCD);  // 2 rows of 2 pixels, stride 10
    ASSERT_EQ(GetThumbnail(kId, 2, 2, rows.data(), 10), 1);
    EXPECT_EQ(rows[0], 128);   // blue 32768
    EXPECT_EQ(rows[1], 0);     // green 128
    EXPECT_EQ(rows[2], 255);   // red 65535
    // Row 1 starts at the stride, 10, and its second pixel 3 bytes later: blue at 13, red at 15. A
    // row uses 2 * 3 = 6 bytes, so byte 6 is the first of the padding.
    EXPECT_EQ(rows[13], 128);  // second row, second pixel
    EXPECT_EQ(rows[15], 255);
    EXPECT_EQ(rows[6], 0xCD);  // past the row
    EXPECT_FALSE(r->loaded);

    EXPECT_EQ(GetThumbnail(kId, 0, 2, rows.data(), 10), 0);
    EXPECT_EQ(GetThumbnail(kId, 2, 0, rows.data(), 10), 0);
    // 4 pixels of 3 bytes need 12, more than the stride of 10.
    EXPECT_EQ(GetThumbnail(kId, 4, 2, rows.data(), 10), 0);  // stride shorter than a row
    EXPECT_EQ(GetThumbnail(kId + 1, 2, 2, rows.data(), 10), 0);
    // Without its file the unloaded record has nowhere to get pixels from, so the call returns 0
    // and the record must not end up marked as loaded.
    fs::remove(PathFor("thumb.quon"));
    EXPECT_EQ(GetThumbnail(kId, 2, 2, rows.data(), 10), 0);  // cannot be restored
    EXPECT_FALSE(r->loaded);
}
