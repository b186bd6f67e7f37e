/*
 * Drives the start-up script's film-strip functions against a main window and checks where the
 * strip's widget ends up. The fixture installs the built-ins, opens the windows, runs the script
 * file and puts a wrapped FakeRoot in the rollout's root property, which gives the script a strip
 * and its form. The tests then call dockFilmStrip and undockFilmStrip through Script() and read
 * the outcome from widget parents, geometry and the form's return count. The wait between docking
 * and undocking decides whether the strip is handed back or stays in the floating bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/app/app_windows.h"
#include "platform/app/host_builtins.h"
#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/dialogs/dialogs.h"
#include "platform/maxscript/extension.h"
#include "platform/maxscript/listener.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/sdk_text.h"
#include "tests/common/qt_test_main.h"

namespace {

// What the start-up script's film-strip functions need of the UI's root: the
// strip control and its host form, which takes the strip back.
class FakeHostForm : public QWidget {
    Q_OBJECT
public:
    FakeHostForm() : strip(new QWidget(this)) {
        new QVBoxLayout(this);
        layout()->addWidget(strip);
        resize(300, 100);
    }
    ~FakeHostForm() override {
        // While the strip is docked it is a child of another widget, so Qt's deletion of this
        // form's children would miss it. The QPointer reads null if the strip has already been
        // destroyed with its other parent, which avoids a double delete.
        if (strip && strip->parentWidget() != this) delete strip.data();
    }
    QPointer<QWidget> strip;
    int returned = 0;
    Q_INVOKABLE void ReturnFromDock() {
        // Adding the strip to this form's layout also makes it a child of the form again. The
        // count goes up last, so a test that waits on it finds the strip already back.
        layout()->addWidget(strip);
        strip->show();
        ++returned;
    }
};

class FakeRoot : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* FilmStrip READ FilmStrip)
    Q_PROPERTY(QObject* filmStripHostForm READ HostForm)
public:
    FakeHostForm form;
    QObject* FilmStrip() { return form.strip.data(); }
    QObject* HostForm() { return &form; }
};

bool Script(const std::wstring& code) { return ExecuteMAXScriptScript(code.c_str()); }

class FilmStripDock : public ::testing::Test {
protected:
    void SetUp() override {
        MarkMainThread();
        hostapp::InstallHostBuiltins();
        hostbridge::Install();
        hostdialogs::Install();
        windows_ = std::make_unique<hostapp::AppWindows>(false);
        windows_->Main()->show();
        std::ifstream file(KELDRA_STARTUP_SCRIPT, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(ExecuteMAXScriptFile(hostsdk::Wide(text.str()).c_str(), L"keldra2_startup.ms"));
        auto rol = mxs::FindRollout(L"Keldra2Rol");
        ASSERT_TRUE(rol);
        // The script reaches the strip and its form through this wrapper. The fixture owns root_,
        // and TearDown closes the dialog and the windows before root_ is destroyed.
        ASSERT_TRUE(rol->SetProperty(mxs::TheInterpreter(), L"root", hostbridge::Wrap(&root_)));
    }
    void TearDown() override {
        // A test may end with the bar still open, as the floating one does. The check for
        // undefined lets this line run even if the script never defined the rollout.
        Script(L"if KeldraFilmStripRollout != undefined do destroyDialog KeldraFilmStripRollout");
        // Widgets marked with deleteLater() go now, while the main window and root_ still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows_.reset();
        the_listener->Clear();
    }
    QWidget* Bar() { return hostdialogs::DialogOf(mxs::FindRollout(L"KeldraFilmStripRollout").get()); }

    // Docks at `where`, checks the bar's place in the main window, then floats
    // it as the form's Hide() does and waits for the strip to come back.
    void DockAndUndock(const wchar_t* where, bool top) {
        hostapp::HostMainWindow* main = windows_->Main();
        // The form counts across dockings, so the check is relative: in the top-then-bottom test
        // the second call starts from 1 and waits for 2.
        const int returnedBefore = root_.form.returned;
        ASSERT_TRUE(Script(std::wstring(L"Keldra2Rol.dockFilmStrip \"") + where + L"\""))
            << hostsdk::Utf8(the_listener->Text());
        QWidget* bar = Bar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->parentWidget(), main);
        EXPECT_FALSE(bar->isWindow());
        // The strip sits in the bar's panel, which follows the bar's size.
        ASSERT_NE(root_.form.strip->parentWidget(), nullptr);
        EXPECT_EQ(root_.form.strip->parentWidget()->parentWidget(), bar);
        // Pending resize events are handled before the panel's size is compared with the bar's.
        QApplication::processEvents();
        EXPECT_EQ(root_.form.strip->parentWidget()->size(), bar->size());
        EXPECT_EQ(bar->width(), main->width());
        EXPECT_EQ(bar->height(), 100);  // the form's height
        const QRect area = main->ViewportArea();
        // The viewport loses the bar's 100 rows at either edge, on top of the band that is there
        // without a bar.
        EXPECT_EQ(area.height(), main->height() - hostapp::HostMainWindow::kBandHeight - 100);
        if (top) {
            EXPECT_EQ(bar->y(), hostapp::HostMainWindow::kBandHeight);
            // QRect::bottom() is the last row inside the rectangle. With a band of B rows the bar
            // covers B to B + 99, and the viewport starts at B + 100.
            EXPECT_EQ(area.top(), bar->geometry().bottom() + 1);
        } else {
            EXPECT_EQ(bar->geometry().bottom(), main->height() - 1);
            EXPECT_EQ(area.bottom(), bar->y() - 1);
        }
        EXPECT_EQ(main->Panel()->geometry(), area);
        EXPECT_EQ(mxs::TheInterpreter().Execute(L"cui.getDockState KeldraFilmStripRollout").AsString(),
                  top ? L"cui_dock_top" : L"cui_dock_bottom");

        // The first tick arms the undock; floating then hands the strip back.
        QTest::qWait(400);
        // The QPointer turns null when the bar is destroyed, so it can be tested later where a
        // plain pointer would dangle.
        QPointer<QWidget> gone = bar;
        ASSERT_TRUE(Script(L"Keldra2Rol.undockFilmStrip()")) << hostsdk::Utf8(the_listener->Text());
        QTRY_COMPARE_WITH_TIMEOUT(root_.form.returned, returnedBefore + 1, 5000);
        EXPECT_EQ(root_.form.strip->parentWidget(), &root_.form);
        EXPECT_EQ(mxs::TheInterpreter().Execute(L"KeldraFilmStripRollout.open").AsString(), L"false");
        // Deferred deletes are delivered explicitly, so the bar's destruction can be checked on
        // the next line without another wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(main->ViewportArea().top(), hostapp::HostMainWindow::kBandHeight);
        EXPECT_EQ(main->ViewportArea().height(), main->height() - hostapp::HostMainWindow::kBandHeight);
    }

    std::unique_ptr<hostapp::AppWindows> windows_;
    FakeRoot root_;
};

}  // namespace

TEST_F(FilmStripDock, TheStartUpScriptDocksTheStripTopThenBottomAndGivesItBack) {
    DockAndUndock(L"top", true);
    DockAndUndock(L"bottom", false);
    // The listener is cleared at TearDown, so this looks at what the start-up script and both
    // dockings wrote.
    EXPECT_EQ(the_listener->Text().find(L"-- "), std::wstring::npos) << hostsdk::Utf8(the_listener->Text());
}

// Undocked before the first tick, the bar floats and keeps the strip: the script
// arms the hand-back only once the dock has settled.
TEST_F(FilmStripDock, FloatingBeforeTheFirstTickKeepsTheBar) {
    ASSERT_TRUE(Script(L"Keldra2Rol.dockFilmStrip \"top\""));
    ASSERT_TRUE(Script(L"Keldra2Rol.undockFilmStrip()"));
    // The wait comes after the undock here, which gives the script's ticks time to run and shows
    // that they do not hand the strip back late.
    QTest::qWait(400);
    QWidget* bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isWindow());
    EXPECT_EQ(root_.form.returned, 0);
    EXPECT_EQ(root_.form.strip->parentWidget()->parentWidget(), bar);
}

int main(int argc, char** argv) { return keldra_test::RunQtTests(argc, argv); }

#include "dock_test.moc"
