/*
 * Runs the host program as a separate process and judges it by its exit status, its printed text
 * and the files it leaves. A fixture gives each test an empty home folder and deletes it
 * afterwards, so no settings or output pass from one test to the next. Script runs go through
 * Host, which adds the offscreen switch and the home, while tests that need a time limit or a real
 * window build their own command. Some scripts are first joined from a start-up check, a recording
 * root and the test's own text, then written into the home.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;

namespace {

using HostResult = keldra_test::CommandResult;
using keldra_test::RunCommand;
using keldra_test::ShellQuote;
using keldra_test::XvfbRun;

// Runs the host with `args`, its folders in a fresh home.
struct HostRun : ::testing::Test {
    void SetUp() override {
        // The process id and the test's name together keep tests apart, even when several
        // processes run them at once.
        home = fs::temp_directory_path() / ("keldra_scenario_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
    }
    // GoogleTest calls this after a failed ASSERT or a skip in the test body too, so the folder
    // goes in those cases as well.
    void TearDown() override { fs::remove_all(home); }

    // Both strings enter the shell command as they stand. Callers must quote paths in `args`, and
    // `environment` must end in a space, as in "LC_ALL=de_DE.UTF-8 ", or it would run into the
    // program's name.
    HostResult Host(const std::string& args, const std::string& environment = "") {
        return RunCommand(environment + std::string(KELDRA_HOST_BIN) + " --offscreen --home " +
                          ShellQuote(home.string()) + " " + args);
    }
    // Takes a file name inside the scenario folder. A script written by the test itself lies in
    // the home and has to go through Host instead.
    HostResult Script(const std::string& name) {
        return Host("--script " + ShellQuote(std::string(KELDRA_SCENARIO_DIR) + "/" + name) + " --quit");
    }
    fs::path home;
};

}  // namespace

TEST_F(HostRun, StartsLoadsThePluginAndQuits) {
    HostResult r = Host("--quit --verbose");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Keldra2.dlx (Keldra Advanced Frame Buffer)"), std::string::npos) << r.out;
}

TEST_F(HostRun, BadCommandLineAndMissingScript) {
    // Status 2 stands for a command line that can't be understood, here an unknown switch and a
    // --script without its value. A well-formed line naming an unreadable script gives 1.
    EXPECT_EQ(Host("--frobnicate").status, 2);
    EXPECT_EQ(Host("--script").status, 2);
    HostResult r = Host("--script " + ShellQuote((home / "none.ms").string()) + " --quit");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot read"), std::string::npos);
}

TEST_F(HostRun, EmptyPluginFolderStillStarts) {
    fs::create_directories(home / "plugins");
    // Points the host at an empty folder, so finding no plug-in must be a message and not a
    // failure.
    HostResult r = Host("--plugins " + ShellQuote((home / "plugins").string()) + " --quit");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no plug-in loaded"), std::string::npos);
}

TEST_F(HostRun, SceneFilesKeepTheRootNodesApplicationData) {
    // The host's own slots: without the plug-in, whose scene-save handler fills them.
    fs::create_directories(home / "plugins");
    HostResult r = Host("--plugins " + ShellQuote((home / "plugins").string()) + " --script " +
                        ShellQuote(std::string(KELDRA_SCENARIO_DIR) + "/scene_app_data.ms") + " --quit");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("scene slots ok"), std::string::npos) << r.out;
}

TEST_F(HostRun, HostBuiltInsAnswerTheScriptAndQuitMaxSetsTheStatus) {
    HostResult r = Script("host_builtins.ms");
    // 7 differs from the 0, 1 and 2 the other tests expect, so it shows that the script's own
    // status reached the shell although --quit was given too.
    EXPECT_EQ(r.status, 7) << r.out;
}

TEST_F(HostRun, AFailingScriptGivesStatusOne) {
    fs::path bad = home / "bad.ms";
    std::ofstream(bad) << "throw \"deliberate\"\n";
    HostResult r = Host("--script " + ShellQuote(bad.string()) + " --quit");
    EXPECT_EQ(r.status, 1);
    // Status 1 alone would also fit an unreadable script; the thrown text shows that this one ran.
    EXPECT_NE(r.out.find("deliberate"), std::string::npos) << r.out;
}

TEST_F(HostRun, RenderWithSaveFileWritesTheOutput) {
    HostResult r = Script("render_output.ms");
    EXPECT_EQ(r.status, 0) << r.out;
    // file_size throws when the file is missing, which fails the test as well. The floor of 100
    // bytes rejects an empty or barely started PNG.
    EXPECT_GT(fs::file_size(home / "temp/render_output.png"), 100u);
}

TEST_F(HostRun, StartUpLoadsTheModuleAndInitialisesTheRootObject) {
    HostResult r = Script("startup.ms");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("start-up ok"), std::string::npos) << r.out;
    // The script can reach its last line although a part of the start-up reported a failure, so
    // the output is searched for that too.
    EXPECT_EQ(r.out.find("Failed to"), std::string::npos) << r.out;
}

TEST_F(HostRun, ADamagedSettingsFileIsAnsweredHeadlessAndStartUpGoesOn) {
    fs::create_directories(home / "plugcfg");
    // The text stops inside an open element, so it can't be parsed as XML.
    std::ofstream(home / "plugcfg" / "Keldra2.cfg") << "<SettingsClass><version>2.81";
    // A box that waited for a person would never end: the run is cut off and fails.
    const HostResult r = RunCommand("timeout 120 " + std::string(KELDRA_HOST_BIN) + " --offscreen --home " +
                                    ShellQuote(home.string()) + " --script " +
                                    ShellQuote(std::string(KELDRA_SCENARIO_DIR) + "/startup.ms") + " --quit");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("start-up ok"), std::string::npos) << r.out;
    const size_t box = r.out.find("Message box \"Keldra 2.81\": Keldra Settings file is either corrupt");
    // Has to be an ASSERT, since the position found is where the next search starts; that search
    // then can't match an answer printed before this box.
    ASSERT_NE(box, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" -> 1\n", box), std::string::npos) << r.out;  // answered OK
    EXPECT_TRUE(fs::exists(home / "plugcfg" / "Keldra2_BACKUP.cfg"));
}

namespace {

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The real start-up has run: the module is loaded and its root initialised.
// Then the recording root takes the members the root object does not have yet.
std::string WithRecordingRoot(const std::string& script) {
    // Order matters in the joined text. The check comes first, while the root is still as the
    // start-up left it, and its throw ends the run with an error. The recording root follows, and
    // the test's script comes last so that it can use what was set up before it.
    const fs::path dir(KELDRA_SCENARIO_DIR);
    return "if not Keldra2Rol.root.Initialized do throw \"the root object did not initialise\"\n"
           "print \"real root initialised\"\n" +
           ReadText(dir / "recording_root.ms") + "\n" + ReadText(dir / script);
}

}  // namespace

TEST_F(HostRun, RenderButtonReachesTheScriptAndSceneStringsRoundTrip) {
    const fs::path script = home / "capture.ms";
    std::ofstream(script, std::ios::binary) << WithRecordingRoot("capture.ms");
    HostResult r = Host("--script " + ShellQuote(script.string()) + " --quit");
    EXPECT_EQ(r.status, 0) << r.out;
    // The first text is printed by the joined preamble, the others come later, so the one that is
    // missing tells how far the run got.
    for (const char* seen : {"real root initialised", "render captured", "scene strings ok"})
        EXPECT_NE(r.out.find(seen), std::string::npos) << seen << "\n" << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

TEST_F(HostRun, NetworkServerOpenWithoutOutputSettingsRestoresNothing) {
    const fs::path script = home / "capture_net_server.ms";
    std::ofstream(script, std::ios::binary) << WithRecordingRoot("capture_net_server.ms");
    HostResult r = Host("--net-server --script " + ShellQuote(script.string()) + " --quit");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("net server ok"), std::string::npos) << r.out;
}

TEST_F(HostRun, APersonsClickOnTheRenderButtonIsCaptured) {
    // The shell's `command -v` fails when a tool is absent; the test is then skipped, not failed.
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run and xdotool (tools/install-deps)";
    const fs::path script = home / "person_render.ms";
    std::ofstream(script, std::ios::binary) << WithRecordingRoot("person_render.ms");
    // The host on a virtual screen; the click lands in the Render button at the
    // main window's top left, as a person would click it.
    const std::string session = "env -u QT_QPA_PLATFORM " + std::string(KELDRA_HOST_BIN) + " --home " +
                                ShellQuote(home.string()) + " --script " + ShellQuote(script.string()) +
                                " & pid=$!; for i in $(seq 50); do"
                                " w=$(xdotool search --name '^Keldra host$' 2>/dev/null | head -1);"
                                " [ -n \"$w\" ] && break; sleep 0.2; done;"
                                " sleep 1; xdotool mousemove --window \"$w\" 44 15 click 1; wait $pid";
    const HostResult r =
        RunCommand("timeout 40 " + XvfbRun("-screen 0 1400x900x24") + "sh -c " + ShellQuote(session));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("waiting for the Render button"), std::string::npos) << r.out;
}

// Qt sets the process locale from the environment when it starts; the host puts
// the numbers back to "C" so that printf's %f never writes a decimal comma.
TEST_F(HostRun, NumbersStayPointDecimalUnderACommaLocale) {
    // Only asks whether the locale is installed: newlocale returns null if not. The object is
    // freed at once and the test's own locale stays unchanged; the host gets the locale through
    // LC_ALL.
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!german) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/install-deps generates it)";
    freelocale(german);
    HostResult r = Host("--quit --verbose", "LC_ALL=de_DE.UTF-8 ");
    EXPECT_EQ(r.status, 0) << r.out;
    // Needs a point before the last digit: "started in 12.3 ms" matches, "started in 12,3 ms" does
    // not.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("started in [0-9]+\\.[0-9] ms"))) << r.out;
}

// Without a display and without --quit the host would wait for nothing a user
// can see: it says so, and how it ends.
TEST_F(HostRun, OffscreenWithoutQuitSaysHowItEnds) {
    const fs::path script = home / "quit.ms";
    // With no --quit on the command line, this statement is what ends the host.
    std::ofstream(script) << "quitMax #noPrompt\n";
    // Both display variables are removed, so the test takes the same path on a desktop as on a
    // machine without a screen.
    HostResult r = Host("--script " + ShellQuote(script.string()), "env -u DISPLAY -u WAYLAND_DISPLAY ");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no display"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("running offscreen"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("quitMax()"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ctrl+C"), std::string::npos) << r.out;
}
