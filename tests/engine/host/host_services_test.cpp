/*
 * Exercises the services the engine offers on top of the host: quick and region renders, render
 * settings queries, script values, host folders and the frame window. The tests set values on the
 * simulated host interface, call an exported function, then read the interface's log and counters
 * to see what it did and whether it put the settings back. That interface is shared by the whole
 * process, so the fixture resets it around each test. Functions that fill a caller's buffer are
 * checked for what they write and for what they leave alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/exports.h"
#include "engine/host/script_runner.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"

using namespace Keldra2;

namespace {

struct ServicesTest : ::testing::Test {
    void SetUp() override { GetCOREInterface()->ResetToDefaults(); }
    void TearDown() override {
        GetCOREInterface()->ResetToDefaults();
        // Some tests install runners that capture their locals by reference, so the runner must
        // not survive the test.
        SetScriptRunner(nullptr);
    }
    Interface* ip = GetCOREInterface();
};

}  // namespace

TEST_F(ServicesTest, QuickRenderScalesTheOutputAndPutsItBack) {
    struct Case {
        int w, h;
        float pct;
        int rw, rh;
    };
    // The scaled size drops its fraction: 1001 * 0.1 is 100.1 and renders at 100, 501 * 0.1 is
    // 50.1 and renders at 50.
    const Case cases[] = {
        {1280, 720, 0.5f, 640, 360},
        {1001, 501, 0.1f, 100, 50},
        {1280, 720, 1.0f, 1280, 720},
        {640, 480, 0.75f, 480, 360},
    };
    for (const Case& c : cases) {
        // The log grows with each render, and the checks below expect a single entry at index 0.
        ip->ClearRenderLog();
        ip->SetRendWidth(c.w);
        ip->SetRendHeight(c.h);
        InvokeQuickRender(c.pct);
        ASSERT_EQ(ip->RenderLog().size(), 1u);
        EXPECT_EQ(ip->RenderLog()[0].width, c.rw);
        EXPECT_EQ(ip->RenderLog()[0].height, c.rh);
        // The scaled size is meant for the render alone; the user's output size has to be back
        // once the call returns.
        EXPECT_EQ(ip->GetRendWidth(), c.w);
        EXPECT_EQ(ip->GetRendHeight(), c.h);
        ASSERT_NE(ip->GetLastRenderedImage(), nullptr);
        EXPECT_EQ(ip->GetLastRenderedImage()->Width(), c.rw);
    }
}

TEST_F(ServicesTest, RenderSettingsDialogIsClosedOnlyWhenItMustBe) {
    ip->OpenRenderDialog();
    // A full-size quick render has no output size to change, so an open dialog can stay open. At
    // half size it is closed once and opened again.
    InvokeQuickRender(1.0f);
    EXPECT_EQ(ip->RenderDialogCloseCount(), 0);
    InvokeQuickRender(0.5f);
    EXPECT_EQ(ip->RenderDialogCloseCount(), 1);
    EXPECT_TRUE(ip->RendDialogOpen());
    // A region render closes the dialog even at full size, since it also changes the render type
    // and the save and network flags.
    InvokeDragRender(1.0f);
    EXPECT_EQ(ip->RenderDialogCloseCount(), 2);
    EXPECT_TRUE(ip->RendDialogOpen());

    ip->CloseRenderDialog();
    // The count is compared along with the open state, because a dialog opened and closed again
    // would leave the same state behind.
    int opens = ip->RenderDialogOpenCount();
    InvokeDragRender(0.5f);
    InvokeQuickRender(0.5f);
    EXPECT_FALSE(ip->RendDialogOpen());
    EXPECT_EQ(ip->RenderDialogOpenCount(), opens);
}

TEST_F(ServicesTest, DragRenderRendersARegionWithoutSavingAndRestoresTheFlags) {
    ip->SetRendWidth(1280);
    ip->SetRendHeight(720);
    ip->SetRendSaveFile(TRUE);
    ip->SetRendUseNet(TRUE);
    InvokeDragRender(0.25f);
    ASSERT_EQ(ip->RenderLog().size(), 1u);
    // The log entry holds the settings in force during the render: 1280 * 0.25 = 320 by 720 * 0.25
    // = 180, with saving and network rendering off although both are on before and after the call.
    const auto& r = ip->RenderLog()[0];
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 180);
    EXPECT_EQ(r.rendType, RENDTYPE_REGION);
    EXPECT_FALSE(r.saveFile);
    EXPECT_FALSE(r.useNet);
    // The render type is the one setting here that is not put back: it stays REGION after the
    // call.
    EXPECT_EQ(ip->GetRenderType(), RENDTYPE_REGION);
    EXPECT_TRUE(ip->GetRendSaveFile());
    EXPECT_TRUE(ip->GetRendUseNet());
    EXPECT_EQ(ip->GetRendWidth(), 1280);
}

TEST_F(ServicesTest, AFailingRenderStillPutsEverythingBack) {
    ip->SetRendWidth(1280);
    ip->SetRendHeight(720);
    ip->SetRendSaveFile(TRUE);
    ip->OpenRenderDialog();
    // The failure stays set for both renders below. Size, flags and dialog must be restored on the
    // error path too, and the error must not leave the calls.
    ip->SetRenderFailure(L"renderer crashed");
    InvokeQuickRender(0.5f);
    EXPECT_EQ(ip->GetRendWidth(), 1280);
    EXPECT_EQ(ip->GetRendHeight(), 720);
    EXPECT_TRUE(ip->RendDialogOpen());
    InvokeDragRender(0.5f);
    EXPECT_EQ(ip->GetRendWidth(), 1280);
    EXPECT_TRUE(ip->GetRendSaveFile());
    EXPECT_FALSE(ip->GetRendUseNet());
    EXPECT_TRUE(ip->RendDialogOpen());
    // A failing render is logged as well, so two entries prove that both calls really reached the
    // renderer.
    EXPECT_EQ(ip->RenderLog().size(), 2u);
}

TEST_F(ServicesTest, FileBaseFrameGammaAndSlaveState) {
    ip->SetRendFileNumberBase(7);
    // The file number base of 7 applies to the segment and range time types; single and pickup
    // renders give fixed values whatever the base is.
    const std::pair<int, int> bases[] = {
        {REND_TIMESINGLE, -12345}, {REND_TIMESEGMENT, 7}, {REND_TIMERANGE, 7}, {REND_TIMEPICKUP, 0}};
    for (auto [type, base] : bases) {
        ip->SetRendTimeType(type);
        EXPECT_EQ(GetRendFileBase(), base) << type;
    }
    // 4800 ticks at 160 per frame is frame 30. -100 ticks is a fraction of a frame before zero and
    // truncates to 0, not to -1.
    ip->SetTime(4800);
    EXPECT_EQ(GetCurrentFrame(), 30);
    ip->SetTime(-100);
    EXPECT_EQ(GetCurrentFrame(), 0);

    ip->GetColorCorrectionMgr()->SetColorCorrectionMode(IColorCorrectionMgr::kGAMMA);
    ip->GetColorCorrectionMgr()->SetGamma(2.4f);
    EXPECT_FLOAT_EQ(GetCurrentGamma(), 2.4f);
    // The gamma of 2.4 is still stored, but it counts only in gamma mode; under a LUT the result
    // is 1.
    ip->GetColorCorrectionMgr()->SetColorCorrectionMode(IColorCorrectionMgr::kLUT);
    EXPECT_FLOAT_EQ(GetCurrentGamma(), 1.0f);

    EXPECT_FALSE(IsRenderSlave());
    ip->SetNetServer(TRUE);
    EXPECT_TRUE(IsRenderSlave());

    int w = 0, h = 0;
    ip->SetRendWidth(1001);
    ip->SetRendHeight(501);
    GetRenderOutputSize(&w, &h);
    EXPECT_EQ(w, 1001);
    EXPECT_EQ(h, 501);
}

// A cut path names another file (the automatic save would write there): a
// name that does not fit comes back empty, and the log says so.
TEST_F(ServicesTest, OutputNameThatDoesNotFitIsEmptyAndCustomGammaOnlyWhenFlagged) {
    SetLoggingMode(1);
    the_listener->Clear();
    ip->GetRendFileBI().SetName(L"/out/abcdefghij.exr");  // 19 bytes
    ip->GetRendFileBI().SetCustomGamma(1.8f);
    char buf[32];
    // The 'Z' fill shows how much was written: after a name that does not fit, byte 0 is the
    // terminator and byte 1 is still 'Z'.
    std::memset(buf, 'Z', sizeof buf);
    float gamma = -1.0f;
    GetOutputFilename(buf, 10, &gamma);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[1], 'Z');
    // The custom gamma flag is not set yet, so the caller's value stays as it was although the
    // bitmap info holds 1.8.
    EXPECT_EQ(gamma, -1.0f);
    EXPECT_NE(the_listener->Text().find(L"GetOutputFilename"), std::wstring::npos);
    GetOutputFilename(buf, 19, &gamma);  // one byte short for the terminator
    EXPECT_STREQ(buf, "");
    ip->GetRendFileBI().SetFlags(BMM_CUSTOM_GAMMA);
    // 20 bytes is the exact fit: 19 for the name and one for the terminator.
    GetOutputFilename(buf, 20, &gamma);
    EXPECT_STREQ(buf, "/out/abcdefghij.exr");
    EXPECT_FLOAT_EQ(gamma, 1.8f);

    ip->GetRendFileBI().SetName(L"ab\u00e9");  // 4 bytes in UTF-8
    // The size is counted in UTF-8 bytes, not characters: three characters take 4 bytes, so 5 are
    // needed with the terminator. A null gamma pointer is accepted.
    GetOutputFilename(buf, 4, nullptr);
    EXPECT_STREQ(buf, "");
    GetOutputFilename(buf, 5, nullptr);
    EXPECT_STREQ(buf, "ab\xC3\xA9");
    SetLoggingMode(0);
}

TEST_F(ServicesTest, MaxScriptValueIsQuietAndCut) {
    bool lastQuiet = false;
    SetScriptRunner([&](const std::wstring& text, bool quiet, FPValue* result) {
        lastQuiet = quiet;
        if (text == L"long")
            *result = FPValue(std::wstring(2000, L'x'));
        else if (text == L"number")
            *result = FPValue(5);
        else
            return false;
        return true;
    });
    // The string is larger than the size passed on, so a write beyond the limit would show at
    // index 1024 rather than corrupt memory.
    std::string buf(1100, 'Z');
    GetMaxScriptValue("long", buf.data(), 1024);
    EXPECT_TRUE(lastQuiet);
    EXPECT_EQ(std::strlen(buf.data()), 1023u);
    EXPECT_EQ(buf[1024], 'Z');
    GetMaxScriptValue("broken", buf.data(), 1024);
    EXPECT_STREQ(buf.data(), "");
    // The script succeeds here but yields an integer; a value that is not a string gives an empty
    // buffer, just as a failed script does.
    GetMaxScriptValue("number", buf.data(), 1024);
    EXPECT_STREQ(buf.data(), "");

    std::wstring ran;
    SetScriptRunner([&](const std::wstring& text, bool quiet, FPValue*) {
        ran = text;
        lastQuiet = quiet;
        return true;
    });
    // The command arrives as UTF-8 and reaches the runner as wide text. Unlike a value query, it
    // is run with quiet off.
    ExecuteMaxScript("print \"caf\xC3\xA9\"");
    EXPECT_EQ(ran, L"print \"caf\u00e9\"");
    EXPECT_FALSE(lastQuiet);
}

TEST_F(ServicesTest, FoldersAreTheHostsAndEmptyWhenTheyDoNotFit) {
    namespace fs = std::filesystem;
    IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
    // The host home is changed for this test and put back by hand at its end, so later tests find
    // the original path.
    std::wstring saved = paths->HostHome();
    fs::path home = fs::temp_directory_path() / ("host_services_" + std::to_string(::getpid()));
    paths->SetHostHome(home.wstring());
    char buf[1024];
    GetPlugCfgDirPath(buf);
    EXPECT_EQ(std::string(buf), (home / "plugcfg").string());
    GetTempDirPath(buf);
    EXPECT_EQ(std::string(buf), (home / "temp").string());
    GetStartupScriptDirPath(buf);
    EXPECT_EQ(std::string(buf), (home / "scripts/startup").string());
    // The test does not create this folder; asking for its path is what made it.
    EXPECT_TRUE(fs::is_directory(home / "plugcfg"));

    // A folder that does not fit the 1024-byte buffer comes back empty, never cut.
    SetLoggingMode(1);
    the_listener->Clear();
    fs::path deep = home;
    while (deep.string().size() < 1100) deep /= std::string(200, 'd');
    paths->SetHostHome(deep.wstring());
    // The getters take no buffer size, so the 1024-byte limit is a contract with the caller. The
    // 1100-byte buffer leaves room to see that just the terminator was written.
    for (auto* get : {&GetTempDirPath, &GetPlugCfgDirPath, &GetStartupScriptDirPath}) {
        std::string big(1100, 'Z');
        get(big.data());
        EXPECT_STREQ(big.data(), "");
        EXPECT_EQ(big[1], 'Z');
    }
    EXPECT_NE(the_listener->Text().find(L"GetStartupScriptDirPath"), std::wstring::npos);
    SetLoggingMode(0);
    paths->SetHostHome(saved);
    fs::remove_all(home);
}

TEST_F(ServicesTest, ShowQuonShowsTheLastRenderOnly) {
    // Nothing has been rendered since the reset, so there is no image to show and the display
    // count must stay at 0.
    ShowQuon();
    EXPECT_EQ(ip->FrameWindowDisplayCount(), 0);
    InvokeQuickRender(1.0f);
    ShowQuon();
    EXPECT_EQ(ip->FrameWindowDisplayCount(), 1);
    EXPECT_EQ(ip->FrameWindowBitmap(), ip->GetLastRenderedImage());
}
