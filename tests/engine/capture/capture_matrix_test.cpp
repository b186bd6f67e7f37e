// The capture decision in the host: its windows, its renderers and its
// MAXScript, with the real start-up script over a recording root object.
#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/notification_handler.h"
#include "engine/host/script_runner.h"
#include "engine/store/image_record.h"
#include "platform/app/app_windows.h"
#include "platform/app/builtin_renderer.h"
#include "platform/app/host_builtins.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/batch_render.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/scene.h"
#include "platform/sdk/sdk_text.h"

using namespace Keldra2;

namespace {

// Checks which host renders get captured, by comparing two lists after each render: the commands
// the plug-in handed to its script runner, and the entries the recording root wrote into recLog.
// The fixture puts its own runner in place, which notes every command before executing it, while
// the helpers here run the tests' own scripts directly and so leave no trace in the command list.
// One test walks a table of render kinds; the others probe state in the middle of a render through
// notification callbacks.
std::wstring ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return hostsdk::Wide(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Goes straight to ExecuteMAXScriptScript instead of through the script runner, so what a test
// runs itself does not show up in commands_.
bool Mxs(const std::wstring& text, FPValue* result = nullptr) {
    return ExecuteMAXScriptScript(text.c_str(), false, result);
}

// The expression has to yield a string, because only the string member of the result is read;
// callers add "as string" for booleans.
std::wstring Text(const std::wstring& expr) {
    FPValue v;
    Mxs(expr, &v);
    return v.s;
}

// "(Keldra2Rol.root.SetFrame 0)" -> "root.SetFrame 0", "keldra2Rol.preRenderFunction()" -> "preRenderFunction".
std::wstring Short(std::wstring t) {
    // The parentheses go first, since the prefix is looked for at position 0 only.
    // "(Keldra2Rol.root.SetFrame 0)" loses its outer pair here, then the 11 characters of the
    // prefix.
    if (!t.empty() && t.front() == L'(' && t.back() == L')') t = t.substr(1, t.size() - 2);
    if (t.size() > 11 && (t.compare(0, 11, L"Keldra2Rol.") == 0 || t.compare(0, 11, L"keldra2Rol.") == 0))
        t = t.substr(11);
    if (t.size() > 2 && t.compare(t.size() - 2, 2, L"()") == 0) t.resize(t.size() - 2);
    return t;
}

// Every item must end with a bar: "a|b|" gives a and b, an empty string gives no items, and text
// after the last bar is dropped.
std::vector<std::wstring> Split(const std::wstring& s) {
    std::vector<std::wstring> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == L'|') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Lets go of the last rendered image at a chosen notification (registered
// before the plug-in's handler, so it runs first).
struct ImageReleaser {
    // Set by a test to the notification at which the image should go; Proc is registered for two
    // codes and acts only on the one that matches.
    int atCode = 0;
    static void Proc(void* p, NotifyInfo* info) {
        auto* self = static_cast<ImageReleaser*>(p);
        if (info->intcode == self->atCode) GetCOREInterface()->ReleaseLastRenderedImage();
    }
};

class CaptureInHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MarkMainThread();
        Interface* ip = GetCOREInterface();
        ip->ResetToDefaults();
        hostapp::InstallBuiltInRenderer();
        hostapp::InstallThirdPartyRenderer();
        hostapp::InstallHostBuiltins();
        // One set of host windows serves the whole suite, so it is static and is deleted in
        // TearDownTestSuite; the plug-in state is set up anew for each test.
        windows_ = new hostapp::AppWindows(false);
        // The plug-in is linked in, so it "loaded" before the host had its main window.
        RetakeLoadTimeValuesForTests();
    }
    static void TearDownTestSuite() {
        delete windows_;
        windows_ = nullptr;
    }

    void SetUp() override {
        ResetPluginStateForTests();
        Interface* ip = GetCOREInterface();
        ip->ResetToDefaults();
        hostapp::InstallBuiltInRenderer();
        hostapp::InstallThirdPartyRenderer();
        ip->SetRendWidth(64);
        ip->SetRendHeight(36);
        GetBatchRenderMgr()->DeleteAllViews();
        for (int code : {NOTIFY_PRE_RENDER, NOTIFY_POST_RENDERFRAME})
            RegisterNotification(&ImageReleaser::Proc, &releaser_, code);
        LibInit();
        handler_ = TheNotificationHandler();
        ASSERT_NE(handler_, nullptr);
        // Marks the user interface as loaded. With 0 a renderer change runs no script, and the
        // postRendererChange calls expected below would be missing.
        handler_->loadStatus = 1;
        SetScriptRunner([this](const std::wstring& text, bool quiet, FPValue* result) {
            // Noted before it runs, so a command whose script fails is still in the list. Only the
            // noted copy is shortened; the full text is executed.
            commands_.push_back(Short(text));
            return ExecuteMAXScriptScript(text.c_str(), quiet, result);
        });
        FPValue ok;
        ASSERT_TRUE(Mxs(ReadFile(KELDRA_STARTUP_SCRIPT), &ok));
        ASSERT_TRUE(ok.AsBool());
        ASSERT_TRUE(Mxs(ReadFile(KELDRA_RECORDING_ROOT)));
        // MAXScript globals outlive a test, so a bitmap left by an earlier bake case has to be
        // cleared for the case that expects none.
        Mxs(L"global curBM = undefined");
        // The frame window is up already, so that its notification stays out of the way.
        ip->ShowFrameWindow();
        QApplication::processEvents();
        // Comes last, after the pending events have run, so that the lists hold nothing from the
        // start-up scripts or from opening the frame window.
        Clear();
    }
    void TearDown() override {
        UnRegisterNotification(&ImageReleaser::Proc, &releaser_);
        ResetPluginStateForTests();
        // The runner's lambda holds `this`, so it must not stay installed once the fixture object
        // is gone.
        SetScriptRunner(nullptr);
    }

    // Empties both logs together; clearing only one would leave the two lists describing different
    // stretches of time.
    void Clear() {
        commands_.clear();
        Mxs(L"recLog = #()");
    }
    std::vector<std::wstring> Recorded() {
        // Joins the script array into one string, because Text can bring back only a string. The
        // entries "SetFrame 0" and "CloseLive" travel as "SetFrame 0|CloseLive|" and are split
        // again here.
        return Split(Text(L"(local s = \"\"; for r in recLog do s += r + \"|\"; s)"));
    }
    // Node handles count from 1, so index 0 asks for handle 1 and index 1 for handle 2. It relies
    // on the default scene holding those nodes.
    static INode* SceneNode(int i) { return GetCOREInterface()->GetINodeByHandle(static_cast<ULONG>(i + 1)); }

    static hostapp::AppWindows* windows_;
    NotificationHandler* handler_ = nullptr;
    std::vector<std::wstring> commands_;
    ImageReleaser releaser_;
};

hostapp::AppWindows* CaptureInHost::windows_ = nullptr;

// Passing true last makes this the render without a progress window, which is captured only when
// forceNextCapture is set; a plain QuickRender() is captured by itself.
int ScriptRender() { return GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr, true); }

int Bake() {
    Interface* ip = GetCOREInterface();
    ip->SetRenderType(RENDTYPE_BAKE_SEL);
    FPValue v;
    Mxs(L"render rendertype:#bakeSelected to:(bitmap 32 32) vfb:false", &v);
    // Put back before returning, whether or not the script succeeded, so that a later render is
    // not taken for a bake.
    ip->SetRenderType(RENDTYPE_NORMAL);
    return v.AsBool() ? 1 : 0;
}

void UseThirdPartyRenderer(bool ownOutput, bool toMemory) {
    // The renderer has to be switched first, as the two output options are properties of the
    // current renderer. The switch itself accounts for the postRendererChange that opens the
    // expected calls of the cases using this helper.
    Mxs(L"renderers.current = V_Ray_Adv_3_00_03()");
    Mxs(std::wstring(L"renderers.current.output_on = ") + (ownOutput ? L"true" : L"false"));
    Mxs(std::wstring(L"renderers.current.output_useram = ") + (toMemory ? L"true" : L"false"));
}

// The commands of one captured render, in the form Short leaves them.
const std::vector<std::wstring> kCapturedCalls = {L"preRenderFunction", L"root.SetFrame 0",
                                                  L"postRenderFunction"};
// What the root records for those same three commands: the entries before "SetFrame 0" stem from
// the pre-render function, the ones after it from the post-render function.
const std::vector<std::wstring> kCapturedLog = {L"AddRenderer 1 Default Scanline Renderer",
                                                L"AddLiveEntry Default Scanline Renderer", L"SetFrame 0",
                                                L"CloseLive", L"PostRender"};

}  // namespace

// The two expected lists tell apart where a capture was declined. Both empty means the plug-in ran
// no script at all; a pre-render call with an empty log means the script was asked and then
// declined.
TEST_F(CaptureInHost, CaptureMatrix) {
    Interface* ip = GetCOREInterface();
    const std::vector<std::wstring> none;
    // A bake follows the same three steps through its own pair of functions, and its log closes
    // with CloseImage where a normal render has CloseLive.
    const std::vector<std::wstring> bakeCalls = {L"preRenderFunctionBake", L"root.SetFrame 0",
                                                 L"postRenderFunctionBake"};
    const std::vector<std::wstring> bakeLog = {L"AddRenderer 1 Default Scanline Renderer",
                                               L"AddLiveBake Default Scanline Renderer", L"SetFrame 0",
                                               L"CloseImage", L"PostRender"};
    const std::wstring vray = L"V-Ray Adv 3.00.03";
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::wstring> calls;
        std::vector<std::wstring> log;
    };
    // The table is built once, before the loop repeats SetUp. Lambdas that need the handler
    // therefore capture `this` and read handler_ when they run, which gives them the pointer the
    // latest SetUp fetched.
    const std::vector<Case> cases = {
        {"a production render with its progress window", [] { GetCOREInterface()->QuickRender(); },
         kCapturedCalls, kCapturedLog},
        {"the Render button",
         [] { SendMessageW(windows_->Main()->RenderButton()->Handle(), BM_CLICK, 0, 0); }, kCapturedCalls,
         kCapturedLog},
        {"a material-editor render",
         [] {
             BitmapInfo bi;
             bi.SetWidth(16);
             bi.SetHeight(16);
             bi.SetType(BMM_FLOAT_RGBA_32);
             Bitmap* sample = TheManager->Create(&bi);
             GetCOREInterface()->RenderMaterialSample(sample);
             sample->DeleteThis();
         },
         none, none},
        {"a MAXScript render: no progress window", [] { ScriptRender(); }, none, none},
        {"a forced capture counts once",
         [this] {
             // The first render uses up the flag and the second is an ordinary script render
             // again, so three calls are expected and not six.
             handler_->forceNextCapture = 1;
             ScriptRender();
             ScriptRender();
         },
         kCapturedCalls, kCapturedLog},
        {"no last rendered image at pre-render",
         [this] {
             // The releaser runs ahead of the plug-in's handler, which then finds no image and
             // starts no script.
             releaser_.atCode = NOTIFY_PRE_RENDER;
             GetCOREInterface()->QuickRender();
         },
         none, none},
        {"the image goes before post-render: the capture still closes",
         [this] {
             // By now the frame has been set, so the capture is already open and its closing calls
             // must still come.
             releaser_.atCode = NOTIFY_POST_RENDERFRAME;
             GetCOREInterface()->QuickRender();
         },
         kCapturedCalls, kCapturedLog},
        {"render to texture, nothing selected",
         [] {
             SetRTTCapture(true);
             Mxs(L"global curBM = bitmap 32 32");
             Bake();
         },
         none, none},
        {"render to texture, two selected",
         [] {
             // The element and the bitmap are in place, so the selection alone decides. FALSE
             // keeps the first node selected while the second is added.
             SetRTTCapture(true);
             Mxs(L"global curBM = bitmap 32 32");
             SceneNode(0)->BakeProperties()->AddBakeElement(new MaxBakeElement(L"DiffuseMap"));
             GetCOREInterface()->SelectNode(SceneNode(0));
             GetCOREInterface()->SelectNode(SceneNode(1), FALSE);
             Bake();
         },
         none, none},
        {"render to texture, no bake elements",
         [] {
             SetRTTCapture(true);
             Mxs(L"global curBM = bitmap 32 32");
             GetCOREInterface()->SelectNode(SceneNode(0));
             Bake();
         },
         none, none},
        {"render to texture while its capture is off",
         [] {
             // Everything else matches the captured bake below; only the switch differs.
             SetRTTCapture(false);
             Mxs(L"global curBM = bitmap 32 32");
             SceneNode(0)->BakeProperties()->AddBakeElement(new MaxBakeElement(L"DiffuseMap"));
             GetCOREInterface()->SelectNode(SceneNode(0));
             Bake();
         },
         none, none},
        {"render to texture without a bake bitmap",
         [] {
             // curBM is still undefined from SetUp. Unlike the refusals above, this one happens
             // inside the script, so the pre-render call is seen but nothing is recorded.
             SetRTTCapture(true);
             SceneNode(0)->BakeProperties()->AddBakeElement(new MaxBakeElement(L"DiffuseMap"));
             GetCOREInterface()->SelectNode(SceneNode(0));
             Bake();
         },
         {L"preRenderFunctionBake"},
         none},
        {"render to texture of one node with a bake element",
         [] {
             SetRTTCapture(true);
             Mxs(L"global curBM = bitmap 32 32");
             SceneNode(0)->BakeProperties()->AddBakeElement(new MaxBakeElement(L"DiffuseMap"));
             GetCOREInterface()->SelectNode(SceneNode(0));
             Bake();
         },
         bakeCalls, bakeLog},
        {"a batch render of two views",
         [] {
             // Each view is a capture of its own, giving six calls, but the renderer is added only
             // once: the log has five entries for the first view and four for the second.
             GetBatchRenderMgr()->CreateView(nullptr);
             GetBatchRenderMgr()->CreateView(nullptr);
             GetBatchRenderMgr()->Render();
         },
         {L"preRenderFunction", L"root.SetFrame 0", L"postRenderFunction", L"preRenderFunction",
          L"root.SetFrame 0", L"postRenderFunction"},
         {L"AddRenderer 1 Default Scanline Renderer", L"AddLiveEntry Default Scanline Renderer",
          L"SetFrame 0", L"CloseLive", L"PostRender", L"AddLiveEntry Default Scanline Renderer",
          L"SetFrame 0", L"CloseLive", L"PostRender"}},
        {"the third-party renderer rendering to its own memory",
         [] {
             UseThirdPartyRenderer(true, true);
             GetCOREInterface()->QuickRender();
         },
         {L"postRendererChange", L"preRenderFunction"},
         none},
        {"the third-party renderer with its own output off",
         [] {
             // Rendering to memory is still on here, which shows that it does not matter once the
             // renderer's own output is off.
             UseThirdPartyRenderer(false, true);
             GetCOREInterface()->QuickRender();
         },
         {L"postRendererChange", L"preRenderFunction", L"root.SetFrame 0", L"postRenderFunction"},
         {L"AddRenderer 1941615238 " + vray, L"AddLiveEntry " + vray, L"SetFrame 0", L"CloseLive",
          L"PostRender"}},
        {"the third-party renderer's output forced into the frame buffer",
         [] {
             UseThirdPartyRenderer(true, false);
             Mxs(L"RecSettings.vrayForceQuon = true");
             GetCOREInterface()->QuickRender();
         },
         // The save-file option is on for the render: the output save is asked for.
         {L"postRendererChange", L"preRenderFunction", L"root.SetFrame 0", L"root.PostRenderFrame",
          L"postRenderFunction"},
         {L"AddRenderer 1941615238 " + vray, L"AddLiveEntry " + vray, L"SetFrame 0", L"PostRenderFrame",
          L"CloseLive", L"PostRender"}},
        {"switched off after the save-file option went on: declined",
         [] {
             // Differs from the case above by the toolbar switch alone. The check after each case
             // then shows that the save-file option was taken back.
             UseThirdPartyRenderer(true, false);
             Mxs(L"RecSettings.vrayForceQuon = true");
             Mxs(L"RecToolbar.KeldraActive = false");
             GetCOREInterface()->QuickRender();
         },
         {L"postRendererChange", L"preRenderFunction"},
         none},
        {"a script error after the save-file option went on: declined",
         [] {
             // Without a toolbar the pre-render script fails partway, after it has already changed
             // the host's state; the outcome must equal a regular refusal.
             UseThirdPartyRenderer(true, false);
             Mxs(L"RecSettings.vrayForceQuon = true");
             Mxs(L"RecRoot.toolbar = undefined");
             GetCOREInterface()->QuickRender();
         },
         {L"postRendererChange", L"preRenderFunction"},
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest calls these once per test, not per case. Tearing down first undoes the set-up
        // made before the test body, and the framework's own TearDown later matches the last
        // SetUp.
        TearDown();
        SetUp();
        c.act();
        // Lets queued work finish before comparing, so that a late extra call would be noticed.
        QApplication::processEvents();
        EXPECT_EQ(commands_, c.calls);
        EXPECT_EQ(Recorded(), c.log);
        // Whatever the outcome, nothing stays switched on.
        EXPECT_FALSE(ip->GetRendSaveFile());
        EXPECT_EQ(Text(L"RecRoot.IsRendering as string"), L"false");
        EXPECT_EQ(handler_->forceNextCapture, 0);
        EXPECT_EQ(handler_->batchRenderActive, 0);
    }
}

TEST_F(CaptureInHost, ForcedThirdPartyOutputShowsTheHostFrameWindowAndSavesOnlyDuringTheRender) {
    Interface* ip = GetCOREInterface();
    UseThirdPartyRenderer(true, false);
    // SetUp opened this window, so it has to be closed for its later appearance to mean anything.
    ip->CloseFrameWindow();
    // Without the force the renderer shows its own window only.
    ip->QuickRender();
    EXPECT_FALSE(ip->FrameWindowVisible());

    Mxs(L"RecSettings.vrayForceQuon = true");
    struct SaveSeen {
        // Read from inside the render, because the option is off again by the time QuickRender
        // returns. Starting from FALSE, the check also fails if the notification never comes.
        BOOL during = FALSE;
        static void Proc(void* p, NotifyInfo*) {
            static_cast<SaveSeen*>(p)->during = GetCOREInterface()->GetRendSaveFile();
        }
    } seen;
    RegisterNotification(&SaveSeen::Proc, &seen, NOTIFY_PRE_RENDERFRAME);
    ip->QuickRender();
    UnRegisterNotification(&SaveSeen::Proc, &seen);
    EXPECT_TRUE(seen.during);
    EXPECT_FALSE(ip->GetRendSaveFile());
    EXPECT_TRUE(ip->FrameWindowVisible());  // action 348
}

// A live record is opened at the start of the frame and the image is released at its end, ahead of
// the plug-in's handler. The record must survive without its bitmap pointer, and the interface's
// closing calls must run as usual.
TEST_F(CaptureInHost, LiveRecordsOfAVanishedImageAreCutLooseUnread) {
    Interface* ip = GetCOREInterface();
    struct OpenLive {
        static void Proc(void*, NotifyInfo*) {
            int w = 0, h = 0;
            float aspect = 0;
            InitLiveBuffer(4711, "", w, h, aspect);
        }
    } open;
    RegisterNotification(&OpenLive::Proc, &open, NOTIFY_PRE_RENDERFRAME);
    releaser_.atCode = NOTIFY_POST_RENDERFRAME;
    ip->QuickRender();
    UnRegisterNotification(&OpenLive::Proc, &open);
    ImageRecord* r = FindRecord(4711);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->live, 0);
    EXPECT_EQ(r->bitmap, nullptr);
    CloseLiveBuffer(4711);  // the user interface's close finds nothing to copy
    EXPECT_EQ(Recorded(), kCapturedLog);
    // Removes the record made here, so that it does not stay in the store for later tests.
    KeldraDeleteImage(4711);
}

// The values are sampled at the start of each view's frame, since they describe the view being
// rendered at that moment.
TEST_F(CaptureInHost, BatchRenderReportsItsViewsCameraAndFrameProgress) {
    Interface* ip = GetCOREInterface();
    INode* cam1 = ip->CreateNode(L"CamA");
    INode* cam2 = ip->CreateNode(L"CamB");
    GetBatchRenderMgr()->CreateView(cam1);
    GetBatchRenderMgr()->CreateView(cam2);
    struct Probe {
        std::vector<std::string> names;
        std::vector<int> handles;
        std::vector<unsigned> progress;
        static void Proc(void* p, NotifyInfo*) {
            auto* self = static_cast<Probe*>(p);
            // Zeroed, so that it reads as an empty name if the call writes nothing.
            char name[64] = {};
            self->handles.push_back(GetActiveViewportName(name, true));
            self->names.push_back(name);
            self->progress.push_back(GetRenderProgress());
        }
    } probe;
    RegisterNotification(&Probe::Proc, &probe, NOTIFY_PRE_RENDERFRAME);
    EXPECT_EQ(GetBatchRenderMgr()->Render(), 1);
    UnRegisterNotification(&Probe::Proc, &probe);
    EXPECT_EQ(probe.names, (std::vector<std::string>{"CamA", "CamB"}));
    EXPECT_EQ(probe.handles,
              (std::vector<int>{static_cast<int>(cam1->GetHandle()), static_cast<int>(cam2->GetHandle())}));
    EXPECT_EQ(probe.progress, (std::vector<unsigned>{0, 0}));  // the frame bar of each view
    EXPECT_FALSE(windows_->BatchProgress()->isVisible());
}

TEST_F(CaptureInHost, RendererChangeSetsTrackingAndThe32BitOutputOfTheThirdPartyRenderer) {
    handler_->loadStatus = 1;
    // Starts from true, so that the false expected after the change can only come from the script
    // having written it.
    Mxs(L"RecRoot.MouseTrackingSupported = true");
    Mxs(L"RecSettings.vrayForce32Bit = true");
    Mxs(L"renderers.current = Default_Scanline_Renderer()");  // the change runs postRendererChange
    EXPECT_EQ(Text(L"RecRoot.MouseTrackingSupported as string"), L"false");
    Mxs(L"renderers.current = V_Ray_Adv_3_00_03()");
    EXPECT_EQ(Text(L"RecRoot.MouseTrackingSupported as string"), L"true");  // version 3
    EXPECT_EQ(Text(L"renderers.current.output_force32bit_3dsmax_vfb as string"), L"true");
    // Before the user interface loaded, the change runs nothing.
    handler_->loadStatus = 0;
    // Drops the calls of the two changes above; otherwise the list could not be empty at the end.
    commands_.clear();
    Mxs(L"renderers.current = Default_Scanline_Renderer()");
    EXPECT_TRUE(commands_.empty());
}
