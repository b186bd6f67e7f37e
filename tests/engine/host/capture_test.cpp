// The capture callbacks against a stand-in interpreter: the commands they run,
// the frame numbers they send and the view names they report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/notification_handler.h"
#include "engine/host/script_runner.h"
#include "engine/host/window_finders.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/batch_render.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/render.h"

using namespace Keldra2;

namespace {

// Replaces the script interpreter with a recorder, so a test can broadcast a host notification and
// compare the exact command text the handler produced. The runner answers true to everything and
// lets the callbacks go on as if each script had succeeded. Interface settings, plug-in state and
// batch views outlive a test, which is why they are reset on both sides or cleared at the end.
struct CaptureCallbacks : ::testing::Test {
    void SetUp() override {
        ResetPluginStateForTests();
        GetCOREInterface()->ResetToDefaults();
        SetScriptRunner([this](const std::wstring& text, bool, FPValue* result) {
            commands.push_back(text);
            if (result) *result = FPValue(true);
            return true;
        });
        // This must come after the runner is installed and before the handler is fetched: the
        // reset above leaves no handler, and the pointer read on the next line would be null
        // without this call.
        SetRTTCapture(false);  // makes the handler
        handler = TheNotificationHandler();
    }
    void TearDown() override {
        ResetPluginStateForTests();
        // The runner lambda captures `this`, so it has to be replaced before the fixture is
        // destroyed; a later command would otherwise write into a dead vector.
        SetScriptRunner(nullptr);
        GetCOREInterface()->ResetToDefaults();
        GetBatchRenderMgr()->DeleteAllViews();
    }
    std::vector<std::wstring> commands;
    NotificationHandler* handler = nullptr;
};

}  // namespace

// The frame is the time divided by ticks per frame with the fraction dropped toward zero. 4799 /
// 160 is 29.99 and gives 29, while -100 / 160 is -0.6 and gives 0, where rounding down would give
// -1. The last row changes the divisor: 4800 / 200 is 24.
TEST_F(CaptureCallbacks, FrameNumberTruncatesTowardZero) {
    struct Case {
        TimeValue time;
        int ticksPerFrame;
        const wchar_t* command;
    };
    const Case cases[] = {
        {4800, 160, L"(Keldra2Rol.root.SetFrame 30)"},   {-100, 160, L"(Keldra2Rol.root.SetFrame 0)"},
        {-4800, 160, L"(Keldra2Rol.root.SetFrame -30)"}, {4799, 160, L"(Keldra2Rol.root.SetFrame 29)"},
        {4800, 200, L"(Keldra2Rol.root.SetFrame 24)"},
    };
    // The pre-frame step needs a last rendered image.
    GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr, true);
    for (const Case& c : cases) {
        // The render above, or the previous case, may have left commands behind, and the count
        // below must cover this broadcast alone.
        commands.clear();
        GetCOREInterface()->SetTicksPerFrame(c.ticksPerFrame);
        // A set skipCapture silences the pre-frame command, so it is cleared in case an earlier
        // frame callback left it at 1.
        handler->skipCapture = 0;
        RenderGlobalContext ctx;
        ctx.time = c.time;
        BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0], c.command);
    }
}

// Three separate conditions silence the frame callbacks, and they differ in what they leave in
// skipCapture. Each block therefore sets the flag itself before broadcasting.
TEST_F(CaptureCallbacks, FrameCallbacksStopOnSkipMaterialEditorAndMissingImage) {
    GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr, true);
    commands.clear();
    RenderGlobalContext ctx;
    handler->skipCapture = 1;
    BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx);
    BroadcastNotification(NOTIFY_POST_RENDERFRAME, &ctx);
    EXPECT_TRUE(commands.empty());

    // A material editor frame is recognised in the pre-frame step, which also raises skipCapture;
    // the post-frame step that follows is then silenced by the flag.
    handler->skipCapture = 0;
    ctx.inMtlEdit = TRUE;
    BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(handler->skipCapture, 1);

    handler->skipCapture = 0;
    ctx.inMtlEdit = FALSE;
    // With no last rendered image the pre-frame step sends nothing but leaves skipCapture at 0,
    // unlike the material editor case, so the next frame with an image can still be captured.
    GetCOREInterface()->ReleaseLastRenderedImage();
    BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(handler->skipCapture, 0);
}

TEST_F(CaptureCallbacks, PostFrameClosesAPendingBakeOnceAndAsksForTheOutputSave) {
    RenderGlobalContext ctx;
    // Both conditions are set at once to fix the order: the pending bake is closed first, then the
    // script is asked to save the output.
    handler->bakeCapturePending = 1;
    GetCOREInterface()->SetRendSaveFile(TRUE);
    BroadcastNotification(NOTIFY_POST_RENDERFRAME, &ctx);
    const std::vector<std::wstring> both = {L"Keldra2Rol.postRenderFunctionBake()",
                                            L"Keldra2Rol.root.PostRenderFrame()"};
    EXPECT_EQ(commands, both);
    EXPECT_EQ(handler->bakeCapturePending, 0);
    EXPECT_EQ(handler->skipCapture, 1);
    commands.clear();
    // The first broadcast cleared the pending bake and raised skipCapture, so an identical second
    // one must not save again, even though the save-file setting is still on.
    BroadcastNotification(NOTIFY_POST_RENDERFRAME, &ctx);
    EXPECT_TRUE(commands.empty());
}

// A callback that fails logs and returns to the host; the next one still runs.
TEST_F(CaptureCallbacks, FailuresStayInThePlugIn) {
    SetLoggingMode(1);
    the_listener->Clear();
    int calls = 0;
    // The first command throws a standard exception, whose what() text can be logged, and the
    // second throws an int, which has no text and must be logged as an unknown error.
    SetScriptRunner([&](const std::wstring&, bool, FPValue*) -> bool {
        if (++calls == 1) throw std::bad_alloc();
        throw 7;
    });
    EXPECT_NO_THROW(BroadcastNotification(NOTIFY_FILE_POST_OPEN));
    EXPECT_NO_THROW(BroadcastNotification(NOTIFY_COLOR_CHANGE));
    SetLoggingMode(0);
    // Two calls show that the failure of the first callback did not keep the second from reaching
    // the runner.
    EXPECT_EQ(calls, 2);
    const std::vector<std::wstring> lines = the_listener->Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Keldra: Notification 139 failed: std::bad_alloc"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"Keldra: Notification 85 failed: unknown error"),
              lines.end());
}

// GetCurRenderType reports the type remembered from the last real render, not the interface's
// present setting. A material sample render must leave that memory alone.
TEST_F(CaptureCallbacks, MaterialEditorRenderKeepsTheRenderType) {
    Interface* ip = GetCOREInterface();
    ip->SetRenderType(RENDTYPE_REGION);
    ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true);
    EXPECT_EQ(GetCurRenderType(), RENDTYPE_REGION);
    BitmapInfo bi;
    bi.SetWidth(8);
    bi.SetHeight(8);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* sample = TheManager->Create(&bi);
    commands.clear();
    // The setting is moved away from REGION on purpose: if the sample render updated the
    // remembered type, it would read NORMAL below.
    ip->SetRenderType(RENDTYPE_NORMAL);
    EXPECT_EQ(ip->RenderMaterialSample(sample), 1);
    EXPECT_EQ(GetCurRenderType(), RENDTYPE_REGION);
    EXPECT_TRUE(commands.empty());
    sample->DeleteThis();
}

// All bits set is the answer for no progress bar, which keeps it apart from a bar standing at 0.
// The batch flag must not change that answer.
TEST_F(CaptureCallbacks, RenderProgressWithoutAnyBarIsAllOnes) {
    EXPECT_EQ(GetRenderProgress(), 0xFFFFFFFFu);
    EXPECT_EQ(ProgressWindowFinder::GetProgBarPos(), 0xFFFFFFFFu);
    handler->batchRenderActive = 1;
    EXPECT_EQ(GetRenderProgress(), 0xFFFFFFFFu);
}

TEST_F(CaptureCallbacks, ViewportNames) {
    Interface* ip = GetCOREInterface();
    INode* camera = ip->CreateNode(L"Camera001");
    INode* light = ip->CreateNode(L"Spot001");
    // The name is longer than the 64-byte buffer, so 63 characters and the terminator are
    // expected. The result is still the camera's full node handle.
    const std::wstring seventy(70, L'x');
    INode* longCamera = ip->CreateNode(seventy);
    ViewExp& view = ip->GetActiveViewExp();
    struct Case {
        int type;
        INode* camera;
        INode* light;
        const char* name;  // null: nothing written
        int result;
    };
    const std::string cut(63, 'x');
    // Camera views are the rows that return a handle. The spot light row also has a camera set,
    // yet expects the light's name and 0, so the view type decides which node is used. Rows with a
    // null name expect the buffer untouched, which differs from the view types that report
    // "Unknown".
    const Case cases[] = {
        {VIEW_LEFT, nullptr, nullptr, "Left", 0},
        {VIEW_BACK, nullptr, nullptr, "Back", 0},
        {VIEW_ISO_USER, nullptr, nullptr, "User", 0},
        {VIEW_PERSP_USER, nullptr, nullptr, "Perspective", 0},
        {VIEW_CAMERA, camera, nullptr, "Camera001", static_cast<int>(camera->GetHandle())},
        {VIEW_CAMERA, longCamera, nullptr, cut.c_str(), static_cast<int>(longCamera->GetHandle())},
        {VIEW_GRID, nullptr, nullptr, "Grid", 0},
        {VIEW_NONE, nullptr, nullptr, "Unknown", 0},
        {VIEW_TRACK, nullptr, nullptr, "Unknown", 0},
        {VIEW_SCHEMATIC, nullptr, nullptr, "Unknown", 0},
        {VIEW_OTHER, nullptr, nullptr, "Unknown", 0},
        {VIEW_SPOT, camera, light, "Spot001", 0},
        {VIEW_SHAPE, nullptr, nullptr, nullptr, 0},
        {VIEW_RENDER, nullptr, nullptr, nullptr, 0},
        {VIEW_SCENE_EXPLORER, nullptr, nullptr, nullptr, 0},
        {18, nullptr, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        view.SetViewType(c.type);
        view.SetViewCamera(c.camera);
        view.SetViewSpotLight(c.light);
        char name[64];
        // The '?' fill makes an untouched buffer distinguishable from an emptied one, and the
        // terminator in the last byte keeps the string comparison within the array when nothing is
        // written.
        std::memset(name, '?', sizeof name);
        name[63] = 0;
        EXPECT_EQ(GetActiveViewportName(name, false), c.result);
        EXPECT_STREQ(name, c.name ? c.name : std::string(63, '?').c_str());
    }

    // The render view: the active one, or the locked view by id; an unknown id is no view.
    view.SetViewType(VIEW_PERSP_USER);
    // The first viewport gets another type than the active view, so the name alone tells which of
    // the two was read.
    ip->getViewportByIndex(0)->SetViewType(VIEW_TOP);
    char name[64] = {};
    ip->SetRendUseActiveView(FALSE);
    ip->SetRendViewID(0);
    GetActiveViewportName(name, true);
    EXPECT_STREQ(name, "Top");
    // Without the render-view request the locked view id is ignored and the active view is named.
    GetActiveViewportName(name, false);
    EXPECT_STREQ(name, "Perspective");
    ip->SetRendViewID(99);
    EXPECT_EQ(GetActiveViewportName(name, true), 0);
    EXPECT_STREQ(name, "Unknown");
}

TEST_F(CaptureCallbacks, BatchViewCameraIsCheckedAgainstTheViewCount) {
    // Without a Batch Render window the overall bar reads as none: completion 0,
    // view index 0. With no views that index is out of range: the render view
    // answers instead of a camera.
    Interface* ip = GetCOREInterface();
    // The flag makes a render-view request consult the batch views first; it stays set through the
    // whole test.
    handler->batchRenderActive = 1;
    char name[64] = {};
    EXPECT_EQ(GetActiveViewportName(name, true), 0);
    EXPECT_STREQ(name, "Perspective");
    INode* camera = ip->CreateNode(L"BatchCam");
    // One view makes index 0 valid (0 < 1), so the same request as before now returns the batch
    // camera's name and handle.
    GetBatchRenderMgr()->CreateView(camera);
    EXPECT_EQ(GetActiveViewportName(name, true), static_cast<int>(camera->GetHandle()));
    EXPECT_STREQ(name, "BatchCam");
    // Not asked for the render view: the active view.
    EXPECT_EQ(GetActiveViewportName(name, false), 0);
    EXPECT_STREQ(name, "Perspective");
}
