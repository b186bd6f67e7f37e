/*
 * Checks that messages and questions raised by the interface become message boxes of the host with
 * the right caption, text, buttons and icon. The scripted dialog service records each box and
 * supplies the button pressed. Unlike tests that replace the prompts, these keep the default ones,
 * so the whole path to the host is covered.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/sdk/host_ui.h"
#include "ui/Prompts.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"

using namespace Keldra2;

namespace {

class HostPrompts : public ::testing::Test {
protected:
    void SetUp() override {
        // The root's settings are static, so they are dropped before and after each test.
        Root::Reset();
        ResetPrompts();
        SetHostDialogService(nullptr);
        GetScriptedDialogService()->Clear();
    }
    void TearDown() override {
        Root::Reset();
        GetScriptedDialogService()->Clear();
    }
    const std::vector<ScriptedDialogService::MessageCall>& Boxes() {
        return GetScriptedDialogService()->MessageCalls();
    }
};

}  // namespace

TEST_F(HostPrompts, ADamagedSettingsFileIsReportedThroughTheHostAndStartUpGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("Keldra2.cfg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The elements are never closed, so the text is not well-formed XML and cannot be read as
    // settings.
    f.write("<SettingsClass><version>2.81");
    f.close();
    Root::InitSettings(dir.path());  // would wait forever at a modal box headless
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, Resources::MessageTitle().toStdWString());
    EXPECT_NE(Boxes()[0].text.find(L"Settings file is either corrupt"), std::wstring::npos);
    EXPECT_EQ(Boxes()[0].type, UINT(MB_OK | MB_ICONERROR));
    ASSERT_NE(Root::Settings(), nullptr);
    // Start-up goes on with usable settings despite the damaged file, which holds no history size
    // of its own.
    EXPECT_EQ(Root::Settings()->maxHistorySize, 25);
}

TEST_F(HostPrompts, QuestionsReturnTheButtonTheHostReports) {
    ScriptedDialogService* s = GetScriptedDialogService();
    EXPECT_TRUE(
        CurrentPrompts().confirm(QStringLiteral("Overwrite?"), Prompts::Icon::Warning));  // default OK
    s->PushMessageAnswer(IDCANCEL);
    EXPECT_FALSE(CurrentPrompts().confirm(QStringLiteral("Overwrite?"), Prompts::Icon::Warning));
    s->PushMessageAnswer(IDYES);
    EXPECT_TRUE(CurrentPrompts().ask(QStringLiteral("Delete all?"), Prompts::Icon::Information));
    s->PushMessageAnswer(IDNO);
    EXPECT_FALSE(CurrentPrompts().ask(QStringLiteral("Delete all?"), Prompts::Icon::Information));
    // Four questions give four boxes in call order: index 0 and 1 are the OK/Cancel ones, 2 and 3
    // the Yes/No ones.
    ASSERT_EQ(Boxes().size(), 4u);
    EXPECT_EQ(Boxes()[1].type, UINT(MB_OKCANCEL | MB_ICONWARNING));
    EXPECT_EQ(Boxes()[2].type, UINT(MB_YESNO | MB_ICONINFORMATION));
}
