// The viewer as a person sees it, on an X server: the host renders with the
// bucket pace on, and screenshots taken while it renders and after it show
// the buckets arriving, the finished image, the A/B split and the probe at 4x.
// The screenshots are kept in $KELDRA_SCENARIO_SHOTS when it is set (they are
// meant to be looked at), otherwise in the test's temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/run_command.h"

namespace fs = std::filesystem;
using keldra_test::RunCommand;
using keldra_test::ShellQuote;
using keldra_test::XvfbRun;

namespace {

int Diff(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}
bool NearBlack(QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) <= 16; }

// Where the image is in a shot of the frame window: the pixels of the canvas
// (the band of the window's bottom rows, in the colour of its corner) that
// differ from the canvas colour.
QRect ImageRect(const QImage& shot) {
    const QRgb canvas = shot.pixel(2, shot.height() - 3);
    int top = shot.height() - 1;
    while (top > 0 && Diff(shot.pixel(2, top - 1), canvas) <= 4) --top;
    QRect r;
    for (int y = top; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (Diff(shot.pixel(x, y), canvas) > 24) r |= QRect(x, y, 1, 1);
    return r;
}

struct Cells {
    int drawn = 0, pending = 0, total = 0;
};

// The image cut into the renderer's buckets as shown (`cell` pixels): a
// bucket is drawn when it shows what the finished image shows there, pending
// when it is still black where the finished image is not.
Cells CountCells(const QImage& progress, const QImage& finished, const QRect& image, int cell) {
    Cells c;
    for (int y0 = image.top(); y0 <= image.bottom(); y0 += cell)
        for (int x0 = image.left(); x0 <= image.right(); x0 += cell) {
            int same = 0, black = 0, n = 0;
            for (int y = y0; y < std::min(y0 + cell, image.bottom() + 1); ++y)
                for (int x = x0; x < std::min(x0 + cell, image.right() + 1); ++x) {
                    const QRgb p = progress.pixel(x, y), f = finished.pixel(x, y);
                    same += Diff(p, f) <= 12;
                    black += NearBlack(p) && !NearBlack(f);
                    ++n;
                }
            ++c.total;
            if (same >= n * 9 / 10)
                ++c.drawn;
            else if (black >= n * 6 / 10)
                ++c.pending;
        }
    return c;
}

}  // namespace

TEST(ViewerInHost, APacedRenderStreamsInThenSplitAndProbe) {
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && "
                    "command -v import >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool and ImageMagick (tools/install-deps)";
    const fs::path home = fs::temp_directory_path() / ("keldra_viewer_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const char* kept = std::getenv("KELDRA_SCENARIO_SHOTS");
    const fs::path shots = kept && *kept ? fs::path(kept) : home / "shots";
    fs::create_directories(shots);
    const std::string dir = KELDRA_VIEWER_SCENARIO_DIR;
    const std::string session = "sh " + ShellQuote(dir + "/session.sh") + " " + ShellQuote(KELDRA_HOST_BIN) +
                                " " + ShellQuote(home.string()) + " " + ShellQuote(dir + "/viewer.ms") + " " +
                                ShellQuote(shots.string());
    const auto r = RunCommand("env -u QT_QPA_PLATFORM timeout 120 " + XvfbRun("-screen 0 1600x1000x24") +
                              session + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(r.out.find("SESSION done"), std::string::npos) << r.out;

    auto load = [&](const char* name) {
        QImage i(QString::fromStdString((shots / name).string()));
        EXPECT_FALSE(i.isNull()) << name;
        return i.convertToFormat(QImage::Format_RGB32);
    };
    const QImage progress = load("progress-window.png"), finished = load("finished-1-window.png");
    ASSERT_FALSE(progress.isNull() || finished.isNull());
    ASSERT_EQ(progress.size(), finished.size());
    const QRect image = ImageRect(finished);
    ASSERT_GE(image.width(), 96) << "no image in the finished shot";
    // 384x192 rendered in 64-pixel buckets, shown whole at 1:1 or at 1:2.
    const double zoom = image.width() / 384.0;
    ASSERT_TRUE(std::abs(zoom - 1) < 0.02 || std::abs(zoom - 0.5) < 0.02) << image.width();
    EXPECT_NEAR(image.height(), 192 * zoom, 2);
    const int cell = static_cast<int>(64 * zoom + 0.5);

    // While rendering: some buckets drawn, others not yet, and nothing in between.
    const Cells during = CountCells(progress, finished, image, cell);
    EXPECT_EQ(during.total, 18);
    EXPECT_GE(during.drawn, 1);
    EXPECT_GE(during.pending, 1);
    EXPECT_GE(during.drawn + during.pending, during.total - 1)
        << during.drawn << " drawn, " << during.pending << " pending of " << during.total;
    // At the end: every bucket drawn.
    int blackCells = 0;
    for (int y0 = image.top(); y0 + cell <= image.bottom() + 1; y0 += cell)
        for (int x0 = image.left(); x0 + cell <= image.right() + 1; x0 += cell) {
            int n = 0;
            for (int y = y0; y < y0 + cell; ++y)
                for (int x = x0; x < x0 + cell; ++x) n += NearBlack(finished.pixel(x, y));
            blackCells += n > cell * cell / 2;
        }
    EXPECT_EQ(blackCells, 0);

    // The A/B split: left of the line the second render (A), right of it the
    // first (B); the labels at the bottom are left out.
    const QImage split = load("split-window.png"), second = load("finished-2-window.png");
    ASSERT_EQ(split.size(), finished.size());
    ASSERT_EQ(second.size(), finished.size());
    const int mid = image.left() + image.width() / 2;
    int differs = 0, wrong = 0;
    for (int y = image.top(); y < image.top() + image.height() * 6 / 10; ++y)
        for (int x = image.left(); x <= image.right(); ++x) {
            if (std::abs(x - mid) <= 3) continue;
            const QRgb a = second.pixel(x, y), b = finished.pixel(x, y), shown = split.pixel(x, y);
            if (Diff(a, b) <= 24) continue;
            ++differs;
            wrong += Diff(shown, x < mid ? a : b) > 24;
        }
    EXPECT_GT(differs, 50) << "the two renders look alike";
    EXPECT_LE(wrong, differs / 20) << wrong << " of " << differs << " pixels show the wrong image";

    // Zoom 4x: the image covers the whole canvas; the probe's popup appears
    // while the right button is held.
    const QImage zoomed = load("zoom-window.png");
    const QImage zoomScreen = load("zoom-screen.png"), probeScreen = load("probe-screen.png");
    ASSERT_FALSE(zoomed.isNull() || zoomScreen.isNull() || probeScreen.isNull());
    const QRgb canvas = finished.pixel(2, finished.height() - 3);
    for (QPoint corner : {QPoint(2, zoomed.height() - 3), QPoint(zoomed.width() - 3, zoomed.height() - 3)})
        EXPECT_GT(Diff(zoomed.pixel(corner), canvas), 4) << "the canvas shows beside the zoomed image";
    int changed = 0;
    for (int y = 0; y < zoomScreen.height(); ++y)
        for (int x = 0; x < zoomScreen.width(); ++x)
            changed += Diff(zoomScreen.pixel(x, y), probeScreen.pixel(x, y)) > 24;
    EXPECT_GT(changed, 2000) << "no probe popup";
    if (!kept) fs::remove_all(home);
}
