/*
 * Follows records that show a bitmap owned by the host or a script while it is being drawn, then
 * freeze into copies of their own. The init and element calls register such a record;
 * CloseLiveBuffer gives it a copy and, except on a render node, writes the cache file. Tests
 * repaint the shared bitmap and compare pixels or raw storage bytes to tell sharing from copying.
 * The core interface, record table, script runner and kept temp bitmap outlive a test, so the
 * fixture resets them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/script_runner.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
#include "engine/store/live_buffer.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/render.h"
#include "platform/sdk/scene.h"
#include "tests/engine/store/cache_test_util.h"

using namespace Keldra2;
using namespace cache_test;

namespace {

// Unequal, so that swapped width and height would fail the size checks.
const int kW = 8, kH = 6;

// Red grows with the column and green with the row, while blue stays at `base`: with base 0.5,
// pixel (3, 2) is 0.53, 0.54, 0.5. Tests read blue to learn which fill a bitmap last received.
void Fill(Bitmap* bm, float base) {
    std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
    for (int y = 0; y < bm->Height(); ++y) {
        for (int x = 0; x < bm->Width(); ++x)
            row[static_cast<size_t>(x)] = {base + x * 0.01f, base + y * 0.02f, base, 1.0f};
        bm->PutPixels(0, y, bm->Width(), row.data());
    }
}

class LiveBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ip_ = GetCOREInterface();
        ip_->SetNetServer(FALSE);
        ip_->SetRendWidth(kW);
        ip_->SetRendHeight(kH);
        ip_->SetRendApect(1.25f);
    }
    void TearDown() override {
        // Loops over a copy of the table, because deleting a record changes the table and could
        // invalidate the iterator in use.
        for (auto& [id, r] :
             std::vector<std::pair<int, ImageRecord*>>(ImageTable().begin(), ImageTable().end())) {
            (void)r;
            KeldraDeleteImage(id);
        }
        ip_->SetNetServer(FALSE);
        ip_->GetCurRenderElementMgr() ? ip_->GetCurRenderElementMgr()->RemoveAllRenderElements() : void();
        ip_->SetHasRenderElementMgr(false);
        ip_->ClearNodeSelection();
        // The runner installed by the bake buffer test captures that test's locals by reference.
        // They are gone by now, so it must not stay installed for a later script call.
        SetScriptRunner(nullptr);
        SetKeptTempBitmap(nullptr);
        // Freed last: live records, render elements and the kept temp pointer may refer to these
        // bitmaps, and have been dropped by this point.
        for (Bitmap* bm : owned_) bm->DeleteThis();
    }
    // The host's last rendered image after a render, filled with a known pattern.
    Bitmap* Rendered(float base) {
        // The returned bitmap stays the host's. It is not put in owned_, so TearDown does not free
        // it, and a test must not either.
        EXPECT_EQ(ip_->QuickRender(), 1);
        Bitmap* bm = ip_->GetLastRenderedImage();
        Fill(bm, base);
        return bm;
    }
    Bitmap* Mine(int w, int h) {
        Bitmap* bm = Source(w, h, BMM_FLOAT_RGBA_32);
        owned_.push_back(bm);
        return bm;
    }
    Interface* ip_ = nullptr;
    std::vector<Bitmap*> owned_;
};

}  // namespace

TEST_F(LiveBufferTest, NoRenderedImageChangesNothing) {
    if (ip_->GetLastRenderedImage()) GTEST_SKIP() << "a render ran earlier in this process";
    SetLoggingMode(1);
    the_listener->Clear();
    // Three different impossible values, so a write to any of the outputs would show.
    int w = -1, h = -2;
    float a = -3.0f;
    InitLiveBuffer(5, PathFor("none.quon").c_str(), w, h, a);
    SetLoggingMode(0);
    EXPECT_EQ(FindRecord(5), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -2);
    EXPECT_EQ(a, -3.0f);
    bool logged = false;
    for (const auto& l : the_listener->Lines())
        logged |= l.find(L"LAST RENDERED IMAGE IS NULL") != std::wstring::npos;
    EXPECT_TRUE(logged);
}

TEST_F(LiveBufferTest, LiveRecordFollowsHostThenFreezesOnClose) {
    Bitmap* host = Rendered(0.1f);
    std::string path = PathFor("main.quon");
    fs::remove(path);
    int w = 0, h = 0;
    float a = 0;
    InitLiveBuffer(1, path.c_str(), w, h, a);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_FLOAT_EQ(a, 1.25f);
    ImageRecord* r = FindRecord(1);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->live);
    EXPECT_TRUE(r->loaded);
    EXPECT_EQ(r->bitmap, host);
    EXPECT_EQ(r->elementType, kMainImage);
    EXPECT_STREQ(r->elementName, "Main");
    EXPECT_FALSE(fs::exists(path)) << "no file while live";

    // The render fills on: the record shows it.
    Fill(host, 0.5f);
    EXPECT_FLOAT_EQ(ReadRawPixel(r, 3, 2).b, 0.5f);
    // A live record is never unloaded.
    EXPECT_EQ(KeldraUnloadImage(1), 1);
    EXPECT_TRUE(r->loaded);

    // Taken before closing, so it is the reference both for the copy and for what later comes back
    // from the file.
    std::vector<uint8_t> atClose = StorageBytes(host);
    CloseLiveBuffer(1);
    EXPECT_FALSE(r->live);
    EXPECT_NE(r->bitmap, host);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(r->cacheValid);
    EXPECT_EQ(StorageBytes(r->bitmap), atClose);

    // The host goes on with its bitmap; the record keeps what it had.
    Fill(host, 0.9f);
    EXPECT_EQ(StorageBytes(r->bitmap), atClose);
    // Closing again does nothing.
    Bitmap* copy = r->bitmap;
    CloseLiveBuffer(1);
    // The same pointer shows that the second close did not make another copy.
    EXPECT_EQ(r->bitmap, copy);

    // Now an ordinary copy: unloaded and restored from its file.
    EXPECT_EQ(KeldraUnloadImage(1), 1);
    EXPECT_FALSE(r->loaded);
    CloseLiveBuffer(1);  // unloaded: left as it is
    EXPECT_FALSE(r->loaded);
    EnsureLoaded(r);
    ASSERT_TRUE(r->loaded);
    // The host's bitmap was repainted with 0.9 in between, so these bytes can only have come from
    // the cache file written at the close.
    EXPECT_EQ(StorageBytes(r->bitmap), atClose);
    // There is nothing to assert; an id without a record simply has to be accepted without a crash
    // or an exception.
    CloseLiveBuffer(424242);  // unknown id
}

TEST_F(LiveBufferTest, RenderNodeKeepsPixelsInMemoryOnly) {
    // The net server flag makes the process count as a render node. Closing still copies the
    // pixels, but writes no file and leaves cacheValid false.
    ip_->SetNetServer(TRUE);
    Bitmap* host = Rendered(0.2f);
    std::string path = PathFor("node.quon");
    fs::remove(path);
    int w = 0, h = 0;
    float a = 0;
    InitLiveBuffer(2, path.c_str(), w, h, a);
    CloseLiveBuffer(2);
    ImageRecord* r = FindRecord(2);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->live);
    EXPECT_NE(r->bitmap, host);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(r->cacheValid);
    // Without a file the pixels could never come back: the record stays loaded.
    KeldraUnloadImage(2);
    EXPECT_TRUE(r->loaded);
    EXPECT_FLOAT_EQ(ReadRawPixel(r, 1, 1).b, 0.2f);
}

// When the copy cannot be made the record still lets go of the host's bitmap:
// its pixels live on in the cache file, or (on a render node) are gone, and
// the record says so instead of showing whatever the host puts there next.
TEST_F(LiveBufferTest, FailedCopyLetsGoOfTheHostBitmap) {
    // Both passes use the same id and path, so the file is removed at the start and the record
    // deleted at the end; otherwise the second pass could find the first one's cache file.
    for (bool node : {false, true}) {
        SCOPED_TRACE(node ? "render node" : "workstation");
        ip_->SetNetServer(node ? TRUE : FALSE);
        Bitmap* host = Rendered(0.3f);
        const std::string path = PathFor("nocopy.quon");
        fs::remove(path);
        int w = 0, h = 0;
        float a = 0;
        InitLiveBuffer(7, path.c_str(), w, h, a);
        ImageRecord* r = FindRecord(7);
        ASSERT_NE(r, nullptr);
        const std::vector<uint8_t> atClose = StorageBytes(host);
        // The fault is on for this one call only, since it would otherwise make later copies fail
        // too.
        SetLiveCopyFaultForTest(true);
        // False reports the failed copy, yet the record has still been detached: it is no longer
        // live, not loaded, and has no bitmap.
        EXPECT_FALSE(DetachLiveRecord(7));
        SetLiveCopyFaultForTest(false);
        EXPECT_FALSE(r->live);
        EXPECT_FALSE(r->loaded);
        EXPECT_EQ(r->bitmap, nullptr);
        Fill(host, 0.8f);  // the next render
        // A record without a bitmap reads as 0. A result of 0.8 would mean that it still looked at
        // the host's pixels.
        EXPECT_FLOAT_EQ(ReadRawPixel(r, 1, 1).b, 0.0f);
        if (node) {
            EXPECT_FALSE(fs::exists(path));
            // Neither a copy nor a file exists here, so loading has nothing to restore from and
            // throws.
            EXPECT_THROW(EnsureLoaded(r), std::runtime_error);
        } else {
            // The file was written from the host's pixels despite the failed copy, so the record
            // can be restored with the contents it had at the close.
            EXPECT_TRUE(r->cacheValid);
            EnsureLoaded(r);
            ASSERT_TRUE(r->loaded);
            EXPECT_EQ(StorageBytes(r->bitmap), atClose);
        }
        KeldraDeleteImage(7);
        EXPECT_EQ(ip_->GetLastRenderedImage(), host);
    }
}

TEST_F(LiveBufferTest, ReplacingOrDeletingALiveRecordLeavesTheHostBitmap) {
    Bitmap* host = Rendered(0.3f);
    int w = 0, h = 0;
    float a = 0;
    InitLiveBuffer(3, PathFor("r1.quon").c_str(), w, h, a);
    // Registering over the id (a second render start) releases the old record only.
    InitLiveBuffer(3, PathFor("r2.quon").c_str(), w, h, a);
    ASSERT_NE(FindRecord(3), nullptr);
    // Old and new record point at the same host bitmap, so releasing the first must not free what
    // the second shows.
    EXPECT_EQ(FindRecord(3)->bitmap, host);
    KeldraDeleteImage(3);
    // Sanitizer builds catch a freed host bitmap here.
    Fill(host, 0.4f);
    EXPECT_EQ(ip_->GetLastRenderedImage(), host);
}

TEST_F(LiveBufferTest, CloseLeavesCopyRecordsAlone) {
    Bitmap* src = Mine(4, 4);
    std::string path = PathFor("copy.quon");
    RegisterRecord(new ImageRecord(4, src, path.c_str(), true, kMainImage, "Main"));
    ImageRecord* r = FindRecord(4);
    Bitmap* own = r->bitmap;
    // An unchanged write time shows that closing did not write the cache file again.
    auto mtime = fs::last_write_time(path);
    CloseLiveBuffer(4);
    EXPECT_EQ(r->bitmap, own);
    EXPECT_EQ(fs::last_write_time(path), mtime);
}

TEST_F(LiveBufferTest, RenderElements) {
    EXPECT_EQ(GetNumActiveRenderElements(), 0) << "no manager";
    char name[32] = "unchanged";
    EXPECT_EQ(GetRenderElement(0, 10, PathFor("e.quon").c_str(), name, false), 0);

    ip_->SetHasRenderElementMgr(true);
    IRenderElementMgr* mgr = ip_->GetCurRenderElementMgr();
    const wchar_t* longName = L"Diffuse_element_with_a_name_of_40_chars";  // 39 + 1
    std::wstring forty = std::wstring(longName) + L"X";
    ASSERT_EQ(forty.size(), 40u);
    auto* e0 = new IRenderElement(forty, true);
    auto* e1 = new IRenderElement(L"Specular", false);
    auto* e2 = new IRenderElement(L"Self_Illumination", true, L"Self_Illumination");
    auto* e3 = new IRenderElement(L"NoBitmap", true);
    mgr->AddRenderElement(e0);
    mgr->AddRenderElement(e1);
    mgr->AddRenderElement(e2);
    mgr->AddRenderElement(e3);
    e0->SetBitmap(Mine(kW, kH));
    e1->SetBitmap(Mine(kW, kH));
    e2->SetBitmap(Mine(kW, kH));

    EXPECT_EQ(GetNumActiveRenderElements(), 4) << "enabled and disabled alike";
    EXPECT_EQ(GetRenderElement(0, 10, PathFor("e0.quon").c_str(), name, false), 1);
    // The buffer holds 32 bytes: 31 of the 40 characters plus the terminator.
    EXPECT_EQ(std::string(name), Utf8FromWide(forty).substr(0, 31));
    // The disabled element was included in the count of 4 above but gives no record, so a caller
    // looping up to the count has to expect 0 for some indices.
    EXPECT_EQ(GetRenderElement(1, 11, PathFor("e1.quon").c_str(), name, false), 0);
    EXPECT_EQ(FindRecord(11), nullptr);
    // The final true asks for a copy instead of a live record: it has its own bitmap and its cache
    // file exists at once, with no close needed.
    EXPECT_EQ(GetRenderElement(2, 12, PathFor("e2.quon").c_str(), name, true), 1);
    EXPECT_STREQ(name, "Self_Illumination");
    // The name is filled in even though the element has no bitmap and the call returns 0, so a
    // changed name is no sign of success.
    EXPECT_EQ(GetRenderElement(3, 13, PathFor("e3.quon").c_str(), name, false), 0);
    EXPECT_STREQ(name, "NoBitmap");
    EXPECT_EQ(FindRecord(13), nullptr);
    EXPECT_EQ(GetRenderElement(9, 14, PathFor("e9.quon").c_str(), name, false), 0);

    ImageRecord* live = FindRecord(10);
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->live);
    EXPECT_EQ(live->bitmap, e0->GetBitmap());
    EXPECT_EQ(live->elementType, kRenderElement);
    EXPECT_EQ(std::string(live->elementName), Utf8FromWide(forty).substr(0, 31));
    ImageRecord* copy = FindRecord(12);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->live);
    EXPECT_NE(copy->bitmap, e2->GetBitmap());
    EXPECT_TRUE(fs::exists(PathFor("e2.quon")));

    // Switching elements off as a whole brings the count to 0 although all four are still
    // registered.
    mgr->SetElementsActive(FALSE);
    EXPECT_EQ(GetNumActiveRenderElements(), 0);
    mgr->SetElementsActive(TRUE);
}

TEST_F(LiveBufferTest, ElementNamesAreCutOnCharacterBoundaries) {
    // 30 ASCII bytes then a two-byte character: the character does not fit.
    std::wstring n = std::wstring(30, L'a') + L"\u00e9b";
    // 30 bytes plus the 2 of the accented letter make 32, one more than the 31 that fit beside the
    // terminator. The cut comes before that letter, and the b after it is dropped as well,
    // although a single byte would still fit.
    EXPECT_EQ(ElementNameFromWide(n.c_str()), std::string(30, 'a'));
    EXPECT_EQ(ElementNameFromWide(L"Main"), "Main");
    EXPECT_EQ(ElementNameFromWide(nullptr), "");
}

TEST_F(LiveBufferTest, BakeElementsOfTheSingleSelectedNode) {
    INode* box = ip_->CreateNode(L"BakeBox");
    INode* other = ip_->CreateNode(L"Other");
    INodeBakeProperties* bp = box->BakeProperties();
    std::wstring forty(40, L'n');
    auto* b0 = new MaxBakeElement(forty, true);
    auto* b1 = new MaxBakeElement(L"NormalsMap", false);
    auto* b2 = new MaxBakeElement(L"NoBitmap", true);
    bp->AddBakeElement(b0);
    bp->AddBakeElement(b1);
    bp->AddBakeElement(b2);
    b0->SetBitmap(Mine(16, 12));
    b1->SetBitmap(Mine(16, 12));

    char name[32] = {};
    int w = -1, h = -1;
    // No selection, and two nodes selected: nothing.
    EXPECT_EQ(GetNumActiveBakeElements(), 0);
    EXPECT_FALSE(AreBakeElementsAvailable());
    ip_->SelectNode(box);
    // FALSE adds to the selection instead of replacing it, which gives the two selected nodes this
    // part needs.
    ip_->SelectNode(other, FALSE);
    ASSERT_EQ(ip_->GetSelNodeCount(), 2);
    EXPECT_EQ(GetNumActiveBakeElements(), 0);
    EXPECT_FALSE(AreBakeElementsAvailable());
    EXPECT_EQ(GetBakeElement(0, 20, PathFor("b0.quon").c_str(), name, false, w, h), 0);
    EXPECT_EQ(FindRecord(20), nullptr);

    ip_->SelectNode(other);
    EXPECT_EQ(GetNumActiveBakeElements(), 0) << "a node without bake elements";
    EXPECT_FALSE(AreBakeElementsAvailable());

    ip_->SelectNode(box);
    // Only the enabled elements, b0 and b2, are counted here, whereas render elements are counted
    // whether enabled or not. The index still runs over all three, as index 2 below reaches b2, so
    // the count is not a bound for it.
    EXPECT_EQ(GetNumActiveBakeElements(), 2);
    EXPECT_TRUE(AreBakeElementsAvailable());
    EXPECT_EQ(GetBakeElement(0, 20, PathFor("b0.quon").c_str(), name, false, w, h), 1);
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    ImageRecord* r = FindRecord(20);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->live);
    EXPECT_EQ(r->elementType, kBakeElement);
    EXPECT_EQ(r->bitmap, b0->GetBitmap());
    w = h = -1;
    EXPECT_EQ(GetBakeElement(2, 22, PathFor("b2.quon").c_str(), name, false, w, h), 0);
    EXPECT_STREQ(name, "NoBitmap") << "the name is written before the bitmap is looked at";
    EXPECT_EQ(w, -1);
    EXPECT_EQ(FindRecord(22), nullptr);

    // The bake ends: the record freezes.
    std::vector<uint8_t> atClose = StorageBytes(b0->GetBitmap());
    CloseLiveBuffer(20);
    Fill(b0->GetBitmap(), 0.7f);
    EXPECT_EQ(StorageBytes(r->bitmap), atClose);
    EXPECT_TRUE(fs::exists(PathFor("b0.quon")));

    // Availability needs one element that is both enabled and has a bitmap. Now b1 has a bitmap
    // but is disabled, and b2 is enabled but has none.
    b0->SetBitmap(nullptr);
    EXPECT_FALSE(AreBakeElementsAvailable());
}

TEST_F(LiveBufferTest, InitBakeBufferTakesTheBitmapTheScriptHandsOver) {
    Bitmap* curBM = Mine(10, 7);
    std::vector<std::wstring> ran;
    bool handOver = false;
    SetScriptRunner([&](const std::wstring& text, bool quiet, FPValue*) {
        ran.push_back(text);
        EXPECT_FALSE(quiet);
        // Stands in for the Keldra2 interface's SetTempValue.
        if (text == L"Keldra2.SetTempValue ::curBM") SetKeptTempBitmap(handOver ? curBM : nullptr);
        return true;
    });
    int w = -1, h = -1;
    float a = -1;
    // The script runs but leaves no kept bitmap, so the call fails with no record made and the
    // sizes untouched.
    EXPECT_FALSE(InitBakeBuffer(30, PathFor("bake.quon").c_str(), w, h, a));
    EXPECT_EQ(FindRecord(30), nullptr);
    EXPECT_EQ(w, -1);

    handOver = true;
    EXPECT_TRUE(InitBakeBuffer(30, PathFor("bake.quon").c_str(), w, h, a));
    // One script per call: the first entry is from the failed attempt, the second from this one.
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1], L"Keldra2.SetTempValue ::curBM");
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 7);
    // The aspect is the render setting from SetUp; it does not follow from the 10 x 7 bitmap.
    EXPECT_FLOAT_EQ(a, 1.25f);
    ImageRecord* r = FindRecord(30);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->live);
    EXPECT_EQ(r->bitmap, curBM);
    EXPECT_EQ(r->elementType, kBakeElement);
    EXPECT_STREQ(r->elementName, "Main");
    CloseLiveBuffer(30);
    EXPECT_NE(r->bitmap, curBM);
    EXPECT_EQ(KeptTempBitmap(), curBM) << "the kept bitmap stays with the interface";
}
