// The history through the host: a render through the Render button, a file
// entry and a clipboard entry (the clipboard filled from outside, as another
// program would), A and B chosen, then a restart that finds all three again
// from their cache files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;
using keldra_test::RunCommand;
using keldra_test::ShellQuote;
using keldra_test::XvfbRun;

namespace {

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A script that first names the test's image file, then runs `name`.
fs::path Script(const fs::path& home, const std::string& name, const fs::path& image) {
    const fs::path out = home / name;
    std::ofstream(out, std::ios::binary) << "global historyImage = @\"" << image.string() << "\"\n"
                                         << ReadText(fs::path(KELDRA_HISTORY_SCRIPT_DIR) / name);
    return out;
}

}  // namespace

TEST(HistoryInHost, RenderFileAndClipboardEntriesSurviveARestart) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xclip >/dev/null && "
                    "command -v convert >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run, xclip and ImageMagick (tools/install-deps)";
    const fs::path home = fs::temp_directory_path() / ("keldra_history_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path image = home / "history_image.png", clip = home / "clip.png";
    ASSERT_EQ(std::system(("convert -size 24x12 xc:'#3080c0' " + ShellQuote(image.string())).c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 16x8 xc:'#c08030' " + ShellQuote(clip.string())).c_str()), 0);
    const std::string host =
        std::string(KELDRA_HOST_BIN) + " --home " + ShellQuote(home.string()) + " --quit";
    // One X server for both runs: the clipboard is the X server's, served by xclip.
    const std::string session = "xclip -selection clipboard -t image/png -i " + ShellQuote(clip.string()) +
                                " && " + host + " --script " +
                                ShellQuote(Script(home, "add_entries.ms", image).string()) +
                                " && echo FIRST-RUN-OK && " + host + " --script " +
                                ShellQuote(Script(home, "find_entries.ms", image).string());
    const auto r =
        RunCommand("env -u QT_QPA_PLATFORM timeout 120 " + XvfbRun() + "sh -c " + ShellQuote(session));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("entries added"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("entries found"), std::string::npos) << r.out;
    // The cache files in the host's temporary folder: the history folder.
    int caches = 0;
    for (const auto& f : fs::directory_iterator(home / "temp"))
        caches += f.path().filename().string().rfind("Keldra2_", 0) == 0 && f.path().extension() == ".quon";
    EXPECT_GE(caches, 3);
    fs::remove_all(home);
}
