// Mouse-follow rendering as a person uses it, on an X server: with the
// third-party renderer, tracking switched on with the toolbar's item and the
// pointer held over the image's bottom-right corner while a paced render runs,
// the buckets under the pointer come first. The order is read from the host's
// bucket log; the first render (tracking off) gives the renderer's own order.
// Screenshots are kept in $KELDRA_SCENARIO_SHOTS when it is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;
using keldra_test::RunCommand;
using keldra_test::ShellQuote;
using keldra_test::XvfbRun;

namespace {

struct Bucket {
    int x0, y0, x1, y1;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The buckets of each render in the log, in the order they were finished.
std::vector<std::vector<Bucket>> ReadRenders(const fs::path& log) {
    std::vector<std::vector<Bucket>> renders;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "render") renders.emplace_back();
        if (word == "bucket" && !renders.empty()) {
            Bucket b{};
            words >> b.x0 >> b.y0 >> b.x1 >> b.y1;
            renders.back().push_back(b);
        }
    }
    return renders;
}

size_t IndexHolding(const std::vector<Bucket>& order, int x, int y) {
    return static_cast<size_t>(
        std::find_if(order.begin(), order.end(), [&](const Bucket& b) { return b.Holds(x, y); }) -
        order.begin());
}

}  // namespace

TEST(MouseFollowInHost, TheBucketsUnderThePointerAreRenderedFirst) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && "
                    "command -v import >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool and ImageMagick (tools/install-deps)";
    const fs::path home =
        fs::temp_directory_path() / ("keldra_mousefollow_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* kept = std::getenv("KELDRA_SCENARIO_SHOTS");
    const fs::path shots = kept && *kept ? fs::path(kept) : home / "shots";
    fs::create_directories(shots);
    const fs::path log = home / "buckets.log";
    const std::string dir = KELDRA_MOUSEFOLLOW_SCENARIO_DIR;
    const std::string session = "sh " + ShellQuote(dir + "/session.sh") + " " + ShellQuote(KELDRA_HOST_BIN) +
                                " " + ShellQuote(home.string()) + " " + ShellQuote(dir + "/mousefollow.ms") +
                                " " + ShellQuote(shots.string()) + " " + ShellQuote(log.string());
    const auto r = RunCommand("env -u QT_QPA_PLATFORM timeout 150 " + XvfbRun("-screen 0 1600x1000x24") +
                              session + " 2>&1");
    ASSERT_NE(r.out.find("SESSION done"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("STAGE rendered-1 supported true"), std::string::npos) << "tracking not supported";

    const auto renders = ReadRenders(log);
    ASSERT_EQ(renders.size(), 2u) << r.out;
    const std::vector<Bucket>&own = renders[0], &tracked = renders[1];
    // 640 x 384 and 768 x 448 in 64-pixel buckets; each render's pointer pixel
    // is 32 in from its bottom-right corner.
    ASSERT_EQ(own.size(), 10u * 6u);
    ASSERT_EQ(tracked.size(), 12u * 7u);
    const int px = 768 - 32, py = 448 - 32;
    const size_t ownAt = IndexHolding(own, 640 - 32, 384 - 32), trackedAt = IndexHolding(tracked, px, py);
    ASSERT_LT(trackedAt, tracked.size());
    // Centre-out, the corner comes among the last; followed, within the first
    // buckets after the pointer got there.
    EXPECT_GE(ownAt, own.size() * 3 / 4);
    EXPECT_LT(trackedAt, tracked.size() / 3) << "the corner's bucket came " << trackedAt + 1 << "th";
    // Then the buckets nearest the pointer: the next four lie within two
    // buckets of the corner's (the moves on the way there may have taken its
    // nearest neighbours already).
    for (size_t i = trackedAt + 1; i < std::min(trackedAt + 5, tracked.size()); ++i) {
        const Bucket& b = tracked[i];
        EXPECT_TRUE(b.x0 >= 768 - 3 * 64 && b.y0 >= 448 - 3 * 64)
            << "bucket " << i << " at " << b.x0 << "," << b.y0;
    }
    if (!kept) fs::remove_all(home);
}
