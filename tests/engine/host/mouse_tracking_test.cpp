// Mouse-follow rendering against render modules built for the test: the module
// search, the callback swap around frames and what the callback answers.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/mouse_tracking.h"
#include "engine/host/notification_handler.h"
#include "engine/host/script_runner.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/render.h"
#include "platform/vrender/vrender_module.h"

using namespace Keldra2;

namespace {

// The two decorated names differ only in the pointer code of the return type, PEAV for a 64-bit
// pointer and PAV for a 32-bit one. The module search test hands them to dlsym to learn which
// address the search ought to return.
constexpr const char* kName64 = "?getRenderGlobalContext@VUtils@@YAPEAVVRayRenderGlobalContext@1@XZ";
constexpr const char* kName32 = "?getRenderGlobalContext@VUtils@@YAPAVVRayRenderGlobalContext@1@XZ";

// Tracking state, the host interface and the script runner outlive a single test, so they are
// reset both before and after each one. Tests load the modules they need through Load, drive
// frames through Frames and read the result through Place, TrackingState and the listener's lines.
struct MouseTrackingTest : ::testing::Test {
    void SetUp() override {
#ifndef KELDRA_VRENDER_MODULES
        // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does.
        // It then finds `modules` empty and has nothing to close.
        GTEST_SKIP() << "no module loader in this build";
#endif
        ResetPluginStateForTests();
        ResetMouseTrackingForTests();
        GetCOREInterface()->ResetToDefaults();
        // The lambda captures `this` and reads `version` at the time of the call, so a test may
        // change the version between frames. Any other script text succeeds with true, and
        // `result` is written only when the caller passed one.
        SetScriptRunner([this](const std::wstring& text, bool, FPValue* result) {
            if (text == L"(vrayVersion())[1]") {
                if (result) *result = FPValue(version);
                return true;
            }
            if (result) *result = FPValue(true);
            return true;
        });
        // Cleared after the resets, so that Logged counts from an empty listener when the test
        // body starts.
        the_listener->Clear();
        SetLoggingMode(1);
    }
    void TearDown() override {
        SetLoggingMode(0);
        // Must come before the dlclose loop: a remembered function address points into a module
        // that is about to be unloaded.
        ResetMouseTrackingForTests();
        ResetPluginStateForTests();
        // The installed runner holds this fixture's address, so it has to go before the fixture is
        // destroyed.
        SetScriptRunner(nullptr);
        GetCOREInterface()->ResetToDefaults();
        for (void* m : modules) dlclose(m);
    }
    // Opens a test module and keeps its handle for TearDown. RTLD_LOCAL keeps the exports out of
    // the global scope, so modules loaded side by side are told apart by handle. A failed load
    // records a test failure and returns null, which callers must check before using the handle.
    void* Load(const char* file) {
#ifdef KELDRA_VRENDER_MODULES
        void* m = dlopen((std::string(KELDRA_VRENDER_MODULES) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m, nullptr) << dlerror();
        if (m) modules.push_back(m);
        return m;
#else
        (void)file;
        return nullptr;
#endif
    }
    // Counts lines that contain the text, not occurrences within a line, so a fragment of a
    // message is enough to match.
    size_t Logged(const std::wstring& text) const {
        const auto& lines = the_listener->Lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::wstring& l) {
            return l.find(text) != std::wstring::npos;
        }));
    }
    // The place of the renderer's callback in the loaded module's context.
    RegsGenCallback** Place() {
        // Runs the search and the member chain again on each call. Null means that one of them
        // failed.
        GetRenderGlobalContextFn find = FindVRayGlobalContextFunction();
        return find ? TrackingCallbackPlace(find()) : nullptr;
    }
    // The default is a version for which callbacks are swapped; the cases with "4.10.01" and with
    // an empty string are not.
    std::wstring version = L"3.00.03";
    std::vector<void*> modules;
};

// The frame notifications as the host sends them for a render with `renderer`.
struct Frames {
    explicit Frames(Class_ID id) : renderer(id, L"renderer") {
        SetRTTCapture(false);  // makes the handler
        GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr, true);
        // Dereferences the handler, so it has to follow the SetRTTCapture call that makes it.
        TheNotificationHandler()->skipCapture = 0;
        ctx.renderer = &renderer;
    }
    void Pre() { BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &ctx); }
    void Post() { BroadcastNotification(NOTIFY_POST_RENDERFRAME, &ctx); }
    Renderer renderer;
    RenderGlobalContext ctx;
};

}  // namespace

TEST_F(MouseTrackingTest, ModuleSearchTakesTheOldestLoadedReleaseAndEitherName) {
    // Needs a process in which no vrender module is loaded yet, which is why TearDown closes all
    // the handles.
    EXPECT_EQ(FindVRayGlobalContextFunction(), nullptr);
    EXPECT_EQ(Logged(L"Unable to find vrender module. Mouse tracking will be disabled."), 1u);

    void* newer = Load("vrender2016.dlr");
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(FindVRayGlobalContextFunction()), dlsym(newer, kName64));
    // The comparison above would also hold if both sides were null; this rules that out.
    EXPECT_NE(FindVRayGlobalContextFunction(), nullptr);

    // With both loaded the older release wins, by its 32-bit name alone.
    ResetMouseTrackingForTests();
    void* older = Load("vrender2014.dlr");
    ASSERT_NE(older, nullptr);
    // Shows that the 64-bit name is absent here, so the match below can only come from the 32-bit
    // one.
    ASSERT_EQ(dlsym(older, kName64), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(FindVRayGlobalContextFunction()), dlsym(older, kName32));

    // The oldest exports neither name: nothing is remembered and the next call
    // searches (and logs) again.
    ResetMouseTrackingForTests();
    // The 2014 and 2016 modules are still loaded and export usable names, yet the result is null:
    // the search settles on the oldest loaded module and does not fall through to a newer one.
    ASSERT_NE(Load("vrender2010.dlr"), nullptr);
    EXPECT_EQ(FindVRayGlobalContextFunction(), nullptr);
    EXPECT_EQ(FindVRayGlobalContextFunction(), nullptr);
    EXPECT_EQ(
        Logged(L"Unable to find address of getRenderGlobalContext in vrender2010.dlr. Mouse tracking will "
               L"be disabled."),
        2u);
}

TEST_F(MouseTrackingTest, FramesSwapTheCallbackInAndTheRenderersBack) {
    ASSERT_NE(Load("vrender2016.dlr"), nullptr);
    RegsGenCallback** place = Place();
    ASSERT_NE(place, nullptr);
    RegsGenCallback* own = *place;
    ASSERT_NE(own, nullptr);
    // A reference, so each check below reads the live state rather than a copy from before the
    // frames.
    MouseTrackingState& state = TrackingState();
    SetTrackingSupported(true);
    Frames frames(VRAY_RENDERER_CLASS_ID);

    // The second round shows that a restored place can be swapped again. Had the first Post left
    // our callback in place, the renderer's own would no longer be there to save.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        frames.Pre();
        EXPECT_EQ(*place, state.callback);
        EXPECT_EQ(state.saved, own);  // never the library's own
        EXPECT_EQ(state.restorePending, 1);
        frames.Post();
        EXPECT_EQ(*place, own);
        EXPECT_EQ(state.restorePending, 0);
    }

    // A renderer without a callback keeps ours after the frame.
    *place = nullptr;
    frames.Pre();
    EXPECT_EQ(*place, state.callback);
    EXPECT_EQ(state.saved, nullptr);
    frames.Post();
    EXPECT_EQ(*place, state.callback);
    EXPECT_EQ(state.restorePending, 0);
    // This Pre finds our callback already in the place. It must not be taken for the renderer's,
    // so `saved` stays null.
    frames.Pre();
    EXPECT_EQ(state.saved, nullptr);
    frames.Post();
    EXPECT_EQ(*place, state.callback);
    *place = own;
}

TEST_F(MouseTrackingTest, NothingIsSwappedUnlessSupportedForTheRendererAndItsVersion) {
    ASSERT_NE(Load("vrender2016.dlr"), nullptr);
    RegsGenCallback** place = Place();
    ASSERT_NE(place, nullptr);
    RegsGenCallback* own = *place;
    // Each row departs in one field from the combination that does swap: supported, the V-Ray
    // class id and version "3.00.03".
    struct Case {
        const char* what;
        bool supported;
        Class_ID renderer;
        const wchar_t* version;
    };
    const Case cases[] = {
        {"not supported", false, VRAY_RENDERER_CLASS_ID, L"3.00.03"},
        {"another renderer", true, Class_ID(1, 0), L"3.00.03"},
        {"a version of another layout", true, VRAY_RENDERER_CLASS_ID, L"4.10.01"},
        {"no version", true, VRAY_RENDERER_CLASS_ID, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTrackingSupported(c.supported);
        // Set before Pre, because the script runner reads this member when the version is asked
        // for.
        version = c.version;
        Frames frames(c.renderer);
        frames.Pre();
        EXPECT_EQ(*place, own);
        EXPECT_EQ(TrackingState().restorePending, 0);
        frames.Post();
        EXPECT_EQ(*place, own);
    }
    EXPECT_EQ(Logged(L"Renderer version \"4.10.01\" is not one whose tracking callback is known"), 1u);
}

TEST_F(MouseTrackingTest, CallbackAnswersAtOnceAndTheRendererFollowsIt) {
    void* module = Load("vrender2016.dlr");
    ASSERT_NE(module, nullptr);
    auto next = reinterpret_cast<VRenderNextBucketFn>(dlsym(module, "VRenderNextBucket"));
    ASSERT_NE(next, nullptr);
    SetTrackingSupported(true);
    Frames frames(VRAY_RENDERER_CLASS_ID);
    frames.Pre();
    // Fetched after Pre, so this is the callback the renderer itself will ask.
    RegsGenCallback* callback = *Place();
    ASSERT_EQ(callback, TrackingState().callback);

    // Four x, y pairs: (32,32), (96,32), (32,96) and (96,96). For the point (90,100) the squared
    // distance to the last is 36 + 16 = 52, the smallest, so index 3 is expected. For (20,80) the
    // nearest is (32,96) at 144 + 256 = 400, index 2.
    const int centres[] = {32, 32, 96, 32, 32, 96, 96, 96};
    EXPECT_FALSE(callback->IsTrackingActive());
    EXPECT_EQ(next(centres, 4), -1);  // the renderer's own order
    SetTrackingActive(true);
    EXPECT_TRUE(callback->IsTrackingActive());
    SetTrackingCoordinates(90, 100);
    int x = 0, y = 0;
    callback->GetTrackingCoordinates(x, y);
    EXPECT_EQ(x, 90);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(next(centres, 4), 3);
    SetTrackingCoordinates(20, 80);
    EXPECT_EQ(next(centres, 4), 2);
    SetTrackingActive(false);
    EXPECT_FALSE(callback->IsTrackingActive());
    frames.Post();
}

// A context whose member chain breaks at each link in turn.
TEST(MouseTrackingChain, EveryLinkIsCheckedBeforeThePlaceIsGiven) {
    // Raw storage standing for an object of known offsets. The highest pointer written starts at
    // byte 144 and ends at 152, within the 160 bytes, and memcpy stores it without relying on a
    // declared member.
    struct Object {
        alignas(8) unsigned char bytes[160] = {};
        void Set(size_t at, void* p) { std::memcpy(bytes + at, &p, sizeof p); }
    };
    // Static, like `stateOut` and `table`. The function put in the table is a lambda turned into a
    // plain pointer, so it can capture nothing and reaches only static storage.
    static Object state, tracking, slot;
    static void* stateOut = nullptr;
    static void* table[18] = {};
    table[17] = reinterpret_cast<void*>(+[](void*) -> void* { return stateOut; });
    // Only the leading table pointer matters, as in an object with virtual functions; entry 17 is
    // the one called.
    struct Context {
        void** vtable;
    } context{table};

    SetLoggingMode(1);
    struct Case {
        const char* what;
        void* state;
        void* tracking;
        void* slot;
    };
    // One link is null in each row while the others are valid, so each row stops at a different
    // step and logs a single line.
    const Case broken[] = {
        {"slot 17 gives null", nullptr, &tracking, &slot},
        {"null at byte 32", &state, nullptr, &slot},
        {"null at byte 144", &state, &tracking, nullptr},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.what);
        the_listener->Clear();
        stateOut = c.state;
        state.Set(32, c.tracking);
        tracking.Set(144, c.slot);
        EXPECT_EQ(TrackingCallbackPlace(&context), nullptr);
        EXPECT_EQ(the_listener->Lines().size(), 1u);
    }
    stateOut = &state;
    state.Set(32, &tracking);
    tracking.Set(144, &slot);
    // The result is the address of byte 56 inside `slot`, not the pointer stored there. Those
    // bytes are still zero, so an empty place counts as found.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(TrackingCallbackPlace(&context)), slot.bytes + 56);
    SetLoggingMode(0);
}
