// The viewport grab in the host's own windows: the panel's size search, what
// the grab puts back, and the captured record.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/script_runner.h"
#include "engine/store/image_record.h"
#include "platform/app/app_windows.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

// Every test captures under this one record id, so FindRecord tells whether a capture made a
// record. A test that captures more than once deletes it between rounds.
constexpr int kId = 930;
// A maximised viewport whose drawing area is 1280 x 720 in a 1283 x 723 panel:
// for a 320 x 200 output the panel's ratio lands on the exact size at once.
constexpr int kPanelW = 1283, kPanelH = 723, kOutW = 320, kOutH = 200;

// Points at the running fixture's widths_, because NoteSize is a plain function without access to
// the fixture. It is null outside a test, and sizes that arrive then are not noted.
std::vector<int>* g_widths = nullptr;

// Subclass procedure of the viewport panel. It appends the client width at each WM_SIZE, so the
// list holds the widths in the order the panel took them, and a resize to the same size leaves no
// entry. Each message is passed on, since the panel must still handle it.
LRESULT NoteSize(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (msg == WM_SIZE && g_widths) {
        RECT rc;
        GetClientRect(h, &rc);
        g_widths->push_back(rc.right);
    }
    return DefSubclassProc(h, msg, w, l);
}

// Each test gets fresh application windows with one maximised viewport of known size. GrabViewport
// runs its script through the runner set here, which first notes the state the grab has set up and
// then plays the outcome in script_; for Captures it calls GetViewportImage itself.
class ViewportGrab : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("keldra_viewport_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ip_ = GetCOREInterface();
        ip_->ResetToDefaults();
        ip_->SetRendWidth(kOutW);
        ip_->SetRendHeight(kOutH);
        windows_ = std::make_unique<hostapp::AppWindows>(false);
        main_ = windows_->Main();
        main_->MaximizeViewport(main_->ActiveViewport());
        // The window is taller than the panel by kBandHeight, which leaves the panel exactly
        // kPanelW x kPanelH.
        main_->resize(kPanelW, kPanelH + hostapp::HostMainWindow::kBandHeight);
        main_->show();
        QApplication::processEvents();
        RetakeLoadTimeValuesForTests();
        SetLoggingMode(1);  // the grab's log lines go to the Listener, shown when a test fails
        the_listener->Clear();
        g_widths = &widths_;
        // Installed only after the events of the first layout have run, so that widths_ starts
        // empty and holds just what the test causes.
        SetWindowSubclass(Panel(), NoteSize, 1, 0);
        // The runner captures the fixture, so TearDown has to take it out again before the fixture
        // is gone.
        SetScriptRunner([this](const std::wstring& text, bool, FPValue*) {
            scripts_.push_back(text);
            // What the grab changed while the script runs.
            during_.selected = ip_->GetSelNodeCount();
            during_.grid = View().getGridVisibility() != 0;
            // The picture is kept now, at the output size, because the grab gives the panel its
            // old size back once the script has ended.
            during_.picture = Gw()->Picture();
            if (script_ == Script::Fails) return false;
            if (script_ == Script::Captures) GetViewportImage(kId, File().c_str(), true, width_, height_);
            return true;
        });
    }
    // The log is printed first. g_widths is cleared before the windows go, so a size message sent
    // while they close cannot add to the list, and the record is deleted so that the next test
    // starts without one.
    void TearDown() override {
        if (HasFailure()) std::wcerr << the_listener->Text() << L"\n";
        SetLoggingMode(0);
        SetScriptRunner(nullptr);
        g_widths = nullptr;
        KeldraDeleteImage(kId);
        windows_.reset();
        RetakeLoadTimeValuesForTests();
        ip_->ResetToDefaults();
        fs::remove_all(dir_);
    }
    HWND Panel() const { return main_->Panel()->Handle(); }
    hostapp::GraphicsWindow* Gw() const { return main_->Viewport(main_->ActiveViewport())->Graphics(); }
    ViewExp& View() const { return ip_->GetActiveViewExp(); }
    std::string File() const { return (dir_ / "grab.quon").string(); }
    SIZE PanelSize() const {
        RECT rc;
        GetClientRect(Panel(), &rc);
        return {rc.right, rc.bottom};
    }

    // The three ways a script can end: true with a record made, true without one, and false. The
    // grab has to tell the first two apart by the record.
    enum class Script { Captures, MakesNothing, Fails } script_ = Script::Captures;
    // The starting values are ones the tests refuse (-1 selected, grid on), so a runner that was
    // never called cannot pass for a correct grab.
    struct During {
        int selected = -1;
        bool grid = true;
        QImage picture;
    } during_;
    fs::path dir_;
    Interface* ip_ = nullptr;
    std::unique_ptr<hostapp::AppWindows> windows_;
    hostapp::HostMainWindow* main_ = nullptr;
    std::vector<int> widths_;
    std::vector<std::wstring> scripts_;
    int width_ = 0, height_ = 0;
};

}  // namespace

TEST_F(ViewportGrab, AnExactFirstResizeSkipsTheSearchAndTheRecordIsTheViewportsPicture) {
    // The panel's border takes 3 pixels each way: 1283 x 723 leaves 1280 x 720. The same border
    // makes 323 the panel width for an output 320 wide.
    ASSERT_EQ(Gw()->getWinSizeX(), kPanelW - 3);
    ASSERT_EQ(Gw()->getWinSizeY(), kPanelH - 3);
    EXPECT_EQ(GrabViewport(), 1);
    ASSERT_EQ(scripts_, std::vector<std::wstring>{L"Keldra2Rol.history.AddViewportGrab maxFileName"});
    // There and back: the search never resized the panel.
    EXPECT_EQ(widths_, (std::vector<int>{kOutW + 3, kPanelW}));
    EXPECT_EQ(width_, kOutW);
    EXPECT_EQ(height_, kOutH);
    const ImageRecord* r = FindRecord(kId);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->info.Type(), BMM_TRUE_64);
    EXPECT_NE(r->info.Flags() & MAP_HAS_ALPHA, 0u);
    EXPECT_TRUE(fs::exists(File()));
    // The drawing area as it was drawn for the capture, without its grid.
    ASSERT_EQ(during_.picture.size(), QSize(kOutW, kOutH));
    EXPECT_FALSE(during_.grid);
    // Mismatches are counted and checked once, so a wrong picture gives one failure and not up to
    // 64000 of them.
    int differing = 0;
    for (int y = 0; y < kOutH; ++y)
        for (int x = 0; x < kOutW; ++x) {
            const QRgb want = during_.picture.pixel(x, y);
            const BMM_Color_fl got = ReadRawPixel(r, x, y);
            // The record holds floats, so each channel is scaled back to 0..255 and rounded;
            // truncation could turn a product just under 128 into 127.
            differing += std::lround(got.r * 255) != qRed(want) || std::lround(got.g * 255) != qGreen(want) ||
                         std::lround(got.b * 255) != qBlue(want) || std::lround(got.a * 255) != qAlpha(want);
        }
    EXPECT_EQ(differing, 0);
    // Not a flat grey: the viewport shows the scene.
    EXPECT_NE(during_.picture.pixel(kOutW / 2, 10), during_.picture.pixel(kOutW / 2, kOutH - 10));
    EXPECT_EQ(PanelSize().cx, kPanelW);
    EXPECT_EQ(PanelSize().cy, kPanelH);
}

TEST_F(ViewportGrab, AViewportTwoPixelsNarrowerThanExpectedIsFoundAtOffsetPlusTwo) {
    // The drawing area now loses 2 more pixels of width than the 3 of the border, so the first
    // guess misses and the offsets are tried. Only 325 fits: 325 - 3 - 2 = 320.
    main_->Viewport(main_->ActiveViewport())->SetGraphicsShortfall(2);
    EXPECT_EQ(GrabViewport(), 1);
    // 323 gives 318; then 0, -1, +1, -2, +2 (the first offset changes nothing).
    EXPECT_EQ(widths_, (std::vector<int>{323, 322, 324, 321, 325, kPanelW}));
    EXPECT_EQ(width_, kOutW);
    EXPECT_EQ(height_, kOutH);
}

TEST_F(ViewportGrab, EverythingIsPutBackAndOnlyAMadeRecordCountsAsSuccess) {
    INode* a = ip_->CreateNode(L"A");
    INode* b = ip_->CreateNode(L"B");
    // Both failing outcomes and the successful one must restore the same state; only the return
    // value differs.
    for (Script script : {Script::Fails, Script::MakesNothing, Script::Captures}) {
        SCOPED_TRACE(static_cast<int>(script));
        script_ = script;
        // B is selected first and A is added to it (FALSE keeps the selection), which gives the
        // order B, A. That differs from the order of creation, so the check below also shows that
        // the grab restores the order of selection.
        ip_->SelectNode(b);
        ip_->SelectNode(a, FALSE);
        View().setGridVisibility(TRUE);
        View().setSafeFrameVisibility(FALSE);
        EXPECT_EQ(GrabViewport(), script == Script::Captures ? 1 : -1);
        EXPECT_EQ(during_.selected, 0);
        EXPECT_FALSE(during_.grid);
        INodeTab sel;
        ip_->GetSelNodeTab(sel);
        EXPECT_EQ(sel, (INodeTab{b, a}));
        EXPECT_TRUE(View().getGridVisibility());
        EXPECT_FALSE(View().getSafeFrameVisibility());
        EXPECT_EQ(PanelSize().cx, kPanelW);
        EXPECT_EQ(PanelSize().cy, kPanelH);
        EXPECT_EQ(Gw()->getWinSizeX(), kPanelW - 3);
        // Painting of the panel must be on again however the grab ended, or the viewport would
        // stay frozen.
        EXPECT_TRUE(main_->Panel()->updatesEnabled());
        // A record left from one round would make the next look like a successful capture.
        KeldraDeleteImage(kId);
    }
}

TEST_F(ViewportGrab, WithoutAPanelOrWithACollapsedViewportNothingIsGrabbed) {
    main_->Panel()->resize(2, 2);  // the drawing area is 0 x 0
    QApplication::processEvents();
    ASSERT_EQ(Gw()->getWinSizeX(), 0);
    // Drops the width noted for the resize above, so that an entry found later could only come
    // from the grab.
    widths_.clear();
    View().setGridVisibility(TRUE);
    EXPECT_EQ(GrabViewport(), -1);
    EXPECT_TRUE(scripts_.empty());
    EXPECT_TRUE(widths_.empty());
    EXPECT_TRUE(View().getGridVisibility());

    // Now there is no panel and no view at all, and the grab must stop before it runs a script.
    ip_->SetViewportWindows(nullptr, {}, nullptr);
    EXPECT_EQ(GrabViewport(), -1);
    EXPECT_TRUE(scripts_.empty());
    // 7 is a value no capture gives, so a width of 0 afterwards shows that the failed call wrote
    // it.
    width_ = height_ = 7;
    GetViewportImage(kId, File().c_str(), true, width_, height_);
    EXPECT_EQ(width_, 0);
    EXPECT_EQ(FindRecord(kId), nullptr);
}

TEST_F(ViewportGrab, TheRecordCarriesTheHasAlphaFlagOnlyWhenAsked) {
    for (bool alpha : {false, true}) {
        GetViewportImage(kId, File().c_str(), alpha, width_, height_);
        // Called without GrabViewport, the capture takes the drawing area at its present size,
        // 1280 wide, and not at the output size.
        ASSERT_EQ(width_, kPanelW - 3);
        const ImageRecord* r = FindRecord(kId);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((r->info.Flags() & MAP_HAS_ALPHA) != 0, alpha);
        KeldraDeleteImage(kId);
    }
}

TEST_F(ViewportGrab, TheDibIsWrittenOnlyIntoABufferThatHoldsIt) {
    int size = 0;
    ASSERT_TRUE(Gw()->getDIB(nullptr, &size));
    // A 40-byte header and 4 bytes a pixel: 40 + 1280 * 720 * 4 = 3686440. A null buffer asks only
    // for this size.
    EXPECT_EQ(size, 40 + (kPanelW - 3) * (kPanelH - 3) * 4);
    std::vector<BYTE> buffer(static_cast<size_t>(size) + 8, 0xAB);
    // One byte too few must be refused before anything is written, so the first byte still holds
    // its fill of 0xAB.
    int small = size - 1;
    EXPECT_FALSE(Gw()->getDIB(reinterpret_cast<BITMAPINFO*>(buffer.data()), &small));
    EXPECT_EQ(buffer[0], 0xAB);

    // A window that grew between the two questions: the capture is refused.
    struct Growing : ::GraphicsWindow {
        int getWinSizeX() override { return 4; }
        int getWinSizeY() override { return 4; }
        // The size question is answered with 40 + 64 = 104 bytes, but the call that passes a
        // buffer fails.
        BOOL getDIB(BITMAPINFO* bmi, int* size) override {
            if (!bmi) *size = 40 + 4 * 4 * 4;
            return bmi == nullptr;  // now bigger than the buffer
        }
    } growing;
    // All four views are the same object, so it is the one asked whichever view is active.
    std::vector<::GraphicsWindow*> views(4, &growing);
    ip_->SetViewportWindows(Panel(), views, nullptr);
    GetViewportImage(kId, File().c_str(), true, width_, height_);
    EXPECT_EQ(width_, 0);
    EXPECT_EQ(FindRecord(kId), nullptr);
}
