// The render region's exports against the host SDK: fractions of the output
// size both ways, the refusals, the render type, the target viewport and the
// host's region editing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/exports.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#include "platform/sdk/notify.h"

using namespace Keldra2;

namespace {

// The host interface and its region editor are shared by the whole process, so both are reset
// before and after each test. InitRegionInterface follows the resets and comes before any export
// is called. Tests set an output size, call an export and then read the active viewport's
// rectangle or the editor's counters.
struct RegionTest : ::testing::Test {
    void SetUp() override {
        ip->ResetToDefaults();
        GetEditRenderRegion()->Reset();
        InitRegionInterface();
    }
    void TearDown() override {
        ip->ResetToDefaults();
        GetEditRenderRegion()->Reset();
    }
    Box2 ActiveRegion() { return ip->GetActiveViewExp().GetRegionRect(); }
    void SetOutput(int w, int h) {
        ip->SetRendWidth(w);
        ip->SetRendHeight(h);
    }
    Interface* ip = GetCOREInterface();
};

// Counts over the whole broadcast log, which the tests do not empty, so callers take a count first
// and compare the difference.
int Count212() {
    int n = 0;
    for (int code : BroadcastLog()) n += code == NOTIFY_RENDER_REGION_ROLLUPS_UPDATE;
    return n;
}

}  // namespace

TEST_F(RegionTest, FractionsOfTheOutputBothWays) {
    // The first row multiplies x by the width and y by the height: 0.25 x 1000 = 250, 0.1 x 500 =
    // 50, 0.75 x 1000 = 750 and 0.9 x 500 = 450.
    struct Case {
        int w, h;
        RECTF f;
        Box2 pixels;
    };
    const Case cases[] = {
        {1000, 500, {0.25f, 0.1f, 0.75f, 0.9f}, {250, 50, 750, 450}},
        // 499.5 rounds half up through floor(x + 0.5).
        {999, 999, {0.5f, 0.5f, 1.0f, 1.0f}, {500, 500, 999, 999}},
        {640, 480, {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        SetOutput(c.w, c.h);
        // Read anew for each case, so that exactly one more update is demanded per call.
        const int updates = GetEditRenderRegion()->UpdateCount();
        ASSERT_TRUE(KeldraSetRegion(c.f));
        const Box2 b = ActiveRegion();
        EXPECT_EQ(b.left, c.pixels.left) << c.w;
        EXPECT_EQ(b.top, c.pixels.top) << c.w;
        EXPECT_EQ(b.right, c.pixels.right) << c.w;
        EXPECT_EQ(b.bottom, c.pixels.bottom) << c.w;
        // The host redraws its region through its script.
        EXPECT_EQ(GetEditRenderRegion()->UpdateCount(), updates + 1);
    }

    SetOutput(1000, 500);
    ASSERT_TRUE(KeldraSetRegion({0.25f, 0.1f, 0.75f, 0.9f}));
    RECTF back;
    ASSERT_TRUE(KeldraGetRegion(&back));
    // Exact comparison works because the edges fell on whole pixels: 50 / 500 gives the same float
    // as 0.1f.
    EXPECT_EQ(back.l, 0.25f);
    EXPECT_EQ(back.t, 0.1f);
    EXPECT_EQ(back.r, 0.75f);
    EXPECT_EQ(back.b, 0.9f);

    // The region of another viewport than the active one is not read.
    ip->getViewportByIndex(0)->SetRegionRect({0, 0, 10, 10});
    ASSERT_TRUE(KeldraGetRegion(&back));
    EXPECT_EQ(back.l, 0.25f);
}

TEST_F(RegionTest, AnOutputOfNoSizeOrAFractionThatIsNoNumberIsRefused) {
    SetOutput(1000, 500);
    // A recognisable region written straight to the viewport, so that a refused call which still
    // changed it would show.
    ip->GetActiveViewExp().SetRegionRect({10, 20, 30, 40});
    for (auto [w, h] : {std::pair{0, 500}, std::pair{1000, 0}}) {
        SetOutput(w, h);
        // The -1 values are markers: a refused read must leave the caller's rectangle untouched.
        RECTF r{-1, -1, -1, -1};
        EXPECT_FALSE(KeldraGetRegion(&r)) << w << "x" << h;
        EXPECT_EQ(r.l, -1.0f);
        EXPECT_EQ(r.b, -1.0f);
        EXPECT_FALSE(KeldraSetRegion({0.25f, 0.1f, 0.75f, 0.9f})) << w << "x" << h;
    }
    EXPECT_FALSE(KeldraGetRegion(nullptr));

    SetOutput(1000, 500);
    EXPECT_EQ(ActiveRegion().left, 10) << "the region stays where it was";
    EXPECT_EQ(ActiveRegion().bottom, 40);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The bad value sits in the left edge here and in the right edge below. Neither may be applied
    // in part, so left stays 10 and right stays 30.
    EXPECT_FALSE(KeldraSetRegion({nan, 0, 1, 1}));
    EXPECT_FALSE(KeldraSetRegion({0, 0, inf, 1}));
    EXPECT_EQ(ActiveRegion().left, 10);
    EXPECT_EQ(ActiveRegion().right, 30);
    // A finite fraction far outside still gives an edge, held to the int range.
    ASSERT_TRUE(KeldraSetRegion({0, 0, 1e30f, 1}));
    // 1e30 x 1000 is about 1e33, finite as a float but far beyond an int, where a bare conversion
    // would be undefined.
    EXPECT_EQ(ActiveRegion().right, std::numeric_limits<int>::max());
}

TEST_F(RegionTest, RenderTypeAndTheTargetViewport) {
    EXPECT_FALSE(IsRegionType());
    ip->SetRenderType(RENDTYPE_REGION);
    EXPECT_TRUE(IsRegionType());
    // The cropped region is a render type of its own and does not count as region.
    ip->SetRenderType(RENDTYPE_REGIONCROP);
    EXPECT_FALSE(IsRegionType());

    ip->setActiveViewport(3);
    EXPECT_EQ(GetTargetViewport(), 3);
    ip->SetRendUseActiveView(FALSE);
    // The render view is chosen by view ID while the export answers with an index, so the ID is
    // looked up first.
    const int idOf1 = ip->getViewportByIndex(1)->GetViewID();
    ip->SetRendViewID(idOf1);
    EXPECT_EQ(GetTargetViewport(), 1);
    // Locked to the active view: the active viewport.
    ip->SetRendViewID(ip->GetActiveViewExp().GetViewID());
    EXPECT_EQ(GetTargetViewport(), 3);
    // An ID that no viewport has gives -1, not the active viewport.
    ip->SetRendViewID(12345);
    EXPECT_EQ(GetTargetViewport(), -1);
}

TEST_F(RegionTest, RegionEditingIsReadAndSwitchedThroughTheHostsInterface) {
    IEditRenderRegion* err = GetEditRenderRegion();
    EXPECT_FALSE(IsRegionEditing());
    // Each toggle sends one rollup notification. The two toggles and the explicit update below
    // bring the count to before + 3.
    const int before = Count212();
    InvokeEditRegion();
    EXPECT_TRUE(err->IsEditing());
    EXPECT_TRUE(IsRegionEditing());
    EXPECT_EQ(Count212(), before + 1);
    InvokeEditRegion();
    EXPECT_FALSE(IsRegionEditing());
    EXPECT_EQ(err->ToggleCount(), 2);

    // Sends the notification alone; the toggle count staying at 2 shows that editing was not
    // switched.
    InvokeQuonRollupsUpdate();
    EXPECT_EQ(Count212(), before + 3);
    EXPECT_EQ(err->ToggleCount(), 2);
}
