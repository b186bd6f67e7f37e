// The root object's start-up steps for the viewer and the history, and the
// history as the start-up script reaches it through the bridge.
#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/core_interface.h"
#include "tests/ui/history/history_fixture.h"
#include "ui/Prompts.h"

using namespace history_test;

namespace {

// Turns a script's runtime error into its description, so a failing script appears as a readable
// mismatch in EXPECT_EQ instead of ending the test with an exception. Other exception types pass
// through.
std::wstring Mxs(const std::wstring& code) {
    try {
        return mxs::TheInterpreter().Execute(code).AsString();
    } catch (const mxs::RuntimeError& e) {
        return e.Describe();
    }
}

class RootHistoryTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        // The host's folders inside the test's own: the history lives in its temp folder.
        oldHome = IPathConfigMgr::GetPathConfigMgr()->HostHome();
        // The previous home was read just before this overwrites it. The path manager outlives the
        // test, so TearDown has to put the old value back.
        IPathConfigMgr::GetPathConfigMgr()->SetHostHome(folder.toStdWString());
        // Any message shown counts as a failure, so a start-up step that reports a problem fails
        // the test even when its return value looks right.
        CurrentPrompts().show = [](const QString& text, Prompts::Icon) {
            ADD_FAILURE() << text.toStdString();
        };
    }
    void TearDown() override {
        // The script global is emptied before the root is deleted, so the interpreter is not left
        // holding a wrapper around a destroyed object.
        mxs::TheInterpreter().SetGlobal(L"testRoot", mxs::Value());
        root.reset();
        IPathConfigMgr::GetPathConfigMgr()->SetHostHome(oldHome);
        ResetPrompts();
        HistoryTest::TearDown();
    }
    // Called by each test rather than from SetUp, so that a test can first put files where
    // start-up will look for them. The fixture keeps ownership of the root.
    int Initialize() {
        root = std::make_unique<Root>();
        return root->Initialize(0, true);
    }
    std::wstring oldHome;
    std::unique_ptr<Root> root;
};

}  // namespace

TEST_F(RootHistoryTest, StartUpCreatesTheViewerAndTheHistoryAndReloadsIt) {
    const QString temp = folder + QStringLiteral("/temp");
    QDir().mkpath(temp);
    // The cache file has to exist before Initialize runs, because the reloaded entry is expected
    // as soon as start-up returns.
    WriteTestCache(
        QFile::encodeName(temp + QStringLiteral("/Keldra2_260101_000000_001_0.quon")).toStdString(), 0,
        "Main", kW, kH);
    ASSERT_EQ(Initialize(), 1);
    History* h = Root::GetHistory();
    ASSERT_NE(h, nullptr);
    ASSERT_NE(Root::GetQuon(), nullptr);
    EXPECT_EQ(h->Viewer(), Root::GetQuon());
    EXPECT_EQ(root->property("history").value<QObject*>(), h);
    EXPECT_EQ(root->property("quon").value<QObject*>(), Root::GetQuon());
    ASSERT_EQ(h->Count(), 1);
    // The reloaded entry is image A although nothing here selected it.
    EXPECT_EQ(Root::GetQuon()->ImageA(), h->Entry(0));
    EXPECT_EQ(KeldraUnloadImage(h->GetImageID(0)), 1);

    // Kept across the shutdown unless the settings delete it.
    root->OnShutdown();
    EXPECT_EQ(h->Count(), 1);
    // The setting is read at each shutdown: the same root keeps its entry on the first call and,
    // with the flag set, drops both the entry and its file on the second.
    Root::Settings()->deleteHistoryOnShutdown = true;
    root->OnShutdown();
    EXPECT_EQ(h->Count(), 0);
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/Keldra2_260101_000000_001_0.quon")));
}

TEST_F(RootHistoryTest, TheStartUpScriptsCallsReachTheHistory) {
    ASSERT_EQ(Initialize(), 1);
    hostbridge::Install();
    // The wrapper refers to the root that the fixture owns, so this global must be cleared before
    // the root goes.
    mxs::TheInterpreter().SetGlobal(L"testRoot", hostbridge::Wrap(root.get()));
    Render();
    // As the start-up script registers the renderer and starts a render.
    const std::wstring start =
        LR"ms(
        global testRenderer = #(#a, "the renderer copy")
        local h = testRoot.history
        if not (h.Renderers.ContainsKey 7) do h.AddRenderer 7 "Scanline" "#(#antiAliasing, #filterMaps)"
        h.AddLiveEntry "scene.max" h.Renderers.item[7] testRenderer
        h.Count)ms";
    EXPECT_EQ(Mxs(start), L"1");
    ImageEntry* e = Root::GetHistory()->Entry(0);
    // Requested properties are zero-based indices, while script arrays start at 1, which is why
    // the script below reads names[p + 1].
    e->SetRequestedProperties({1});
    const std::wstring stamp =
        LR"ms(
        local img = testRoot.quon.imageA
        local names = img.renderer.propertyNames
        for p in img.requestedProperties do img.rendererValues.item[p] = names[p + 1]
        img.RendererInstance == testRenderer)ms";
    // The last expression compares the renderer read back from the entry with the one passed in,
    // so the script value must survive the trip through C++.
    EXPECT_EQ(Mxs(stamp), L"true");
    // For p = 1 the script stores names[2], filterMaps, in slot 1. Slot 0 was not requested and
    // stays an empty string.
    EXPECT_EQ(e->RendererValues(), (QStringList{QString(), QStringLiteral("filterMaps")}));
    // Before each frame the library hands the frame number to image A.
    EXPECT_EQ(Mxs(L"testRoot.SetFrame 7; testRoot.quon.imageA.Frame"), L"7");
    EXPECT_TRUE(e->TitleString().endsWith(QStringLiteral(", Frame 7"))) << e->TitleString().toStdString();
    EXPECT_EQ(Mxs(L"testRoot.quon.imageA.CloseLive()"), L"OK");
    EXPECT_FALSE(e->IsRendering());

    EXPECT_EQ(Mxs(L"testRoot.history.images.item[0].GetValue \"Width\""), L"8");
    EXPECT_EQ(Mxs(L"testRoot.history.SetB 0; testRoot.history.IndexB"), L"0");
    // The history holds one entry, so index 5 is out of range. The C++ error must arrive as a
    // script error that try/catch can read.
    EXPECT_EQ(Mxs(L"try (testRoot.history.SetA 5) catch (getCurrentException())"),
              L"-- Runtime error: Invalid image index.");
    EXPECT_EQ(Mxs(L"testRoot.history.GetImageID 0"),
              QString::number(e->Elements().front().id).toStdWString());
    // The entry behind e is deleted here, so e must not be used after this line.
    EXPECT_EQ(Mxs(L"testRoot.history.DeleteEntryExternal 0; testRoot.history.Count"), L"0");
}

TEST_F(RootHistoryTest, AfterEachFrameImageAIsSavedWhenTheSettingsAsk) {
    ASSERT_EQ(Initialize(), 1);
    Render();
    Root::GetHistory()->AddLiveEntry(QStringLiteral("scene.max"), nullptr, QVariant());
    Root::GetQuon()->ImageA()->CloseLive();
    const QString out = folder + QStringLiteral("/frames");
    QDir().mkpath(out);
    // This is a reference to the host's own output settings, so the name set here outlasts the
    // test unless it is cleared at the end.
    BitmapInfo& bi = ip->GetRendFileBI();
    bi.SetName((out + QStringLiteral("/beauty.exr")).toStdWString().c_str());
    Root::Settings()->outputFolderMode = 1;
    // With mode 2 the text goes between name and extension: beauty.exr is saved as beauty_K.exr.
    Root::Settings()->outputPrefixSuffixMode = 2;
    Root::Settings()->outputPrefixSuffix = QStringLiteral("_K");
    const struct {
        bool afterRender, slave, backburner, saved;
    } cases[] = {
        {false, false, false, false},
        {true, false, false, true},
        {false, false, true, false},  // network-render output is a render slave's
        {false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.afterRender << c.slave << c.backburner);
        // The folder is emptied for each row, or the file saved by the second row would still be
        // there when the third expects none.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        Root::Settings()->outputAfterRender = c.afterRender;
        Root::Settings()->outputBackburnerRenders = c.backburner;
        Root::RenderSlaveMode = c.slave;
        root->PostRenderFrame();
        EXPECT_EQ(QFile::exists(out + QStringLiteral("/beauty_K.exr")), c.saved);
    }
    // Slave mode is static and the last row leaves it on, so it is switched off for later tests.
    Root::RenderSlaveMode = false;
    bi.SetName(L"");
}
