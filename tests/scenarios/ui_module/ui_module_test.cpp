// The host started headless with the plug-in: the real user-interface module,
// embedded in the plug-in, is loaded from memory at start-up and initialised.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;

namespace {

using HostRun = keldra_test::CommandResult;

HostRun Host(const fs::path& home, const std::string& args) {
    return keldra_test::RunCommand(std::string(KELDRA_HOST_BIN) + " --offscreen --home " +
                                   keldra_test::ShellQuote(home.string()) + " " + args);
}

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(UiModuleInHost, LoadedAtStartUpAndInitialised) {
    const fs::path home = fs::temp_directory_path() / ("keldra_ui_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const HostRun r = Host(home, "--script '" + std::string(KELDRA_UI_SCRIPT_DIR) + "/ui_module.ms' --quit");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Failed to"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
    // The module's settings file, in the host's plug-in configuration folder.
    const std::string cfg = ReadFile(home / "plugcfg" / "Keldra2.cfg");
    EXPECT_NE(cfg.find("<maxHistorySize>42</maxHistorySize>"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("<version>2.81</version>"), std::string::npos) << cfg;

    // The next start reads it back without upgrading it over the user's choices.
    const HostRun again = Host(home, "--quit");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(ReadFile(home / "plugcfg" / "Keldra2.cfg"), cfg);
    fs::remove_all(home);
}
