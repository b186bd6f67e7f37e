// Records from the clipboard's bitmap, and the G-buffer channels of a render of
// the built-in renderer after its live record was closed.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "platform/app/builtin_renderer.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/gbuffer.h"
#include "platform/sdk/notify.h"
#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

// Drives the engine's clipboard import and its G-buffer channel extraction from outside, then
// reads the results back through the record store. Clipboard tests pack a DIB in global memory,
// put it on the clipboard, close the clipboard and let AddFromClipboard make a record and a cache
// file. The render test makes a live record, closes it and pulls channels out of the closed record
// into new records. The tests number their records upward from one base id and keep their files in
// one scratch directory, which the fixture clears afterwards.
constexpr int kId = 720;

class ImageImport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("keldra_import_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Ids 720 to 739 are deleted whether or not a test used them, so a test that numbers its
        // records past kId + 19 would leave some behind.
        for (int id = kId; id < kId + 20; ++id) KeldraDeleteImage(id);
        fs::remove_all(dir_);
    }
    std::string File(const std::string& n) const { return (dir_ / n).string(); }

    // Puts a packed DIB on the clipboard; false when the clipboard refuses it.
    static bool PutDib(int width, int height, int bits, const std::vector<uint32_t>& table,
                       const std::vector<uint8_t>& rows) {
        BITMAPINFOHEADER h;
        h.biWidth = width;
        h.biHeight = height;
        h.biBitCount = static_cast<WORD>(bits);
        h.biClrUsed = static_cast<DWORD>(table.size());
        // A packed DIB is one block with no gaps: header, four bytes per table entry, then rows.
        // The 8-bit case below takes 40 + 16 + 8 = 64 bytes.
        const size_t size = sizeof h + table.size() * 4 + rows.size();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
        auto* p = static_cast<uint8_t*>(GlobalLock(mem));
        std::memcpy(p, &h, sizeof h);
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!table.empty()) std::memcpy(p + sizeof h, table.data(), table.size() * 4);
        if (!rows.empty()) std::memcpy(p + sizeof h + table.size() * 4, rows.data(), rows.size());
        GlobalUnlock(mem);
        if (!OpenClipboard(nullptr)) return false;
        EmptyClipboard();
        const bool ok = SetClipboardData(CF_DIB, mem) != nullptr;
        // Once SetClipboardData succeeds the clipboard owns the block, so it is freed here only
        // after a refusal.
        if (!ok) GlobalFree(mem);
        CloseClipboard();
        return ok;
    }
    // The record's pixel as 8-bit R, G, B, A in one word (R highest).
    static uint32_t Rgba(int id, int x, int y) {
        const BMM_Color_fl c = ReadRawPixel(FindRecord(id), x, y);
        // Adding 0.5 rounds to the nearest byte, so a channel stored as 50 / 255 comes back as 50
        // even if the float falls slightly short.
        auto b = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
        return b(c.r) << 24 | b(c.g) << 16 | b(c.b) << 8 | b(c.a);
    }
    fs::path dir_;
};

}  // namespace

TEST_F(ImageImport, ClipboardBitmapsOfEachDepthBecomeOpaqueCopyRecords) {
    // B, G, R, reserved.
    const std::vector<uint32_t> table = {0x00000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
    // Rows are padded to four bytes: three 24-bit pixels take 9 bytes and are stored in 12. The
    // leftmost pixel sits in the highest bits, so 0x12 is entry 1 (red) and then entry 2 (green).
    // In the two-row case the second group, 3 and 2, is the top row: blue, then green.
    struct Case {
        const char* what;
        int width, height, bits;
        std::vector<uint32_t> table;
        std::vector<uint8_t> rows;  // bottom row first
        uint32_t topLeft, topRight;
    } cases[] = {
        {"24 bits, 3 wide", 3, 1, 24, {}, {1, 2, 3, 4, 5, 6, 200, 100, 50, 0, 0, 0}, 0x030201FF, 0x3264C8FF},
        {"4 bits 0x12", 2, 1, 4, table, {0x12, 0, 0, 0}, 0xFF0000FF, 0x00FF00FF},
        {"1 bit, 10 wide", 10, 1, 1, {table[0], table[3]}, {0x80, 0x40, 0, 0}, 0x0000FFFF, 0x0000FFFF},
        {"8 bits, two rows", 2, 2, 8, table, {1, 1, 0, 0, 3, 2, 0, 0}, 0x0000FFFF, 0x00FF00FF},
    };
    // Each case gets its own id, so the 1-bit record, kId + 2, can still be read after the loop.
    int id = kId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PutDib(c.width, c.height, c.bits, c.table, c.rows));
        int w = 0, h = 0;
        const std::string cache = File("clip_" + std::to_string(id) + ".quon");
        ASSERT_TRUE(AddFromClipboard(id, cache.c_str(), w, h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const ImageRecord* r = FindRecord(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->info.Type(), BMM_TRUE_32);
        EXPECT_STREQ(r->elementName, "Main");
        EXPECT_TRUE(fs::exists(cache));
        EXPECT_EQ(Rgba(id, 0, 0), c.topLeft);
        EXPECT_EQ(Rgba(id, c.width - 1, 0), c.topRight);
        ++id;
    }
    // The 1-bit row's ninth pixel is set too: every pixel of the last byte converts.
    EXPECT_EQ(Rgba(kId + 2, 9, 0), 0x0000FFFFu);
    // The second byte is 0x40: its top bit, pixel 8, is clear and gives entry 0, opaque black,
    // while the next bit is pixel 9.
    EXPECT_EQ(Rgba(kId + 2, 8, 0), 0x000000FFu);
}

TEST_F(ImageImport, ClipboardKeepsPalettisedBitmapsAndRefusesBadOnes) {
    ASSERT_TRUE(PutDib(3, 1, 4, {0x00112233, 0x00445566}, {0x01, 0x00, 0, 0}));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // A CF_DIB was put there, but Windows also offers it as CF_BITMAP. The handle stays the
    // clipboard's, so it is used before CloseClipboard and not deleted.
    HANDLE bm = GetClipboardData(CF_BITMAP);
    ASSERT_NE(bm, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 4);
    // Room for the header, a full 16-entry table and one padded row. The 0xEE fill tells bytes
    // that were cleared from bytes that were not touched.
    std::vector<uint8_t> dib(40 + 16 * 4 + 4, 0xEE);
    auto* bi = reinterpret_cast<BITMAPINFO*>(dib.data());
    bi->bmiHeader = BITMAPINFOHEADER{};
    bi->bmiHeader.biWidth = 3;
    bi->bmiHeader.biHeight = 1;
    bi->bmiHeader.biBitCount = 4;
    ASSERT_EQ(GetDIBits(nullptr, static_cast<HBITMAP>(bm), 0, 1, dib.data() + 40 + 64, bi, DIB_RGB_COLORS),
              1);
    EXPECT_EQ(dib[40 + 4], 0x66);  // entry 1, blue
    EXPECT_EQ(dib[40 + 8], 0);     // unused entries cleared
    EXPECT_EQ(dib[40 + 64], 0x01);
    EXPECT_EQ(dib[40 + 65], 0x00);
    bi->bmiHeader.biBitCount = 1;  // a table of two entries fits one bit too
    EXPECT_EQ(GetDIBits(nullptr, static_cast<HBITMAP>(bm), 0, 1, dib.data() + 40 + 64, bi, DIB_RGB_COLORS),
              1);
    // Indices 0, 1, 0 packed one bit each from the top give 0100 0000, or 0x40.
    EXPECT_EQ(dib[40 + 64], 0x40);
    CloseClipboard();

    // An index past its table and a compressed DIB never reach the clipboard.
    EXPECT_FALSE(PutDib(2, 1, 4, {0x00112233, 0x00445566}, {0x03, 0, 0, 0}));
    EXPECT_FALSE(PutDib(2, 1, 16, {}, {0, 0, 0, 0}));
}

TEST_F(ImageImport, NoBitmapOrABusyClipboardMakesNoRecord) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    // The -1 values show whether a failed import wrote to its outputs.
    int w = -1, h = -1;
    EXPECT_FALSE(AddFromClipboard(kId, File("none.quon").c_str(), w, h));
    EXPECT_EQ(w, -1);

    ASSERT_TRUE(PutDib(1, 1, 24, {}, {1, 2, 3, 0}));
    ASSERT_TRUE(OpenClipboard(nullptr));  // someone else has it open
    EXPECT_FALSE(AddFromClipboard(kId, File("busy.quon").c_str(), w, h));
    CloseClipboard();
    EXPECT_EQ(FindRecord(kId), nullptr);
    EXPECT_FALSE(fs::exists(File("busy.quon")));
    // The same bitmap imports under the same id once the clipboard is free, so the earlier failure
    // came from the open clipboard and left nothing in the way.
    EXPECT_TRUE(AddFromClipboard(kId, File("free.quon").c_str(), w, h));
}

TEST_F(ImageImport, AClosedRenderOfTheBuiltInRendererStillHasItsGBufferChannels) {
    MarkMainThread();
    hostapp::InstallBuiltInRenderer();
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(64);
    ip->SetRendHeight(36);
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    int w = 0, h = 0;
    float aspect = 0;
    InitLiveBuffer(kId, File("render_0.quon").c_str(), w, h, aspect);
    const uint32_t live = GetGBufferChannelIDs(kId);
    ASSERT_NE(live, 0u);
    CloseLiveBuffer(kId);
    const ImageRecord* r = FindRecord(kId);
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(r->live);
    // The closed record holds a bitmap of its own, not the host's last image, so a later render
    // cannot change it through a shared pointer.
    EXPECT_NE(r->bitmap, ip->GetLastRenderedImage());
    EXPECT_EQ(GetGBufferChannelIDs(kId), live);

    // The host's next render does not change what the closed record holds.
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    int newID = kId + 1;
    // Bit p of the mask stands for channel p. Absent channels are skipped without using up an id.
    for (int p = 0; p < NUMGBCHAN; ++p) {
        if (!(live & (1u << p))) continue;
        const std::string file = File("render_" + std::to_string(100 + p) + ".quon");
        ASSERT_EQ(GetGBufferChannel(kId, 1u << p, newID, file.c_str()), 1) << p;
        const ImageRecord* ch = FindRecord(newID);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->elementType, kGBufferChannel);
        EXPECT_EQ(ch->info.Width(), 64);
        EXPECT_TRUE(fs::exists(file));
        ++newID;
    }
    // Unloaded, the main record has no G-buffer any more (its file keeps pixels only).
    KeldraUnloadImage(kId);
    EXPECT_EQ(GetGBufferChannelIDs(kId), 0u);
    // The expression keeps the lowest set bit, for example 0110 & 1010 = 0010, so the request
    // names one channel that existed before the unload.
    EXPECT_EQ(GetGBufferChannel(kId, live & (~live + 1), newID, File("late.quon").c_str()), -1);
}
