/*
 * Runs quick renders and checks what a pre-render callback can already see, which notifications go
 * out in which order, and how a failed render ends. The callback copies its findings into g_seen,
 * and the test compares them once QuickRender has returned. Host settings are shared by the tests,
 * so the fixture resets them before and after each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/notify.h"

namespace {

// Width and height start at 0, so finding the output size in them also proves that the callback
// ran.
struct Seen {
    int w = 0, h = 0;
    bool elementReady = false;
    bool disabledHasNone = true;
    RendType type = RENDTYPE_NORMAL;
};
Seen g_seen;

void AtPreRender(void*, NotifyInfo* info) {
    Interface* ip = GetCOREInterface();
    Bitmap* last = ip->GetLastRenderedImage();
    g_seen.w = last ? last->Width() : 0;
    g_seen.h = last ? last->Height() : 0;
    g_seen.type = static_cast<RendParams*>(info->callParam)->rendType;
    IRenderElementMgr* m = ip->GetCurRenderElementMgr();
    Bitmap* eb = m->GetRenderElement(0)->GetBitmap();
    // An element counts as ready only if its bitmap exists and has the size of the main image.
    g_seen.elementReady = eb && eb->Width() == g_seen.w && eb->Height() == g_seen.h;
    g_seen.disabledHasNone = m->GetRenderElement(1)->GetBitmap() == nullptr;
    // The script shows the frame window from inside the pre-render.
    ip->ExecuteAction(0, 348);
}

struct RenderTest : ::testing::Test {
    void SetUp() override { GetCOREInterface()->ResetToDefaults(); }
    void TearDown() override {
        UnRegisterNotification(AtPreRender, nullptr);
        GetCOREInterface()->ResetToDefaults();
    }
};

}  // namespace

TEST_F(RenderTest, ImagesExistAtOutputSizeBeforePreRenderAndTheFrameWindowMayAppearInside) {
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(320);
    ip->SetRendHeight(200);
    ip->SetRenderType(RENDTYPE_REGION);
    IRenderElementMgr* m = ip->GetCurRenderElementMgr();
    m->AddRenderElement(new IRenderElement(L"Diffuse"));
    // Added second and switched off, so the callback finds it at index 1 and expects no bitmap
    // there.
    m->AddRenderElement(new IRenderElement(L"Off", false));
    RegisterNotification(AtPreRender, nullptr, NOTIFY_PRE_RENDER);
    ClearBroadcastLog();
    ASSERT_EQ(ip->QuickRender(), 1);
    EXPECT_EQ(g_seen.w, 320);
    EXPECT_EQ(g_seen.h, 200);
    EXPECT_EQ(g_seen.type, RENDTYPE_REGION);
    EXPECT_TRUE(g_seen.elementReady);
    EXPECT_TRUE(g_seen.disabledHasNone);
    EXPECT_EQ(BroadcastLog(),
              (std::vector<int>{NOTIFY_PRE_RENDER, NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE,
                                NOTIFY_PRE_RENDERFRAME, NOTIFY_POST_RENDERFRAME, NOTIFY_POST_RENDER}));
    // Open already: the next render does not announce it again.
    ClearBroadcastLog();
    ip->QuickRender();
    // The five codes above without the frame window's one.
    EXPECT_EQ(BroadcastLog().size(), 4u);
}

TEST_F(RenderTest, RangeRendersEachFrameAndAFailureLeavesNoRenderRunning) {
    Interface* ip = GetCOREInterface();
    ip->SetRendTimeType(REND_TIMERANGE);
    ip->SetRendStart(0);
    // At 160 ticks a frame the range holds 0, 160 and 320: three frames, as the end is included.
    ip->SetRendEnd(2 * 160);
    ClearBroadcastLog();
    ip->QuickRender();
    int frames = 0;
    for (int c : BroadcastLog()) frames += c == NOTIFY_PRE_RENDERFRAME;
    EXPECT_EQ(frames, 3);
    ip->SetRenderFailure(L"no licence");
    EXPECT_THROW(ip->QuickRender(), std::runtime_error);
    // The exception must not leave the host marked as rendering.
    EXPECT_FALSE(ip->IsRendering());
}
