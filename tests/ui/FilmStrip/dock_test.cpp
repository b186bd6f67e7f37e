// The film strip docked into the host's main window by the real start-up
// script (its dialog bar, panel and timer) and handed back when the bar floats.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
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
#include "platform/win32/hostwin.h"
#include "ui/Controls/MessageBoxExt.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/FilmStrip/FilmStripHostForm.h"
#include "ui/Prompts.h"
#include "ui/Root.h"

using namespace Keldra2;

namespace {

// Builds a small host around the real start-up script: main window, script built-ins and dialogs,
// then Root and the script that uses them. The order in SetUp matters, since each step relies on
// the ones before it.
class HostDock : public ::testing::Test {
protected:
    void SetUp() override {
        Root::Reset();
        // Settings go to a file in a temporary folder, so a run neither reads nor changes those of
        // the user.
        hostwin::SetRegistryFile(registryDir.filePath(QStringLiteral("registry.txt")).toStdString());
        CurrentPrompts().show = [](const QString&, Prompts::Icon) {};
        CurrentPrompts().ask = [](const QString&, Prompts::Icon) { return false; };
        // Boxes are recorded instead of shown, so a test can check that none appeared. The lambda
        // holds this fixture, so TearDown must reset the runner.
        MessageBoxExt::Runner() = [this](MessageBoxExt& box) {
            boxes.push_back(box.messageLabel()->text());
            return DialogResult::OK;
        };
        MarkMainThread();
        hostapp::InstallHostBuiltins();
        hostbridge::Install();
        hostdialogs::Install();
        windows = std::make_unique<hostapp::AppWindows>(false);
        windows->Main()->show();
        root = std::make_unique<Root>();
        // Initialize needs the handle of the main window, which therefore has to exist already.
        ASSERT_EQ(root->Initialize(reinterpret_cast<qint64>(windows->Main()->Handle()), true), 1);
        std::ifstream file(KELDRA_STARTUP_SCRIPT, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        ASSERT_TRUE(ExecuteMAXScriptFile(hostsdk::Wide(text.str()).c_str(), L"keldra2_startup.ms"));
        auto rol = mxs::FindRollout(L"Keldra2Rol");
        ASSERT_TRUE(rol);
        // Hands this Root to the script's rollout, so that the script's calls reach the same
        // object the test looks at.
        ASSERT_TRUE(rol->SetProperty(mxs::TheInterpreter(), L"root", hostbridge::Wrap(root.get())));
        form = Root::GetFilmStripHostForm();
        strip = Root::GetFilmStrip();
    }
    // Goes backwards: the script's dialog is destroyed while Root and the main window still exist,
    // then Root, and the windows last.
    void TearDown() override {
        ExecuteMAXScriptScript(
            L"if KeldraFilmStripRollout != undefined do destroyDialog KeldraFilmStripRollout");
        // processEvents does not carry out deferred deletes when called outside an event loop, so
        // they are sent explicitly before Root is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Root::Reset();
        QCoreApplication::processEvents();
        root.reset();
        windows.reset();
        the_listener->Clear();
        MessageBoxExt::ResetRunner();
        ResetPrompts();
        hostwin::SetRegistryFile(std::string());
    }
    // Picks an entry of the form's system menu by its text. An unknown text triggers nothing and
    // reports no failure, so callers must check the effect.
    void Choose(const QString& text) {
        QMenu* menu = hostwin::PopupSystemMenu(form->Handle(), QPoint(5, 5));
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->text() == text) a->trigger();
        menu->close();
        QCoreApplication::processEvents();
    }
    // Looked up at each call, because the script creates and destroys the dialog.
    QWidget* Bar() { return hostdialogs::DialogOf(mxs::FindRollout(L"KeldraFilmStripRollout").get()); }

    QTemporaryDir registryDir;
    std::unique_ptr<hostapp::AppWindows> windows;
    std::unique_ptr<Root> root;
    FilmStripHostForm* form = nullptr;
    FilmStrip* strip = nullptr;
    std::vector<QString> boxes;
};

}  // namespace

TEST_F(HostDock, TheSystemMenuDocksTheStripIntoTheHostAndHidingFloatsItBack) {
    form->Show();
    QCoreApplication::processEvents();
    Choose(QStringLiteral("Dock to Bottom"));
    EXPECT_TRUE(boxes.empty());
    // On failure the listener text is printed, as an error in the script would show up there.
    ASSERT_TRUE(form->DockedInMax()) << hostsdk::Utf8(the_listener->Text());
    EXPECT_FALSE(form->isVisible());
    QWidget* bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), windows->Main());
    ASSERT_NE(strip->parentWidget(), nullptr);
    // The strip sits in a panel inside the bar, and the bar in the main window, hence two parents
    // up.
    EXPECT_EQ(strip->parentWidget()->parentWidget(), bar);
    // Asks the script side as well, so both views of the docking must agree.
    EXPECT_EQ(mxs::TheInterpreter().Execute(L"cui.getDockState KeldraFilmStripRollout").AsString(),
              L"cui_dock_bottom");
    QApplication::processEvents();
    EXPECT_EQ(strip->width(), windows->Main()->width());
    EXPECT_TRUE(strip->isVisible());

    // Hiding the docked strip floats the bar; the script hands the strip back.
    QTest::qWait(400);
    form->Hide();
    // The strip is not handed back within Hide itself, so the test waits up to 5 seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->DockedInMax(); }, 5000));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(strip->parentWidget(), form);
    // MAXScript starts its error reports with "-- ", so none in the listener means the script
    // reported no error.
    EXPECT_EQ(the_listener->Text().find(L"-- "), std::wstring::npos) << hostsdk::Utf8(the_listener->Text());
}
