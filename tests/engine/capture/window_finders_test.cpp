// The progress-window and frame-window searches over the host's window registry.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/notification_handler.h"
#include "engine/host/script_runner.h"
#include "engine/host/window_finders.h"
#include "platform/app/windows/progress_bar.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"
#include "platform/sdk/notify.h"
#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

using namespace Keldra2;

namespace {

// Windows made for one test and destroyed after it.
struct Windows {
    // Top-level windows only, in order of creation. Children are left out because destroying a
    // parent destroys them too.
    std::vector<HWND> made;
    HWND Make(const wchar_t* cls, HWND parent, bool child, bool visible = true) {
        DWORD style = (child ? WS_CHILD : WS_POPUP) | (visible ? WS_VISIBLE : 0);
        HWND h = CreateWindowExW(0, cls, L"", style, 0, 0, 50, 20, parent, nullptr, nullptr, nullptr);
        if (h && !child) made.push_back(h);
        if (h && visible) ShowWindow(h, SW_SHOW);
        return h;
    }
    // The host's own progress bar (it answers PBM_GETPOS).
    HWND Bar(HWND parent) {
        auto* bar = new hostapp::ProgressBar(hostwin::WidgetOf(parent));
        bar->show();
        return bar->Handle();
    }
    // A dialog owned by `owner` with these direct children.
    HWND Dialog(HWND owner, int bars, int buttons, int rollups, bool visible = true) {
        HWND d = Make(L"#32770", owner, false, visible);
        for (int i = 0; i < bars; ++i) Bar(d);
        for (int i = 0; i < buttons; ++i) Make(L"Button", d, true);
        for (int i = 0; i < rollups; ++i) Make(L"RollupWindow", d, true);
        return d;
    }
    ~Windows() {
        // Owners are made before the dialogs they own, and destroying an owner also destroys its
        // owned windows. Going backwards avoids calling DestroyWindow on handles that are already
        // gone.
        for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyWindow(*it);
    }
};

struct Finders : ::testing::Test {
    void SetUp() override {
        // The searches are static and keep handles between calls, so plugin state is reset on both
        // sides of a test. The member w is destroyed after TearDown, so its windows still exist
        // during the second reset.
        ResetPluginStateForTests();
        main = w.Make(L"HostMainWindow", nullptr, false);
    }
    void TearDown() override { ResetPluginStateForTests(); }
    Windows w;
    HWND main = nullptr;
};

}  // namespace

TEST_F(Finders, StandardProgressWindowByItsChildren) {
    // A match needs exactly two bars, one rollup and one to three buttons, in a visible dialog
    // owned by the main window. Each row that expects false breaks just one of these conditions.
    struct Case {
        int bars, buttons, rollups;
        bool ownedByMain, visible;
        bool found;
    };
    const Case cases[] = {
        {2, 2, 1, true, true, true},   {2, 1, 1, true, true, true},   {2, 3, 1, true, true, true},
        {2, 4, 1, true, true, false},  {2, 0, 1, true, true, false},  {1, 2, 1, true, true, false},
        {3, 2, 1, true, true, false},  {2, 2, 0, true, true, false},  {2, 2, 2, true, true, false},
        {2, 2, 1, false, true, false}, {2, 2, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bars) + " bars, " + std::to_string(c.buttons) + " buttons, " +
                     std::to_string(c.rollups) + " rollups");
        // Declared inside the loop so that a case's dialog is gone before the next search, which
        // could otherwise find an earlier match.
        Windows local;
        // It has the same class as the main window, so the case with the wrong owner can fail only
        // on the handle.
        HWND other = local.Make(L"HostMainWindow", nullptr, false);
        local.Dialog(c.ownedByMain ? main : other, c.bars, c.buttons, c.rollups, c.visible);
        EXPECT_EQ(ProgressWindowFinder::FindStandard(main), c.found);
    }
}

TEST_F(Finders, OnlyDirectChildrenCountAndTheBarsStayAsFound) {
    // Two bars, but one of them inside the rollup: not the progress window.
    HWND d = w.Dialog(main, 1, 2, 0);
    HWND rollup = w.Make(L"RollupWindow", d, true);
    // Counting descendants would give two bars, two buttons and one rollup, which is a match.
    // Counting direct children gives one bar.
    HWND nested = w.Bar(rollup);
    EXPECT_FALSE(ProgressWindowFinder::FindStandard(main));
    // The failed search keeps the candidate's first bar.
    HWND first = ProgressWindowFinder::StandardBar();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, nested);
    SendMessageW(first, PBM_SETPOS, 42, 0);
    // Progress is read from the kept bar even though the search that stored it returned false.
    EXPECT_EQ(GetRenderProgress(), 42u);
    EXPECT_EQ(ProgressWindowFinder::GetProgBarPos(), 42u);
}

TEST_F(Finders, BatchWindowIsAnyVisibleDialogWithThreeBars) {
    Windows local;
    // This owner is not the fixture's main window: unlike the standard search, the batch search
    // does not depend on who owns the dialog.
    HWND stranger = local.Make(L"SomeApp", nullptr, false);
    EXPECT_FALSE(ProgressWindowFinder::FindBatch());
    local.Dialog(stranger, 2, 1, 0);
    local.Dialog(nullptr, 3, 0, 0, false);  // not visible
    EXPECT_FALSE(ProgressWindowFinder::FindBatch());
    HWND batch = local.Dialog(stranger, 3, 1, 0);
    EXPECT_TRUE(ProgressWindowFinder::FindBatch());
    ASSERT_NE(ProgressWindowFinder::BatchFrameBar(), nullptr);
    EXPECT_EQ(GetParent(ProgressWindowFinder::BatchFrameBar()), batch);
    // The two bars get different positions, so reading the overall bar in place of the frame bar
    // would show as 50 instead of 7.
    SendMessageW(ProgressWindowFinder::BatchOverallBar(), PBM_SETPOS, 50, 0);
    SendMessageW(ProgressWindowFinder::BatchFrameBar(), PBM_SETPOS, 7, 0);
    // The render progress follows the frame bar only while a batch render runs.
    SetRTTCapture(false);  // makes the handler
    TheNotificationHandler()->batchRenderActive = 1;
    EXPECT_EQ(GetRenderProgress(), 7u);
    TheNotificationHandler()->batchRenderActive = 0;
    // This is -1 as an unsigned value, returned here because the batch flag is off and no standard
    // progress window was found.
    EXPECT_EQ(GetRenderProgress(), 0xFFFFFFFFu);
}

TEST_F(Finders, FrameWindowIsHandedOverOnceUntilGivenBack) {
    GetCOREInterface()->SetMAXHWnd(main);
    std::vector<std::wstring> commands;
    // The runner holds a reference to the local command list, so it is removed again before the
    // test returns.
    SetScriptRunner([&](const std::wstring& text, bool, FPValue*) {
        commands.push_back(text);
        return true;
    });
    SetRTTCapture(false);
    // Sends one notification and returns the handle from the single script command it causes, as
    // 16 hexadecimal digits. A null handle therefore reads as sixteen zeros.
    auto handedOver = [&] {
        commands.clear();
        BroadcastNotification(NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE);
        EXPECT_EQ(commands.size(), 1u);
        std::wstring c = commands.empty() ? L"" : commands[0];
        const std::wstring head = L"Keldra2Rol.root.ImageViewerVisible (dotnetObject \"System.IntPtr\" 0x";
        EXPECT_EQ(c.compare(0, head.size(), head), 0) << std::string(c.begin(), c.end());
        return c.substr(head.size(), 16);
    };
    // A dialog whose first child is not the image window is not it; nor is one owned elsewhere.
    HWND notIt = w.Make(L"#32770", main, false);
    w.Make(L"Button", notIt, true);
    w.Make(L"BitmapWindow", notIt, true);
    // Its child is the right one and only the owner is missing, so this dialog tests the owner
    // check by itself.
    HWND elsewhere = w.Make(L"#32770", nullptr, false);
    w.Make(L"BitmapWindow", elsewhere, true);
    // With no match the command is still sent, carrying a null handle.
    EXPECT_EQ(handedOver(), std::wstring(16, L'0'));

    HWND frame = w.Make(L"#32770", main, false, false);  // found hidden too
    w.Make(L"BitmapWindow", frame, true);
    w.Make(L"Button", frame, true);
    std::wstring first = handedOver();
    EXPECT_NE(first, std::wstring(16, L'0'));
    EXPECT_EQ(TrackedFrameWindowsForTests(), std::vector<HWND>{frame});
    EXPECT_EQ(handedOver(), std::wstring(16, L'0'));  // the second notification hands nothing over
    EXPECT_EQ(TrackedFrameWindowsForTests().size(), 1u);
    // Giving the window back lets the next notification hand over the same handle again.
    RemoveQuonHWnd(frame);
    EXPECT_EQ(handedOver(), first);
    SetScriptRunner(nullptr);
    GetCOREInterface()->SetMAXHWnd(nullptr);
}
