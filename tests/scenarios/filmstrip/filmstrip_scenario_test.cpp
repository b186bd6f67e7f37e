// The main road as a person takes it, on an X server: render from the host,
// render again from the frame buffer's toolbar, pick A and B in the film
// strip, split, save. The clicks go where the host reports its windows and
// items. Screenshots of each step are kept in $KELDRA_SCENARIO_SHOTS when it
// is set, otherwise in the test's temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;
using keldra_test::RunCommand;
using keldra_test::ShellQuote;
using keldra_test::XvfbRun;

TEST(FilmStripInHost, RenderTwicePickABSplitAndSave) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && "
                    "command -v import >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool and ImageMagick (tools/install-deps)";
    const fs::path home =
        fs::temp_directory_path() / ("keldra_filmstrip_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* kept = std::getenv("KELDRA_SCENARIO_SHOTS");
    const fs::path shots = kept && *kept ? fs::path(kept) : home / "shots";
    fs::create_directories(shots);
    const fs::path saved = home / "saved.png";
    const std::string dir = KELDRA_FILMSTRIP_SCENARIO_DIR;
    const std::string session = "sh " + ShellQuote(dir + "/session.sh") + " " + ShellQuote(KELDRA_HOST_BIN) +
                                " " + ShellQuote(home.string()) + " " + ShellQuote(dir + "/filmstrip.ms") +
                                " " + ShellQuote(shots.string()) + " " + ShellQuote(saved.string());
    const auto r = RunCommand("env -u QT_QPA_PLATFORM timeout 150 " + XvfbRun("-screen 0 1600x1000x24") +
                              session + " 2>&1");
    ASSERT_NE(r.out.find("SESSION done"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("STAGE rendered-2"), std::string::npos) << "the history does not hold two entries";
    EXPECT_NE(r.out.find("STAGE picked"), std::string::npos);
    EXPECT_NE(r.out.find("STAGE split\n"), std::string::npos);
    ASSERT_TRUE(fs::exists(saved)) << r.out;
    EXPECT_GT(fs::file_size(saved), 0u);
    if (!kept) fs::remove_all(home);
}
