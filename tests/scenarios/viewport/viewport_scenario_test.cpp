// The viewport grab through the host: after a render, the toolbar's grab adds
// the active viewport to the history at the render size, and the frame
// window then shows it.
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

TEST(ViewportGrabInHost, TheToolbarsGrabBecomesAnEntryAtTheRenderSize) {
    if (std::system("command -v xvfb-run >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run (tools/install-deps)";
    const fs::path home =
        fs::temp_directory_path() / ("keldra_viewport_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string host = std::string(KELDRA_HOST_BIN) + " --home " + ShellQuote(home.string()) +
                             " --quit --script " + ShellQuote(KELDRA_VIEWPORT_SCRIPT);
    const auto r = RunCommand("env -u QT_QPA_PLATFORM timeout 120 " + XvfbRun() + host);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("viewport grabbed"), std::string::npos) << r.out;
    fs::remove_all(home);
}
