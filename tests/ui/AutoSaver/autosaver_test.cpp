// The auto-saver over a real viewer and history: when its timer starts, how
// long it counts, that its message saves image A only while A is the render it
// follows, never inside another save and never after the render ended, and that
// the timer's own thread hands the save to the user-interface thread. Then the
// network-render output settings: carried in the scene string and applied on a
// render node, which saves every frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <thread>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#include "platform/sdk/render.h"
#include "tests/common/taken_over_frame.h"
#include "ui/AutoSaver.h"
#include "ui/BackburnerOutputSettings.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

using namespace Keldra2;
using hostapp::FrameWindow;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

// Processes events until `done` holds; false when it did not within 30 s.
bool Eventually(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000) return false;
        QTest::qWait(2);
    }
    return true;
}

size_t Count(const std::wstring& text, const std::wstring& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class AutoSave : public keldra_test::TakenOverFrame {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenFrame());
        saver = Root::GetAutoSaver();
        ASSERT_NE(saver, nullptr) << "start-up made the auto-saver";
        ASSERT_TRUE(quon->Active());
        ASSERT_TRUE(dir.isValid());
        SettingsClass& s = *Root::Settings();
        s.historyPath = dir.filePath(QStringLiteral("history"));
        QDir().mkpath(s.historyPath);
        s.storeGBufferChannel = false;
        s.outputAfterRender = false;
        s.autoSaveTimer = true;
        s.autoSaveInterval = 15;
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        ip = GetCOREInterface();
        ip->SetRendWidth(8);
        ip->SetRendHeight(6);
        Output(QStringLiteral("beauty.png"));
        // No tick comes unless a test shortens the minute.
        AutoSaver::MinuteLength = std::chrono::hours(1);
        Logger::SetLoggingMode(1);
        the_listener->Clear();
    }
    void TearDown() override {
        AutoSaver::MinuteLength = minutes(1);
        SetHostDialogService(nullptr);
        if (History* h = Root::GetHistory()) h->DeleteAllEntries(true);
        Root::RenderSlaveMode = false;
        CloseFrame();
        ip->GetRendFileBI().SetName(L"");
        ip->SetRendTimeType(REND_TIMESINGLE);
        ip->SetRendFileNumberBase(0);
        Logger::SetLoggingMode(0);
    }
    // The host's render output, in the output folder.
    void Output(const QString& name, int timeType = REND_TIMESINGLE) {
        ip->GetRendFileBI().SetName(QDir(out).filePath(name).toStdWString().c_str());
        ip->SetRendTimeType(timeType);
    }
    // A render starts: its live entry becomes image A.
    ImageEntry* StartRender() {
        EXPECT_EQ(ip->QuickRender(), 1);
        Root::GetHistory()->AddLiveEntry(QStringLiteral("scene.max"), nullptr, QVariant());
        return quon->ImageA();
    }
    void SendAutoSave() { SendMessageW(quon->Hwnd(), Quon::Quon_AUTOSAVE, 0, 0); }
    QStringList Saved() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
    void ClearSaved() const {
        for (const QString& f : Saved()) QFile::remove(QDir(out).filePath(f));
    }
    std::wstring Heard() const { return the_listener->Text(); }

    QTemporaryDir dir;
    QString out;
    Interface* ip = nullptr;
    AutoSaver* saver = nullptr;
};

const QString kSaved = QStringLiteral("beauty_Keldra.png");

}  // namespace

TEST(AutoSaveInterval, AtLeastOneMinuteAndNoOverflow) {
    const struct {
        int minutes;
        milliseconds want;
    } cases[] = {
        {15, seconds(900)},
        {3, seconds(180)},
        {1, seconds(60)},
        {0, seconds(60)},
        {-20, seconds(60)},
        // A script may write anything; the count stays within 32 bits of milliseconds.
        {INT_MAX, minutes(INT_MAX / 60000)},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoSaver::IntervalOf(c.minutes), c.want) << c.minutes;
}

TEST_F(AutoSave, StartsOnlyWhenSwitchedOnAndNotOnARenderNode) {
    SettingsClass& s = *Root::Settings();
    s.autoSaveTimer = false;
    ImageEntry* first = StartRender();
    EXPECT_FALSE(saver->TimerRunning());
    EXPECT_EQ(saver->Image(), nullptr);
    root->PostRenderFrame();
    root->PostRender();
    EXPECT_EQ(Heard().find(L"Auto-"), std::wstring::npos) << "no timer: frames and the end say nothing";
    first->CloseLive();

    s.autoSaveTimer = true;
    Root::RenderSlaveMode = true;
    StartRender()->CloseLive();
    EXPECT_FALSE(saver->TimerRunning()) << "a render node never auto-saves";
    Root::RenderSlaveMode = false;

    // 0 minutes would save without pause: one minute.
    s.autoSaveInterval = 0;
    the_listener->Clear();
    ImageEntry* rendering = StartRender();
    EXPECT_TRUE(saver->TimerRunning());
    EXPECT_EQ(saver->Image(), rendering);
    EXPECT_EQ(saver->Interval(), AutoSaver::MinuteLength);
    EXPECT_NE(Heard().find(L"Auto-save timer started. Interval: 60 seconds"), std::wstring::npos);
    root->PostRenderFrame();
    EXPECT_NE(Heard().find(L"Frame complete. Auto-Save timer resetting."), std::wstring::npos);
    EXPECT_TRUE(saver->TimerRunning());
    rendering->CloseLive();
    root->PostRender();
    EXPECT_NE(Heard().find(L"Render complete. Auto-save timer stopped."), std::wstring::npos);
    EXPECT_FALSE(saver->TimerRunning());
    EXPECT_EQ(saver->Image(), nullptr);
}

// Switching A to an older image during a render suppresses the auto-saves
// until A is the rendering entry again.
TEST_F(AutoSave, MessageSavesImageAOnlyWhileItIsTheRenderBeingSaved) {
    ImageEntry* older = StartRender();
    older->CloseLive();
    root->PostRender();
    ImageEntry* rendering = StartRender();
    ASSERT_NE(older, rendering);
    ASSERT_EQ(saver->Image(), rendering);

    SendAutoSave();
    EXPECT_EQ(Saved(), QStringList{kSaved});
    ClearSaved();

    quon->SetImageA(older);
    the_listener->Clear();
    SendAutoSave();
    EXPECT_TRUE(Saved().isEmpty());
    EXPECT_NE(Heard().find(L"Quon_AUTOSAVE message received."), std::wstring::npos);
    EXPECT_NE(Heard().find(L"Auto-save skipped"), std::wstring::npos);

    quon->SetImageA(rendering);
    SendAutoSave();
    EXPECT_EQ(Saved(), QStringList{kSaved});
}

// A save waiting in the host's dialog holds the library's processing state; a
// tick delivered meanwhile (a dialog runs its own event loop) must not save.
TEST_F(AutoSave, NeverInsideAnotherSave) {
    class DialogThatLetsTheTickIn : public ScriptedDialogService {
    public:
        explicit DialogThatLetsTheTickIn(HWND viewer) : viewer_(viewer) {}
        bool ChooseImageFile(const FileRequest&, ImageFileAnswer&) override {
            ++asked;
            SendMessageW(viewer_, Quon::Quon_AUTOSAVE, 0, 0);
            return false;
        }
        int asked = 0;

    private:
        HWND viewer_;
    } dialog(quon->Hwnd());
    SetHostDialogService(&dialog);
    ImageEntry* rendering = StartRender();
    EXPECT_FALSE(rendering->SaveToFile()) << "the dialog was cancelled";
    EXPECT_EQ(dialog.asked, 1);
    EXPECT_TRUE(Saved().isEmpty());
    EXPECT_NE(Heard().find(L"Auto-save skipped: a save is in progress."), std::wstring::npos);
    EXPECT_FALSE(ImageEntry::SaveInProgress());
    SendAutoSave();
    EXPECT_EQ(Saved(), QStringList{kSaved}) << "the next tick saves again";
}

TEST_F(AutoSave, NoneAfterTheRenderEnded) {
    ImageEntry* rendering = StartRender();
    rendering->CloseLive();
    root->PostRender();
    // A tick whose message reaches the viewer only after the end.
    std::atomic<bool> sent{false};
    const HWND viewer = quon->Hwnd();
    std::thread late([&] {
        Quon::InvokeAutoSave(viewer);
        sent = true;
    });
    EXPECT_TRUE(Eventually([&] { return sent.load(); }));
    late.join();
    EXPECT_NE(Heard().find(L"Quon_AUTOSAVE message received."), std::wstring::npos);
    EXPECT_TRUE(Saved().isEmpty());
}

// The real timer: it ticks on its own thread, the save runs here, the next
// interval starts after it, and the render's end leaves no thread behind, also
// when the end comes while a tick waits for this thread.
TEST_F(AutoSave, TimerThreadHandsTheSaveToTheInterfaceThread) {
    Root::Settings()->autoSaveInterval = 1;
    AutoSaver::MinuteLength = milliseconds(5);
    const int threadsBefore = PoolTimer::LiveThreads();
    ImageEntry* rendering = StartRender();
    ASSERT_TRUE(Eventually([&] { return Saved() == QStringList{kSaved}; }));
    ClearSaved();
    ASSERT_TRUE(Eventually([&] { return Saved() == QStringList{kSaved}; })) << "it starts again";
    rendering->CloseLive();
    root->PostRender();
    ASSERT_TRUE(Eventually([&] { return PoolTimer::LiveThreads() == threadsBefore; }));
    ClearSaved();
    const size_t heard = Count(Heard(), L"Quon_AUTOSAVE message received.");
    QCoreApplication::processEvents();
    EXPECT_EQ(Count(Heard(), L"Quon_AUTOSAVE message received."), heard) << "nothing ticks after the end";
    EXPECT_TRUE(Saved().isEmpty());

    // The end while a tick may already wait for this thread: either way
    // nothing is saved and the thread ends.
    AutoSaver::MinuteLength = milliseconds(1);
    for (int i = 0; i < 5; ++i) {
        saver->RenderStarted(rendering);
        std::this_thread::sleep_for(milliseconds(i));
        root->PostRender();
        ASSERT_TRUE(Eventually([&] { return PoolTimer::LiveThreads() == threadsBefore; }));
        EXPECT_TRUE(Saved().isEmpty()) << i;
    }
}

// ---- network-render output settings ----

namespace {

const char* const kFieldOrder[] = {"XMLCanvasColor",
                                   "XMLControlsColor",
                                   "ShowRenderTime",
                                   "ShowScrollbars",
                                   "InterpolatedZoom",
                                   "DisableCCOutput",
                                   "DisableCC_RE",
                                   "DisableIcc",
                                   "UseMaxGammaForOutput",
                                   "DisableGamma_RE",
                                   "DisableSRGBForOutput",
                                   "OutputBackburnerRenders",
                                   "OutputPrefixSuffixMode",
                                   "OutputPrefixSuffix",
                                   "IncludeAllElementsInPsd",
                                   "PsdAlphaAsMask",
                                   "VrayForce32Bit",
                                   "UseAdvancedOptimizations",
                                   "CamLink"};

// Every carried setting away from its default.
void SubmitterSettings(SettingsClass& s) {
    s.SetXMLCanvasColor(QStringLiteral("1,2,3"));
    s.SetXMLControlsColor(QStringLiteral("200,100,50"));
    for (bool SettingsClass::*b :
         {&SettingsClass::showRenderTime, &SettingsClass::showScrollbars, &SettingsClass::interpolatedZoom,
          &SettingsClass::disableCCOutput, &SettingsClass::disableCC_RE, &SettingsClass::disableIccOutput,
          &SettingsClass::useMaxGammaForOutput, &SettingsClass::disableGamma_RE,
          &SettingsClass::disableSRGBForOutput, &SettingsClass::IncludeAllElementsInPsd,
          &SettingsClass::PsdAlphaAsMask, &SettingsClass::vrayForce32Bit,
          &SettingsClass::useAdvancedOptimizations, &SettingsClass::camLink})
        s.*b = !(s.*b);
    s.outputBackburnerRenders = true;
    s.outputPrefixSuffixMode = 1;
    s.outputPrefixSuffix = QStringLiteral("net_\u00e9");
}

}  // namespace

TEST_F(AutoSave, NetworkSettingsTravelInTheSceneAndRenderNodesSaveEachFrame) {
    SettingsClass& submitter = *Root::Settings();
    EXPECT_TRUE(root->GetBackburnerOutputSettings().isEmpty()) << "empty unless network output is on";
    SubmitterSettings(submitter);
    const QString scene = root->GetBackburnerOutputSettings();
    ASSERT_TRUE(scene.startsWith(QStringLiteral("B64")));
    const QByteArray xml = QByteArray::fromBase64(scene.mid(3).toLatin1());
    EXPECT_TRUE(xml.startsWith("<?xml")) << "a declaration, no byte-order mark";
    EXPECT_FALSE(xml.contains('\n')) << "not indented";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    const pugi::xml_node top = doc.document_element();
    EXPECT_STREQ(top.name(), "BackburnerOutputSettings");
    std::vector<std::string> names;
    for (pugi::xml_node n = top.first_child(); n; n = n.next_sibling()) names.emplace_back(n.name());
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kFieldOrder), std::end(kFieldOrder)));
    EXPECT_STREQ(top.child_value("OutputPrefixSuffix"), "net_\xc3\xa9");
    EXPECT_STREQ(top.child_value("XMLCanvasColor"), "1,2,3");

    // A render node starts from defaults and its own folders.
    Root::RenderSlaveMode = true;
    auto node = std::make_unique<SettingsClass>();
    node->historyPath = submitter.historyPath;
    node->storeGBufferChannel = false;
    node->saveCCinScene = node->saveStampingInScene = false;
    node->outputFolderMode = 1;
    Root::SetSettings(std::move(node));
    root->SetBackburnerOutputSettings(QString());
    EXPECT_FALSE(Root::Settings()->outputBackburnerRenders) << "empty text changes nothing";
    root->SetBackburnerOutputSettings(scene);
    SettingsClass& applied = *Root::Settings();
    SettingsClass expected;
    SubmitterSettings(expected);
    const BackburnerOutputSettings a = BackburnerOutputSettings::CreateFromGeneralSettings();
    BackburnerOutputSettings e;
    e.CopyFrom(expected);
    EXPECT_EQ(a.Serialize(), e.Serialize()) << "all 19 values arrived";
    EXPECT_EQ(applied.XMLControlsColor(), QStringLiteral("200,100,50"));
    EXPECT_TRUE(applied.saveCCinScene && applied.saveStampingInScene)
        << "the scene's colours and stamp apply";
    EXPECT_EQ(applied.outputFolderMode, 1) << "folders are the node's own";

    // Each frame is saved after it is rendered, under the carried prefix.
    Output(QStringLiteral("shot.png"), REND_TIMERANGE);
    ImageEntry* rendering = StartRender();
    EXPECT_FALSE(saver->TimerRunning());
    for (int f : {1, 2}) {
        rendering->SetFrame(f);
        root->PostRenderFrame();
    }
    EXPECT_EQ(Saved(), (QStringList{QString::fromUtf8("net_\xc3\xa9shot0001.png"),
                                    QString::fromUtf8("net_\xc3\xa9shot0002.png")}));
}

TEST(NetworkSettings, ReadingBack) {
    Root::Reset();
    Root::SetSettings(std::make_unique<SettingsClass>());
    // Without network output the scene's colours and stamp are switched off.
    BackburnerOutputSettings off;
    off.OutputBackburnerRenders = false;
    off.ApplyToGeneralSettings();
    EXPECT_FALSE(Root::Settings()->saveCCinScene || Root::Settings()->saveStampingInScene);

    // Plain XML is read as well; a missing element keeps its default, an
    // unknown one is ignored.
    const BackburnerOutputSettings plain = BackburnerOutputSettings::LoadFromString(QStringLiteral(
        "<?xml version=\"1.0\"?><BackburnerOutputSettings><CamLink>true</CamLink><Later>1</Later>"
        "</BackburnerOutputSettings>"));
    EXPECT_TRUE(plain.CamLink);
    EXPECT_EQ(plain.OutputPrefixSuffix, SettingsClass().outputPrefixSuffix);

    const char* const unreadable[] = {
        "B64@@@@",
        "not xml at all",
        "<ColorInfo/>",
        "<BackburnerOutputSettings><CamLink>perhaps</CamLink></BackburnerOutputSettings>",
        "<BackburnerOutputSettings><OutputPrefixSuffixMode>two</OutputPrefixSuffixMode></"
        "BackburnerOutputSettings>",
    };
    Root root;
    for (const char* text : unreadable) {
        EXPECT_THROW(root.SetBackburnerOutputSettings(QString::fromUtf8(text)), std::runtime_error) << text;
        EXPECT_FALSE(Root::Settings()->camLink) << "nothing applied: " << text;
    }
    Root::Reset();
}
