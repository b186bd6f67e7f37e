// Drag-render as a person does it, on an X server: a render, then Ctrl+Shift
// held and a drag over the viewer. The host's bucket log tells that only the
// region's buckets were rendered the second time; the screenshots tell that
// the new entry shows the earlier pixels outside the region and the earlier
// entry is unchanged. The screenshots are kept in $KELDRA_SCENARIO_SHOTS when
// it is set (they are meant to be looked at), otherwise in the test's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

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

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    long Area() const { return static_cast<long>(x1 - x0) * (y1 - y0); }
};

// One render of the bucket log: its size, its region (when it had one) and its buckets in order.
struct LoggedRender {
    int width = 0, height = 0;
    bool hasRegion = false;
    Box region;
    std::vector<Box> buckets;
    bool ended = false;
};

std::vector<LoggedRender> ReadBucketLog(const fs::path& path) {
    std::vector<LoggedRender> renders;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "render") {
            LoggedRender r;
            std::string region;
            words >> r.width >> r.height >> region;
            if (region == "region") {
                r.hasRegion = true;
                words >> r.region.x0 >> r.region.y0 >> r.region.x1 >> r.region.y1;
            }
            renders.push_back(r);
        } else if (kind == "bucket" && !renders.empty()) {
            Box b;
            words >> b.x0 >> b.y0 >> b.x1 >> b.y1;
            renders.back().buckets.push_back(b);
        } else if (kind == "end" && !renders.empty()) {
            renders.back().ended = true;
        }
    }
    return renders;
}

int Diff(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// How many pixels of `area` differ between the shots, and how many were compared;
// `except` (when not empty) is left out.
std::pair<long, long> Differing(const QImage& a, const QImage& b, const QRect& area,
                                const QRect& except = {}) {
    long differ = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (except.contains(x, y)) continue;
            ++n;
            differ += Diff(a.pixel(x, y), b.pixel(x, y)) > 8;
        }
    return {differ, n};
}

}  // namespace

TEST(DragRenderInHost, ARegionDraggedWithCtrlShiftIsRenderedOverTheEarlierPixels) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && "
                    "command -v import >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool and ImageMagick (tools/install-deps)";
    const fs::path home =
        fs::temp_directory_path() / ("keldra_dragrender_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* kept = std::getenv("KELDRA_SCENARIO_SHOTS");
    const fs::path shots = kept && *kept ? fs::path(kept) : home / "shots";
    fs::create_directories(shots);
    const fs::path buckets = home / "buckets.log";
    const std::string dir = KELDRA_DRAGRENDER_SCENARIO_DIR;
    const std::string session = "sh " + ShellQuote(dir + "/session.sh") + " " + ShellQuote(KELDRA_HOST_BIN) +
                                " " + ShellQuote(home.string()) + " " + ShellQuote(dir + "/dragrender.ms") +
                                " " + ShellQuote(shots.string()) + " " + ShellQuote(buckets.string());
    const auto r = RunCommand("env -u QT_QPA_PLATFORM timeout 150 " + XvfbRun("-screen 0 1600x1000x24") +
                              session + " 2>&1");
    ASSERT_NE(r.out.find("SESSION done"), std::string::npos) << r.out;
    // The drag made a second entry, image A, and the viewer shows the host's region.
    EXPECT_NE(r.out.find("STAGE rendered-2 A 1 region true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("STAGE first-again A 0"), std::string::npos) << r.out;

    // The second render was the dragged region, and only its buckets came.
    const std::vector<LoggedRender> renders = ReadBucketLog(buckets);
    ASSERT_EQ(renders.size(), 2u) << r.out;
    EXPECT_FALSE(renders[0].hasRegion);
    const LoggedRender& second = renders[1];
    ASSERT_TRUE(second.hasRegion);
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(second.width, renders[0].width);
    EXPECT_EQ(second.height, renders[0].height);
    // Where the image was on the screen: the drag spanned its middle half.
    const size_t at = r.out.find("IMAGE ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream(r.out.substr(at + 6)) >> x >> y >> w >> h;
    ASSERT_TRUE(w > 0 && h > 0) << r.out;
    const size_t end = r.out.find("IMAGE-END ");
    ASSERT_NE(end, std::string::npos) << r.out;
    int ex = 0, ey = 0, ew = 0, eh = 0;
    std::istringstream(r.out.substr(end + 10)) >> ex >> ey >> ew >> eh;
    ASSERT_TRUE(ex == x && ey == y && ew == w && eh == h) << "the image moved between the shots\n" << r.out;
    const int W = second.width, H = second.height;
    // A screen pixel is W / w image pixels.
    const int slack = 1 + W / w;
    const Box& region = second.region;
    EXPECT_NEAR(region.x0, W / 4, slack);
    EXPECT_NEAR(region.y0, H / 4, slack);
    EXPECT_NEAR(region.x1, W * 3 / 4, slack);
    EXPECT_NEAR(region.y1, H * 3 / 4, slack);
    long covered = 0;
    for (const Box& b : second.buckets) {
        EXPECT_TRUE(b.x0 >= region.x0 && b.y0 >= region.y0 && b.x1 <= region.x1 && b.y1 <= region.y1)
            << "bucket " << b.x0 << " " << b.y0 << " " << b.x1 << " " << b.y1 << " outside the region";
        covered += b.Area();
    }
    EXPECT_EQ(covered, region.Area()) << "the buckets cover the region once";

    const QImage first(QString::fromStdString((shots / "1-rendered-screen.png").string()));
    const QImage regionRendered(QString::fromStdString((shots / "4-region-rendered-screen.png").string()));
    const QImage firstAgain(QString::fromStdString((shots / "5-first-again-screen.png").string()));
    ASSERT_FALSE(first.isNull() || regionRendered.isNull() || firstAgain.isNull());
    const QRect image(x, y, w, h);
    const auto sx = [&](int px) { return x + px * w / W; };
    const auto sy = [&](int py) { return y + py * h / H; };
    const QRect inScreen(QPoint(sx(region.x0), sy(region.y0)), QPoint(sx(region.x1) - 1, sy(region.y1) - 1));
    // The region's outline is drawn over both entries: its edges are left out.
    const QRect outline = inScreen.adjusted(-4, -4, 4, 4), inside = inScreen.adjusted(4, 4, -4, -4);

    const auto [outsideDiffer, outsideN] = Differing(first, regionRendered, image, outline);
    EXPECT_LE(outsideDiffer, outsideN / 1000) << "the new entry keeps the earlier pixels outside the region";
    const auto [insideDiffer, insideN] = Differing(first, regionRendered, inside);
    EXPECT_GE(insideDiffer, insideN / 20) << "the region shows the later frame";
    const auto [againDiffer, againN] = Differing(first, firstAgain, image, outline);
    EXPECT_LE(againDiffer, againN / 1000) << "the earlier entry is unchanged";
    const auto [againInside, againInsideN] = Differing(first, firstAgain, inside);
    EXPECT_LE(againInside, againInsideN / 1000) << "the earlier entry is unchanged inside the region too";
    if (!kept) fs::remove_all(home);
}
