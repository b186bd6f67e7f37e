/*
 * Follows the plug-in from library load to shutdown: LibInit decides whether a notification
 * handler is made, and the system start-up notification then runs the start-up script, the
 * assembly loader and the renderer-change command. A scripted runner answers these commands, so a
 * test can choose where the start fails and then compare the recorded commands, the load status,
 * the Listener text and the number of registered callbacks. Handler, registrations, Listener and
 * environment are shared by the process and are reset around each test. The last test swaps in the
 * real interpreter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/exports.h"
#include "engine/host/mxs_text.h"
#include "engine/host/notification_handler.h"
#include "engine/host/script_runner.h"
#include "engine/processing/lut_store.h"
#include "engine/store/text.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"

using namespace Keldra2;

namespace {

// The order is part of the check: the list is compared element by element with the codes
// registered for the handler, so adding or moving a registration has to be matched here.
const std::vector<int> kCodesInOrder = {80, 139, 174, 73, 143, 20, 21, 211, 22, 23, 85};

// Stands in for the interpreter: records every command, answers the start-up
// script with `scriptResult` and the loader with `loadResult`.
struct FakeScripts {
    std::vector<std::wstring> commands;
    FPValue scriptResult = FPValue(true);
    FPValue loadResult = FPValue(1);
    // 0 none, 1 a standard exception, 2 something else.
    int throwOnScript = 0;

    void Install() {
        // The lambda keeps a pointer to this object, which must therefore outlive the installed
        // runner; the fixture removes the runner in TearDown.
        SetScriptRunner([this](const std::wstring& text, bool, FPValue* result) {
            // Recording comes before any throw, so a size of 1 means the first command, the
            // start-up script. Clearing `commands` makes the next command count as the first
            // again.
            commands.push_back(text);
            if (commands.size() == 1 && throwOnScript == 1)
                throw std::runtime_error("the interpreter is gone");
            if (commands.size() == 1 && throwOnScript == 2) throw 42;
            // Commands other than the script and the loader are answered with an empty value and
            // count as successful.
            FPValue v;
            if (commands.size() == 1)
                v = scriptResult;
            else if (text.rfind(L"Keldra2Rol.loadAssembliesFromPointer", 0) == 0)
                v = loadResult;
            if (result) *result = v;
            return true;
        });
    }
};

struct StartupTest : ::testing::Test {
    void SetUp() override {
        // The environment belongs to the process, so a value left from outside or by another test
        // would decide whether LibInit makes a handler.
        unsetenv("VRAYSPAWNER");
        ResetPluginStateForTests();
        the_listener->Clear();
        fake.Install();
    }
    void TearDown() override {
        ResetPluginStateForTests();
        SetScriptRunner(nullptr);
        unsetenv("VRAYSPAWNER");
    }
    std::wstring ListenerText() const { return the_listener->Text(); }
    FakeScripts fake;
};

}  // namespace

TEST_F(StartupTest, EntryPointsDescribeALibraryWithoutClasses) {
    EXPECT_STREQ(LibDescription(), L"Keldra Advanced Frame Buffer");
    EXPECT_EQ(LibVersion(), 0x46502E00u);
    EXPECT_EQ(LibNumberClasses(), 0);
    EXPECT_EQ(LibClassDesc(0), nullptr);
    EXPECT_EQ(CanAutoDefer(), 0u);
}

TEST_F(StartupTest, SpawnerVariableDecidesWhetherTheHandlerIsMade) {
    struct Case {
        const char* value;  // null: unset
        bool handler;
    };
    // The two strings are 31 and 32 characters long and sit on either side of the length limit.
    const std::string thirtyOne = "T" + std::string(30, 'x');
    const std::string thirtyTwo = "T" + std::string(31, 'x');
    // A value that starts with a capital T and is at most 31 characters long marks a process that
    // gets no handler. Longer text, lower case, an empty value and an unset variable lead to a
    // normal start.
    const Case cases[] = {
        {"T", false},    {thirtyOne.c_str(), false},
        {"True", false}, {thirtyTwo.c_str(), true},
        {"", true},      {nullptr, true},
        {"true", true},  {"Fals", true},
    };
    for (const Case& c : cases) {
        // A second LibInit in the same process does nothing, so without the reset the later cases
        // would just repeat the first one's result.
        ResetPluginStateForTests();
        if (c.value)
            setenv("VRAYSPAWNER", c.value, 1);
        else
            unsetenv("VRAYSPAWNER");
        LibInit();
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        NotificationHandler* h = TheNotificationHandler();
        EXPECT_EQ(h != nullptr, c.handler);
        EXPECT_EQ(NotificationCountAll(), c.handler ? 11 : 0);
        if (h) {
            EXPECT_EQ(NotificationCodesFor(h), kCodesInOrder);
        }
    }
}

TEST_F(StartupTest, SecondLibInitAndRttCaptureFirstMakeNoSecondHandler) {
    LibInit();
    NotificationHandler* first = TheNotificationHandler();
    ASSERT_NE(first, nullptr);
    LibInit();
    EXPECT_EQ(TheNotificationHandler(), first);
    EXPECT_EQ(NotificationCountAll(), 11);

    // Passive process: a second LibInit with the variable gone still does nothing.
    ResetPluginStateForTests();
    setenv("VRAYSPAWNER", "T", 1);
    LibInit();
    unsetenv("VRAYSPAWNER");
    LibInit();
    EXPECT_EQ(TheNotificationHandler(), nullptr);

    ResetPluginStateForTests();
    // Asking for capture before LibInit makes the handler on demand. LibInit must then adopt it,
    // or the 11 callbacks would be registered twice.
    SetRTTCapture(true);
    NotificationHandler* h = TheNotificationHandler();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->rttCaptureEnabled, 1);
    // Start-up has not been broadcast yet, so no load result exists; 0 stands for that.
    EXPECT_EQ(h->loadStatus, 0);
    LibInit();
    EXPECT_EQ(TheNotificationHandler(), h);
    EXPECT_EQ(NotificationCountAll(), 11);
}

TEST_F(StartupTest, GoodStartRunsTheScriptThenTheLoaderThenPostRendererChange) {
    LibInit();
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    // The checks below index into the list, so the test has to stop here if a command is missing.
    ASSERT_EQ(fake.commands.size(), 3u);

    // The command is compared with the script in the source tree, read in binary mode so that line
    // endings match byte for byte.
    std::ifstream file(KELDRA_SOURCE_DIR "/scripts/keldra2_startup.ms", std::ios::binary);
    std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(fake.commands[0], WideFromUtf8(script));

    // One pointer literal, "0x" once, 16 digits, the 64-bit suffix, then the size.
    std::string loader = Utf8FromWide(fake.commands[1]);
    EXPECT_TRUE(std::regex_match(
        loader, std::regex("Keldra2Rol\\.loadAssembliesFromPointer 0x[0-9A-F]{16}L [1-9][0-9]*")))
        << loader;
    EXPECT_EQ(fake.commands[2], L"keldra2Rol.postRendererChange()");
    EXPECT_EQ(TheNotificationHandler()->loadStatus, 1);
    EXPECT_EQ(NotificationCountAll(), 11);
    // A good start prints nothing; the Listener text is reserved for failures.
    EXPECT_EQ(ListenerText(), L"");

    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
    EXPECT_EQ(fake.commands.back(), L"keldra2Rol.root.OnShutdown()");
}

// LUT and ICC ids come from the library's generator: start-up seeds that one
// with the clock, so ids do not repeat from run to run.
TEST_F(StartupTest, StartupSeedsTheIdGeneratorWithTheClock) {
    // A known seed makes a missing clock seed visible: the draws would then follow seed 1, whose
    // first value is 41.
    SeedLibraryRandom(1);
    LibInit();
    // The clock can move to the next second during start-up, so it is read on both sides and each
    // second in between is tried as the seed.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    const int drawn[3] = {NextLibraryRandom(), NextLibraryRandom(), NextLibraryRandom()};
    bool matched = false;
    for (uint32_t seed = before; seed <= after && !matched; ++seed) {
        uint32_t state = seed;
        matched = true;
        for (int value : drawn) {
            // Repeats the generator's step to predict the draws. Seed 1 gives 214013 + 2531011 =
            // 2745024, and bits 16 to 30 of that are 41. Three draws in a row must agree, which
            // makes a chance match very unlikely.
            state = state * 214013u + 2531011u;
            matched = matched && value == int((state >> 16) & 0x7FFF);
        }
    }
    EXPECT_TRUE(matched) << drawn[0] << " " << drawn[1] << " " << drawn[2];
}

TEST_F(StartupTest, FailedStartsReportOnTheListenerAndUnregister) {
    struct Case {
        FPValue script, load;
        int status;
        const wchar_t* text;
    };
    // A script that returns false or no value gives the fixed status -101, while a negative number
    // from the loader becomes the status itself. The message prints the code without its sign.
    const Case cases[] = {
        {FPValue(false), FPValue(1), -101,
         L"Failed to Load Keldra. Please contact support. Error code: 101\n"},
        {FPValue(), FPValue(1), -101, L"Failed to Load Keldra. Please contact support. Error code: 101\n"},
        {FPValue(true), FPValue(-3050), -3050,
         L"Failed to Load Keldra. Please contact support. Error code: 3050\n"},
    };
    for (const Case& c : cases) {
        ResetPluginStateForTests();
        the_listener->Clear();
        fake.commands.clear();
        fake.scriptResult = c.script;
        fake.loadResult = c.load;
        LibInit();
        // Fetched before the broadcast, so that the comparison further down shows the failed start
        // kept the same handler object.
        NotificationHandler* h = TheNotificationHandler();
        BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(h->loadStatus, c.status);
        EXPECT_EQ(ListenerText(), c.text);
        EXPECT_EQ(NotificationCountAll(), 0);
        EXPECT_EQ(TheNotificationHandler(), h);  // stays, inactive
        for (const auto& cmd : fake.commands) EXPECT_NE(cmd, L"keldra2Rol.postRendererChange()");
        size_t before = fake.commands.size();
        // Every registered code is sent again, start-up included; an unchanged command count shows
        // that a failed plug-in neither reacts nor retries.
        for (int code : kCodesInOrder) BroadcastNotification(code);
        EXPECT_EQ(fake.commands.size(), before);
    }
}

TEST_F(StartupTest, NoStatusOrAnExceptionKeepsTheCallbacks) {
    fake.loadResult = FPValue();  // the loader yields no integer
    LibInit();
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    EXPECT_EQ(TheNotificationHandler()->loadStatus, 0);
    // The script and the loader ran, but without an integer status the renderer-change command is
    // not sent. The start counts as undecided, not failed, so the callbacks stay.
    EXPECT_EQ(fake.commands.size(), 2u);
    EXPECT_EQ(NotificationCountAll(), 11);

    // Whatever the script throws stays in the plug-in.
    const std::pair<int, const wchar_t*> throws[] = {{1, L"the interpreter is gone"}, {2, L"unknown error"}};
    for (const auto& [kind, message] : throws) {
        ResetPluginStateForTests();
        the_listener->Clear();
        fake.commands.clear();
        // Kind 1 carries a message that must appear in the Listener text; kind 2 throws an int and
        // gets the generic wording. In both cases the status stays 0.
        fake.throwOnScript = kind;
        LibInit();
        BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
        EXPECT_EQ(TheNotificationHandler()->loadStatus, 0);
        EXPECT_EQ(ListenerText(),
                  std::wstring(L"Failed to load Keldra. Please contact support. Error message: ") + message +
                      L"\n");
        EXPECT_EQ(NotificationCountAll(), 11);
    }
}

TEST(MaxScriptText, PointersHaveOneHexPrefix) {
    EXPECT_EQ(PointerLiteral(nullptr), L"0x0000000000000000");
    // The literal is padded to 16 digits: this address has 12, so four zeros follow the prefix.
    // The pointer is just formatted, not dereferenced.
    EXPECT_EQ(PointerLiteral(reinterpret_cast<void*>(0x7F12ABCDEF00ull)), L"0x00007F12ABCDEF00");
}

// The start-up script itself, through the interpreter: it defines the rollout
// and returns true; without the bridge to UI objects the loader fails, which
// gives no status and keeps the callbacks.
TEST_F(StartupTest, TheRealScriptDefinesTheRolloutAndReturnsTrue) {
    // Removes the fake installed by SetUp, so the start-up script goes through the real
    // interpreter.
    SetScriptRunner(nullptr);
    LibInit();
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    FPValue defined;
    ASSERT_TRUE(
        RunMaxScript(L"Keldra2Rol.loadAssembliesFromPointer != undefined and "
                     L"Keldra2Rol.postRendererChange != undefined",
                     true, &defined));
    EXPECT_TRUE(defined.AsBool());
    EXPECT_NE(TheNotificationHandler()->loadStatus, -101);
}
