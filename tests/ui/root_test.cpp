/*
 * Creates the root object by name, as a script host would, runs its start-up through Qt's
 * meta-object system and checks what that leaves behind. The static state of Root, the logger's
 * mode, the properties a script reads next and the colours taken from the host are compared in
 * turn. Root and the prompts are reset at the end because both outlive the test.
 */
#include <gtest/gtest.h>
#include <QMetaObject>

#include "platform/sdk/host_ui.h"
#include "ui/Module.h"
#include "ui/Prompts.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/SystemInfo.h"
#include "ui/history/Logger.h"

using namespace Keldra2;

TEST(Root, InitializeRunsTheStartUpStepsThatExist) {
    Root::Reset();
    QStringList shown;
    // The function refers to the local list shown, so the prompts must be reset before this test
    // returns.
    CurrentPrompts().show = [&](const QString& text, Prompts::Icon) { shown << text; };
    std::unique_ptr<QObject> root(CreateModuleObject(QStringLiteral("Keldra2.Root")));
    ASSERT_NE(root, nullptr);
    // An unknown type name gives null instead of some default object.
    EXPECT_EQ(CreateModuleObject(QStringLiteral("Keldra2.Other")), nullptr);

    // As the start-up script calls it: by name, through the meta-object system.
    int result = 0;
    // The name and the argument types must match the declared method exactly, or invokeMethod
    // returns false and result stays 0.
    ASSERT_TRUE(QMetaObject::invokeMethod(root.get(), "Initialize", Q_RETURN_ARG(int, result),
                                          Q_ARG(qint64, 1234), Q_ARG(bool, true)));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Root::Initialized);
    EXPECT_TRUE(Root::Unicode);
    EXPECT_EQ(Root::Wrapper.Handle, 1234);
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_NE(Root::Settings(), nullptr);
    EXPECT_EQ(Logger::LoggingMode(), Root::Settings()->loggingMode);

    // The objects the script reaches next.
    auto* settings = root->property("settings").value<QObject*>();
    // The property must expose the very object that the static accessor returns, so that a change
    // made by script is seen by the C++ code.
    ASSERT_EQ(settings, Root::Settings());
    EXPECT_EQ(settings->property("vrayForceQuon").toBool(), false);
    auto* info = root->property("systemInfo").value<QObject*>();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(info, "SetMaxInfo", Q_ARG(QString, QStringLiteral("16")),
                                          Q_ARG(QString, QStringLiteral("3dsmax 2016 64-bit")),
                                          Q_ARG(QString, QStringLiteral("18000.46.0"))));
    // The year is 2016, as in the version text, although the first argument is 16.
    EXPECT_EQ(Root::GetSystemInfo()->MaxReleaseYear(), 2016);

    // The host's interface colours.
    EXPECT_EQ(Root::BackColor, QColor(GetRValue(GetColorManager()->GetColor(kBackground)),
                                      GetGValue(GetColorManager()->GetColor(kBackground)),
                                      GetBValue(GetColorManager()->GetColor(kBackground))));
    EXPECT_EQ(Root::DisabledTextColor, QColor(140, 140, 140));
    EXPECT_EQ(Root::BackPen.width(), 2);
    Root::Reset();
    ResetPrompts();
}
