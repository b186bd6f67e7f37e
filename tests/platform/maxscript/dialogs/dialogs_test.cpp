/*
 * Drives rollout dialogs from scripts and checks the real Qt widgets behind them: opening and
 * closing, timers, panels that host a bridged widget, and bars docked into a main window. Tests
 * send script text to the interpreter, then compare what scripts report with the widget found for
 * the rollout. Script globals outlive a single test, so the fixture destroys dlgA and dlgB, drops
 * the bar host and clears the Listener after each one. Closed dialogs are deleted through Qt's
 * deferred deletion, so a test has to flush those events before it can see the widget gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/dialogs/dialogs.h"
#include "platform/maxscript/extension.h"
#include "platform/maxscript/listener.h"
#include "tests/common/qt_test_main.h"

namespace {

mxs::Value Script(const std::wstring& code) { return mxs::TheInterpreter().Execute(code); }
std::wstring Text(const std::wstring& code) { return Script(code).AsString(); }
// Returns the bare message, without the prefix Describe() would add. The fallback text makes a
// script that wrongly succeeds fail the comparison visibly.
std::wstring ErrorOf(const std::wstring& code) {
    try {
        Script(code);
    } catch (const mxs::RuntimeError& e) {
        return e.message();
    }
    return L"(no error)";
}
QWidget* DialogOf(const wchar_t* global) { return hostdialogs::DialogOf(mxs::FindRollout(global).get()); }
// Delivers pending deferred deletions at once, for all objects, without running the event loop.
void DeleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Stands in for the host's main window: records the bars docked into it.
class FakeBarHost : public hostdialogs::DialogBarHost {
public:
    QWidget window;
    std::vector<std::pair<QWidget*, hostdialogs::DockEdge>> docked;
    FakeBarHost() { window.resize(800, 600); }
    QWidget* Window() override { return &window; }
    // Reparenting hides a widget, so the bar has to be shown again. Any edge other than Top goes
    // to the bottom: a bar 70 high lands at y = 600 - 70 = 530. Stretching it to 800 wide is what
    // triggers the rollout's resized handler.
    void DockBar(QWidget* bar, hostdialogs::DockEdge edge) override {
        bar->setParent(&window);
        bar->setGeometry(0, edge == hostdialogs::DockEdge::Top ? 0 : 600 - bar->height(), 800, bar->height());
        bar->show();
        docked.emplace_back(bar, edge);
    }
    void UndockBar(QWidget* bar) override {
        // Drops only the record. Making the bar a window of its own again, at its old size, is
        // left to the caller, and the docking test checks that this happens.
        std::erase_if(docked, [bar](auto& d) { return d.first == bar; });
    }
};

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        hostbridge::Install();
        hostdialogs::Install();
    }
    void TearDown() override {
        // A test may define only one of the two rollouts, hence the check for undefined.
        Script(L"for r in #(dlgA, dlgB) where r != undefined do destroyDialog r");
        DeleteLater();
        // The host is a local of the test that set it, so the pointer must not carry over into the
        // next test.
        hostdialogs::SetDialogBarHost(nullptr);
        the_listener->Clear();
    }
};

}  // namespace

// A rollout defined inside a function, shown and closed: its handlers see the
// rollout's locals, the window has the asked size and title.
TEST_F(Dialogs, CreateAndDestroyARolloutDefinedInAFunction) {
    // The open handler builds its text from the rollout's local who, so "open me" in events proves
    // that handlers see those locals even though the function has already returned.
    Script(
        LR"(global dlgA
global events = #()
fn makeIt = (
  rollout dlgA "Some Title" width:200 height:80 (
    local who = "me"
    on dlgA open do append events ("open " + who)
    on dlgA close do append events "close"
  )
)
makeIt())");
    EXPECT_EQ(Text(L"dlgA.open"), L"false");
    // An explicit size wins over the 200 by 80 in the definition.
    EXPECT_EQ(Text(L"createDialog dlgA 300 120"), L"true");
    QWidget* d = DialogOf(L"dlgA");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isWindow());
    EXPECT_EQ(d->size(), QSize(300, 120));
    EXPECT_EQ(d->windowTitle(), "Some Title");
    EXPECT_EQ(Text(L"dlgA.open"), L"true");
    EXPECT_NE(ErrorOf(L"createDialog dlgA").find(L"already displayed"), std::wstring::npos);

    // Closing has two stages: the rollout loses its dialog at once, but the widget lives until the
    // deferred deletion runs. The QPointer shows the second stage.
    QPointer<QWidget> gone = d;
    Script(L"destroyDialog dlgA");
    EXPECT_EQ(DialogOf(L"dlgA"), nullptr);
    DeleteLater();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(Text(L"dlgA.open"), L"false");
    EXPECT_EQ(Text(L"events as string"), LR"(#("open me", "close"))");
    Script(L"destroyDialog dlgA");  // not displayed: nothing happens

    // Without a size the definition's is taken.
    Script(L"createDialog dlgA");
    EXPECT_EQ(DialogOf(L"dlgA")->size(), QSize(200, 80));
    EXPECT_NE(ErrorOf(L"createDialog 42").find(L"needs a rollout"), std::wstring::npos);
    // dlgB has no rollout at this point; what counts is that an error is raised, not its wording.
    EXPECT_NE(ErrorOf(L"createDialog dlgB"), L"(no error)");
}

// Timers tick only while their rollout is displayed; `active` starts and stops them.
TEST_F(Dialogs, TimersTickWhileDisplayed) {
    Script(
        LR"(global dlgA, tickCount = 0
rollout dlgA "T" (
  timer clock interval:10 active:true
  on clock tick do tickCount += 1
))");
    // Several times the 10 ms interval, so a timer running without a dialog would have ticked by
    // now.
    QTest::qWait(60);
    EXPECT_EQ(Text(L"tickCount"), L"0");
    Script(L"createDialog dlgA");
    // Polls with the event loop running, for up to 5 seconds, so a slow machine delays the test
    // rather than failing it.
    QTRY_VERIFY_WITH_TIMEOUT(Script(L"tickCount").ToInt() >= 3, 5000);
    EXPECT_EQ(Text(L"dlgA.clock.interval"), L"10");
    Script(L"dlgA.clock.active = false");
    EXPECT_EQ(Text(L"dlgA.clock.active"), L"false");
    const int stopped = Script(L"tickCount").ToInt();
    // The timer's own counter and the script's global both started at 0 and must agree.
    EXPECT_EQ(Script(L"dlgA.clock.ticks").ToInt(), stopped);
    QTest::qWait(60);
    EXPECT_EQ(Script(L"tickCount").ToInt(), stopped);
    Script(L"dlgA.clock.interval = 5; dlgA.clock.active = true");
    QTRY_VERIFY_WITH_TIMEOUT(Script(L"tickCount").ToInt() > stopped, 5000);
    EXPECT_NE(ErrorOf(L"dlgA.clock.interval = 0").find(L"above 0"), std::wstring::npos);

    // An error in a tick is reported on the Listener, not thrown into the event loop.
    Script(L"rollout dlgB \"E\" (\n timer t interval:5\n on t tick do (t.active = false; undefinedFn())\n)");
    Script(L"createDialog dlgB");
    // The report names both the handler, t.tick, and the failing call. The handler switches its
    // timer off before failing, so the error does not repeat every 5 ms.
    QTRY_VERIFY_WITH_TIMEOUT(the_listener->Text().find(L"t.tick") != std::wstring::npos, 5000);
    EXPECT_NE(the_listener->Text().find(L"undefinedFn"), std::wstring::npos);
    Script(L"destroyDialog dlgA");
    // Taken after the dialog is destroyed: the clock was still active until then, so a constant
    // count shows that closing stops it.
    const int closed = Script(L"tickCount").ToInt();
    QTest::qWait(40);
    EXPECT_EQ(Script(L"tickCount").ToInt(), closed);
}

// A panel control is a real widget at its place in the dialog; Controls.Add
// moves a bridged widget into it, and the widget outlives the dialog.
TEST_F(Dialogs, APanelHostsABridgedWidgetAndGivesItBack) {
    // Lives on the stack, so the dialog must hand it back before it is deleted. A widget left as a
    // child would be deleted along with its parent.
    QWidget strip;
    strip.setObjectName("strip");
    mxs::RegisterGlobal(L"theStrip", hostbridge::Wrap(&strip), false);
    Script(
        LR"(global dlgA, sizes = #()
rollout dlgA "P" width:300 height:90 (
  dotNetControl Panel "System.Windows.Forms.Panel" pos:[10,5] width:250 height:60
  on dlgA open do Panel.Controls.Add theStrip
  on dlgA resized size do (append sizes size; Panel.width = size.x - 20)
))");
    Script(L"createDialog dlgA");
    QWidget* d = DialogOf(L"dlgA");
    ASSERT_NE(d, nullptr);
    // The open handler has already run inside createDialog, so the strip's parent is now the
    // panel's widget.
    QWidget* panel = strip.parentWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), d);
    EXPECT_EQ(panel->geometry(), QRect(10, 5, 250, 60));
    EXPECT_EQ(Text(L"dlgA.Panel.Controls.count"), L"1");
    QApplication::processEvents();
    EXPECT_EQ(strip.geometry(), panel->rect());  // the panel's controls fill it
    EXPECT_TRUE(strip.isVisible());

    // The resized handler sets the panel's width to 400 - 20 = 380. The single entry in sizes also
    // shows that creating the dialog did not count as a resize.
    d->resize(400, 90);
    QApplication::processEvents();
    EXPECT_EQ(Text(L"sizes as string"), L"#([400,90])");
    EXPECT_EQ(panel->width(), 380);
    EXPECT_EQ(Text(L"dlgA.Panel.width"), L"380");

    Script(L"destroyDialog dlgA");
    // Given back at once, before the dialog is actually deleted: without a parent and hidden.
    EXPECT_EQ(strip.parentWidget(), nullptr);
    EXPECT_FALSE(strip.isVisible());
    DeleteLater();
    EXPECT_EQ(strip.objectName(), "strip");  // alive

    // An unsupported control class is refused when the rollout is defined, before any dialog
    // exists, and the message names the class that works.
    EXPECT_NE(ErrorOf(L"rollout dlgB \"X\" ( dotNetControl b \"System.Windows.Forms.Button\" )")
                  .find(L"System.Windows.Forms.Panel"),
              std::wstring::npos);
    Script(L"rollout dlgB \"X\" ( dotNetControl p \"System.Windows.Forms.Panel\" )");
    Script(L"createDialog dlgB");
    EXPECT_NE(ErrorOf(L"dlgB.p.Controls.Add 3").find(L"needs a control"), std::wstring::npos);
    // The strip is about to go out of scope, so the global that wraps it is removed first.
    mxs::UnregisterGlobal(L"theStrip");
}

// Dialog bars: registered with style names, docked where the styles allow,
// their dock state, floating again, unregistered.
TEST_F(Dialogs, DialogBarsDockWhereTheirStylesAllow) {
    Script(
        LR"(global dlgA, resizes = 0
rollout dlgA "Bar" width:300 height:70 ( on dlgA resized s do resizes += 1 ))");
    Script(L"createDialog dlgA");
    QWidget* d = DialogOf(L"dlgA");
    EXPECT_NE(ErrorOf(L"cui.DockDialogBar dlgA #cui_dock_top").find(L"not a registered dialog bar"),
              std::wstring::npos);
    EXPECT_NE(
        ErrorOf(L"cui.RegisterDialogBar dlgA style:#(#cui_floatable, #cui_nonsense)").find(L"unknown style"),
        std::wstring::npos);
    Script(L"cui.RegisterDialogBar dlgA style:#(#cui_floatable, #cui_dock_bottom, #cui_handles)");
    EXPECT_EQ(Text(L"cui.getDockState dlgA"), L"cui_floatable");
    // The styles allow the bottom, so the missing main window is the one thing left to fail.
    EXPECT_NE(ErrorOf(L"cui.DockDialogBar dlgA #cui_dock_bottom").find(L"no main window"),
              std::wstring::npos);

    FakeBarHost host;
    hostdialogs::SetDialogBarHost(&host);
    EXPECT_NE(ErrorOf(L"cui.DockDialogBar dlgA #cui_dock_top").find(L"do not allow"), std::wstring::npos);
    // The left edge is missing from the styles too, yet the message is about supported edges, so
    // that check comes before the style check.
    EXPECT_NE(ErrorOf(L"cui.DockDialogBar dlgA #cui_dock_left").find(L"top and the bottom"),
              std::wstring::npos);
    // A baseline, so that the counts below cover only docking and floating: one resize from 300 to
    // 800 wide, and one back.
    const int before = Script(L"resizes").ToInt();
    Script(L"cui.DockDialogBar dlgA #cui_dock_bottom");
    EXPECT_EQ(Text(L"cui.getDockState dlgA"), L"cui_dock_bottom");
    ASSERT_EQ(host.docked.size(), 1u);
    EXPECT_EQ(host.docked[0].first, d);
    EXPECT_FALSE(d->isWindow());
    EXPECT_EQ(d->parentWidget(), &host.window);
    EXPECT_EQ(Script(L"resizes").ToInt(), before + 1);

    Script(L"cui.FloatDialogBar dlgA");
    EXPECT_EQ(Text(L"cui.getDockState dlgA"), L"cui_floatable");
    EXPECT_TRUE(host.docked.empty());
    EXPECT_TRUE(d->isWindow());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->size(), QSize(300, 70));
    EXPECT_EQ(Script(L"resizes").ToInt(), before + 2);

    // Unregistering a docked bar floats it first.
    Script(L"cui.DockDialogBar dlgA #cui_dock_bottom");
    // Besides removing the registration, this must take the bar out of the host's window, which
    // would otherwise delete it as a child when host goes out of scope.
    Script(L"cui.UnRegisterDialogBar dlgA");
    EXPECT_TRUE(host.docked.empty());
    EXPECT_TRUE(d->isWindow());
    EXPECT_NE(ErrorOf(L"cui.getDockState dlgA").find(L"not a registered"), std::wstring::npos);
}

// Widgets and timers need a running Qt application, so the tests go through the shared Qt runner
// instead of gtest's default main.
int main(int argc, char** argv) { return keldra_test::RunQtTests(argc, argv); }
