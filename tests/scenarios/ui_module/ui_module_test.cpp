// The host started headless with the plug-in: the real user-interface module,
// embedded in the plug-in, is loaded from memory at start-up and initialised.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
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

TEST(UiModuleInHost, ACorruptSettingsFileIsMovedAsideAndTheHostStartsWithDefaults) {
    const fs::path home = fs::temp_directory_path() / ("keldra_ui_corrupt_cfg_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "plugcfg");
    const std::string corrupt = "<?xml version=\"1.0\"?><SettingsClass><maxHistorySize>12";
    std::ofstream(home / "plugcfg" / "Keldra2.cfg", std::ios::binary) << corrupt;
    const auto start = std::chrono::steady_clock::now();
    const HostRun r = Host(home, "--script '" + std::string(KELDRA_UI_SCRIPT_DIR) + "/defaults.ms' --quit");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_LT(seconds, 10) << "no box may wait for a person";
    // The box was answered by the host's scripted service, the file kept as the backup.
    EXPECT_EQ(ReadFile(home / "plugcfg" / "Keldra2_BACKUP.cfg"), corrupt);
    EXPECT_EQ(r.out.find("Failed to initialize"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("maxHistorySize 25"), std::string::npos) << r.out;  // the default, not the file's 12
    EXPECT_NE(r.out.find("frame buffer on true"), std::string::npos) << r.out;
    fs::remove_all(home);
}
