/*
 * Renders small images with the built-in renderer and checks what reaches the windows, the
 * notifications, the bucket log and the bucket observer. The fixture gives each test new windows
 * and a Recorder that notes the state of the windows at each render notification. The core
 * interface is shared between tests: SetUp sets the size and the frame window flag, while a test
 * that changes the render type, log, observer or bucket delay puts it back itself. QuickRender()
 * returns when the render is over, so anything about its course has to be captured by callbacks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/app/app_windows.h"
#include "platform/app/builtin_renderer.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/gbuffer.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/scene.h"
#include "tests/common/small_disk.h"

using namespace hostapp;

namespace {

// A snapshot taken at one notification. The progress window is hidden again by the time
// QuickRender() returns, so its visibility has to be sampled during the render.
struct Seen {
    int code;
    bool mainThread;
    bool progressVisible;
    bool frameVisible;
};

struct Recorder {
    // Taken when the fixture is constructed, which happens on the thread that runs the tests.
    std::thread::id main = std::this_thread::get_id();
    AppWindows* windows = nullptr;
    std::vector<Seen> seen;
    // Both window pointers are tested before use, since a window may not exist yet: the frame
    // window is first opened in the course of a render.
    static void Proc(void* param, NotifyInfo* info) {
        auto* r = static_cast<Recorder*>(param);
        r->seen.push_back({info->intcode, std::this_thread::get_id() == r->main,
                           r->windows->Progress() && r->windows->Progress()->isVisible(),
                           r->windows->Frame() && r->windows->Frame()->isVisible()});
    }
};

class AppRender : public ::testing::Test {
protected:
    void SetUp() override {
        MarkMainThread();
        InstallBuiltInRenderer();
        windows_ = std::make_unique<AppWindows>(false);
        // Set before the callbacks are registered, because Proc dereferences it without a check.
        rec_.windows = windows_.get();
        for (int code :
             {NOTIFY_PRE_RENDER, NOTIFY_PRE_RENDERFRAME, NOTIFY_POST_RENDERFRAME, NOTIFY_POST_RENDER})
            RegisterNotification(&Recorder::Proc, &rec_, code);
        Interface* ip = GetCOREInterface();
        ip->SetRendWidth(160);
        ip->SetRendHeight(90);
        ip->SetRendShowVFB(TRUE);
    }
    void TearDown() override {
        // Comes before the windows are destroyed, so that no notification can reach Proc with a
        // dangling windows pointer.
        UnRegisterNotification(&Recorder::Proc, &rec_);
        windows_.reset();
    }
    std::unique_ptr<AppWindows> windows_;
    Recorder rec_;
};

}  // namespace

TEST_F(AppRender, UserRenderShowsProgressAndFillsTheFrameWindow) {
    ASSERT_EQ(GetCOREInterface()->QuickRender(), 1);
    ASSERT_EQ(rec_.seen.size(), 4u);
    const int order[] = {NOTIFY_PRE_RENDER, NOTIFY_PRE_RENDERFRAME, NOTIFY_POST_RENDERFRAME,
                         NOTIFY_POST_RENDER};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rec_.seen[i].code, order[i]);
        EXPECT_TRUE(rec_.seen[i].mainThread);
        EXPECT_TRUE(rec_.seen[i].progressVisible) << "the progress window is up for the whole render";
    }
    EXPECT_TRUE(rec_.seen[1].frameVisible);  // shown after the pre-render, before the frame
    EXPECT_FALSE(windows_->Progress()->isVisible());

    // The frame window shows the render: the sky at the top, the floor at the bottom.
    QApplication::processEvents();
    QImage shown = windows_->Frame()->Image()->DisplayImage();
    ASSERT_FALSE(shown.isNull());
    // Column 80 is the middle of the 160-pixel width. Rows 2 and 88 lie just inside the top and
    // bottom of the 90 rows, whose last index is 89.
    QColor sky = shown.pixelColor(80, 2), floor = shown.pixelColor(80, 88);
    EXPECT_GT(sky.blue(), 150);
    EXPECT_GT(floor.red() + floor.green(), 0);
    EXPECT_EQ(GetCOREInterface()->GetMAXHWnd(), windows_->Main()->Handle());
}

// Each render at a new output size replaces the last rendered image: the frame
// window shows the new one, and never reads the one freed (shown or hidden).
TEST_F(AppRender, RenderAtAnotherSizeShowsTheNewImage) {
    Interface* ip = GetCOREInterface();
    ASSERT_EQ(ip->QuickRender(), 1);
    const struct {
        int width, height;
        bool showFrame;
    } cases[] = {{320, 180, true}, {80, 45, true}, {200, 100, false}};
    // The window opened by the earlier renders still exists in the last case, where showing it is
    // switched off. It must follow the new image there too.
    for (const auto& c : cases) {
        ip->SetRendShowVFB(c.showFrame);
        ip->SetRendWidth(c.width);
        ip->SetRendHeight(c.height);
        ASSERT_EQ(ip->QuickRender(), 1) << c.width;
        QApplication::processEvents();
        BitmapWindow* image = windows_->Frame()->Image();
        // Compares the pointers, so a window still holding the previous image is caught even if
        // both pictures look alike.
        EXPECT_EQ(image->GetBitmap(), ip->GetLastRenderedImage()) << c.width;
        const QImage shown = image->DisplayImage();
        ASSERT_EQ(shown.width(), c.width);
        ASSERT_EQ(shown.height(), c.height);
        EXPECT_GT(shown.pixelColor(c.width / 2, 1).blue(), 150) << c.width;  // the sky, rendered
    }
}

// At 1:1 the frame window shows the whole image, none of it behind scroll bars.
TEST_F(AppRender, FrameWindowShowsTheWholeImageAtOneToOne) {
    Interface* ip = GetCOREInterface();
    // The sizes run from large to small, so the window has to fit an image anew after it was
    // already sized for another one.
    for (QSize size : {QSize(1280, 720), QSize(960, 540), QSize(64, 32)}) {
        ip->SetRendWidth(size.width());
        ip->SetRendHeight(size.height());
        ASSERT_EQ(ip->QuickRender(), 1);
        QApplication::processEvents();
        BitmapWindow* image = windows_->Frame()->Image();
        EXPECT_EQ(image->ZoomLevel(), 0);
        // The image rectangle must lie wholly inside the visible part; its size, checked below,
        // equals the render size and so confirms the 1:1 scale.
        EXPECT_TRUE(image->ViewRect().contains(image->ImageRect()))
            << size.width() << "x" << size.height() << ": view " << image->ViewRect().width() << "x"
            << image->ViewRect().height();
        EXPECT_EQ(image->ImageRect().size(), size);
    }
}

TEST_F(AppRender, ScriptRenderShowsNoProgressWindow) {
    // The last argument is what makes this a script render. The four notifications still come, but
    // without a progress window.
    ASSERT_EQ(GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    ASSERT_EQ(rec_.seen.size(), 4u);
    for (const Seen& s : rec_.seen) EXPECT_FALSE(s.progressVisible);
}

// The bucket log a scenario reads: a whole render's buckets cover the image once,
// a region render's only the region (cut to it).
TEST_F(AppRender, TheBucketLogHasEveryBucketOfEachRender) {
    const std::string path = ::testing::TempDir() + "bucket-log-" + std::to_string(getpid()) + ".txt";
    // Removes an old file of the same name, so that leftover lines cannot be counted as part of
    // this test's renders.
    std::remove(path.c_str());
    ASSERT_TRUE(SetBucketLog(path));
    Interface* ip = GetCOREInterface();
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    // The corners are left, top, right and bottom, so the region is 60 pixels wide and 50 high.
    ip->GetActiveViewExp().SetRegionRect(Box2{40, 20, 100, 70});
    ip->SetRenderType(RENDTYPE_REGION);
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    ip->SetRenderType(RENDTYPE_NORMAL);
    ASSERT_TRUE(SetBucketLog(""));
    // The folder does not exist, so the file cannot be opened and the call has to report it.
    EXPECT_FALSE(SetBucketLog("/nonexistent-folder/log.txt"));

    std::ifstream in(path);
    std::vector<std::string> heads;
    std::vector<std::vector<hostrender::BucketRect>> buckets;
    // A "render" line starts a new list and the "bucket" lines after it go into that list, so
    // heads[i] and buckets[i] belong to the same render. Any other line has to be "end".
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "bucket") {
            hostrender::BucketRect r{};
            words >> r.x0 >> r.y0 >> r.x1 >> r.y1;
            ASSERT_FALSE(buckets.empty()) << "a bucket before its render";
            buckets.back().push_back(r);
        } else if (word == "render") {
            heads.push_back(line);
            buckets.emplace_back();
        } else {
            EXPECT_EQ(line, "end");
        }
    }
    std::remove(path.c_str());
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0], "render 160 90");
    EXPECT_EQ(heads[1], "render 160 90 region 40 20 100 70");
    const auto area = [](const std::vector<hostrender::BucketRect>& list) {
        long sum = 0;
        // The right and bottom edges are exclusive, so width and height are plain differences. The
        // region from 40, 20 to 100, 70 gives 60 * 50 = 3000 pixels.
        for (const auto& r : list) sum += long(r.x1 - r.x0) * (r.y1 - r.y0);
        return sum;
    };
    EXPECT_EQ(area(buckets[0]), 160L * 90);
    EXPECT_EQ(area(buckets[1]), 60L * 50);
    for (const auto& r : buckets[1])
        EXPECT_TRUE(r.x0 >= 40 && r.y0 >= 20 && r.x1 <= 100 && r.y1 <= 70)
            << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
}

// A region set at one output size renders the same part of the view at a
// scaled size (a drag render at half size), and reads back unchanged after.
TEST_F(AppRender, ARegionFollowsAScaledOutputSize) {
    const std::string path = ::testing::TempDir() + "bucket-log-scaled-" + std::to_string(getpid()) + ".txt";
    std::remove(path.c_str());
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(160);
    ip->SetRendHeight(90);
    ip->GetActiveViewExp().SetRegionRect(Box2{40, 20, 100, 70});
    ip->SetRenderType(RENDTYPE_REGION);
    // The region was set while the output was 160x90. Halving the output afterwards must halve the
    // region as well: 40 20 100 70 becomes 20 10 50 35.
    ip->SetRendWidth(80);
    ip->SetRendHeight(45);
    ASSERT_TRUE(SetBucketLog(path));
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    ASSERT_TRUE(SetBucketLog(""));
    ip->SetRenderType(RENDTYPE_NORMAL);
    ip->SetRendWidth(160);
    ip->SetRendHeight(90);
    // Read after the full size is back, so the original numbers must return exactly, with nothing
    // lost to rounding at half size.
    const Box2 back = ip->GetActiveViewExp().GetRegionRect();
    EXPECT_EQ(back.left, 40);
    EXPECT_EQ(back.top, 20);
    EXPECT_EQ(back.right, 100);
    EXPECT_EQ(back.bottom, 70);
    std::ifstream in(path);
    std::string head;
    // One render was logged, and its first line already carries the size and the region.
    std::getline(in, head);
    std::remove(path.c_str());
    EXPECT_EQ(head, "render 80 45 region 20 10 50 35");
}

TEST_F(AppRender, BucketsReachTheObserverOnWorkers) {
    std::mutex m;
    std::vector<std::pair<int, int>> reports;
    bool onMain = false;
    const std::thread::id main = std::this_thread::get_id();
    // Runs on the render's worker threads, so the mutex guards both the list and the flag. The
    // lambda refers to locals of this test and must be taken out again before they go.
    SetBucketObserver([&](const hostrender::BucketRect&, int done, int total) {
        std::lock_guard<std::mutex> lock(m);
        reports.push_back({done, total});
        if (std::this_thread::get_id() == main) onMain = true;
    });
    ASSERT_EQ(GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    SetBucketObserver(nullptr);
    ASSERT_FALSE(reports.empty());
    // Each report carries the total, so the number of reports must equal it: one for each bucket.
    EXPECT_EQ(static_cast<int>(reports.size()), reports.front().second);
    EXPECT_FALSE(onMain);  // the main thread handled events while workers rendered
    int maxDone = 0;
    // Takes the largest count and not the last report, because reports from several workers need
    // not arrive in counting order.
    for (auto& r : reports) maxDone = std::max(maxDone, r.first);
    EXPECT_EQ(maxDone, reports.front().second);
}

TEST_F(AppRender, RendersCarryAGBufferAndBakesFillTheSelectedNodesElements) {
    Interface* ip = GetCOREInterface();
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    GBuffer* gb = ip->GetLastRenderedImage()->Storage()->GetGBuffer();
    ASSERT_NE(gb, nullptr);
    EXPECT_TRUE(gb->ChannelsPresent() & BMM_CHAN_Z);
    EXPECT_TRUE(gb->ChannelsPresent() & BMM_CHAN_VELOC);

    INode* ball = ip->GetINodeByName(L"RedBall");
    ASSERT_NE(ball, nullptr);
    // The element is added without a bitmap, so the one found on it after the bake must come from
    // the render.
    ball->BakeProperties()->AddBakeElement(new MaxBakeElement(L"DiffuseMap"));
    ip->SelectNode(ball);
    ip->SetRenderType(RENDTYPE_BAKE_SEL);
    ASSERT_EQ(ip->QuickRender(TIME_PosInfinity, nullptr, nullptr, true), 1);
    ip->SetRenderType(RENDTYPE_NORMAL);
    Bitmap* baked = ball->BakeProperties()->GetBakeElement(0)->GetBitmap();
    ASSERT_NE(baked, nullptr);
    BMM_Color_fl c;
    // Reads a single pixel at the centre of the baked texture.
    baked->GetLinearPixels(baked->Width() / 2, baked->Height() / 2, 1, &c);
    EXPECT_GT(c.r, c.b);  // the red ball's diffuse colour
    EXPECT_EQ(c.a, 1.0f);
}

TEST_F(AppRender, ListenerWindowShowsLinesAndEvaluatesThePrompt) {
    ListenerWindow* l = windows_->Listener();
    ASSERT_NE(l, nullptr);
    l->Submit(QStringLiteral("3 * 7"));
    // The join ensures that the line is written before events are processed. Processing them lets
    // text from another thread reach the window before it is read.
    std::thread([] { the_listener->Write(L"from a worker\n"); }).join();
    QApplication::processEvents();
    EXPECT_TRUE(l->Text().contains(QStringLiteral("3 * 7")));
    // The digits 21 do not occur in the submitted text, so finding them shows that the expression
    // was evaluated.
    EXPECT_TRUE(l->Text().contains(QStringLiteral("21")));
    EXPECT_TRUE(l->Text().contains(QStringLiteral("from a worker")));
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so the variable has to be set
    // before that. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The tests defined below main() run as well, because they register themselves during static
    // initialisation. The application object outlives them all, as their widgets need.
    return RUN_ALL_TESTS();
}

// --save-frame on a full disk: the save fails and the picture saved before
// stays whole (it used to be rewritten in place and cut).
TEST_F(AppRender, SavedFrameIsReplacedWholeOrNotAtAll) {
    // The shift gives 8 MiB, small enough to fill up quickly.
    keldra_test::SmallDisk disk(8 << 20);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk save not tested";
    ASSERT_EQ(GetCOREInterface()->QuickRender(), 1);
    const std::string file = disk / "frame.png";
    ASSERT_TRUE(windows_->SaveFrameWindow(file));
    // Opens the file afresh at each call, so the two reads compare what is on the disk before and
    // after the failed save.
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string before = read();
    // Makes sure that there is a real picture to lose; two empty files would also compare equal.
    ASSERT_GT(before.size(), 100u);
    EXPECT_FALSE(QImage(QString::fromStdString(file)).isNull());
    disk.Fill();
    EXPECT_FALSE(windows_->SaveFrameWindow(file));
    EXPECT_EQ(read(), before);
}

// One frame dialog per render channel: each further one is announced as the
// first one is, with the toolbar of the host release the windows were set to.
TEST_F(AppRender, FurtherChannelsOpenTheirOwnFrameDialogs) {
    int visibleNotes = 0;
    struct Count {
        // The callback is a plain function pointer and cannot capture, so the counter travels
        // through its parameter.
        static void Proc(void* p, NotifyInfo*) { ++*static_cast<int*>(p); }
    };
    RegisterNotification(&Count::Proc, &visibleNotes, NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE);
    ASSERT_EQ(GetCOREInterface()->QuickRender(), 1);
    // The first frame window may already have been announced by the render, so the check below
    // counts from here.
    const int before = visibleNotes;
    // Applies to windows opened from now on: the second one gets 10 buttons, while the first keeps
    // the default count, as checked below.
    windows_->SetFrameButtons(10);
    FrameWindow* second = windows_->OpenChannelFrame(GetCOREInterface()->GetLastRenderedImage());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, windows_->Frame());
    EXPECT_TRUE(second->isVisible() && windows_->Frame()->isVisible());
    EXPECT_EQ(second->Toolbar()->ButtonCount(), 10);
    EXPECT_EQ(windows_->Frame()->Toolbar()->ButtonCount(), HostToolbar::kButtons);
    EXPECT_EQ(visibleNotes, before + 1);
    UnRegisterNotification(&Count::Proc, &visibleNotes);
}

// With the pace on, the main thread keeps handling events while buckets come:
// its timers see the render part done, and every bucket is reported.
TEST_F(AppRender, APacedRenderKeepsTheMainThreadResponsive) {
    // Written by the worker threads and read by the timer on the main thread, hence atomic.
    std::atomic<int> done{0}, total{0};
    SetBucketObserver([&](const hostrender::BucketRect&, int d, int t) {
        done = d;
        total = t;
    });
    SetBucketDelay(40);
    int ticks = 0;
    bool sawPartial = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        const int d = done.load();
        // total is stored after done, so it can still be 0 when the timer looks in between. The
        // comparison is then false, and no partial state is claimed by mistake.
        if (d > 0 && d < total.load()) sawPartial = true;
    });
    timer.start(5);
    const auto start = std::chrono::steady_clock::now();
    const int ok = GetCOREInterface()->QuickRender();
    const auto took = std::chrono::steady_clock::now() - start;
    timer.stop();
    // The delay and the observer are taken back before the first ASSERT, since a failing one
    // returns at once and would leave an observer that refers to dead locals.
    SetBucketDelay(0);
    SetBucketObserver(nullptr);
    ASSERT_EQ(ok, 1);
    // 160 / 64 rounds up to 3 columns and 90 / 64 to 2 rows, which makes 6 buckets.
    ASSERT_EQ(total.load(), 6);  // 160x90 in 64-pixel buckets
    EXPECT_EQ(done.load(), 6);
    // The delay counts for each bucket in turn, so six of them take at least 240 ms however many
    // workers there are.
    EXPECT_GE(took, std::chrono::milliseconds(6 * 40));
    EXPECT_GE(ticks, 3);  // timers keep running during the render (few under a sanitizer)
    EXPECT_TRUE(sawPartial);
}

// The main window's "Rendered Frame Window" button shows the frame window with
// the last render, as the host's own command does, also after it was closed.
TEST_F(AppRender, TheFrameWindowButtonShowsTheLastRenderAgain) {
    HWND button = windows_->Main()->FrameWindowButton()->Handle();
    // A click is a press and a release at the same point inside the button, after which the queued
    // events are run.
    auto click = [button] {
        SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        QApplication::processEvents();
    };
    Interface* ip = GetCOREInterface();
    // With the frame window switched off, the render leaves none behind, so the one that appears
    // later must come from the button.
    ip->SetRendShowVFB(FALSE);
    // Wider than a dialog opens by default, so only a fitted one shows it whole.
    ip->SetRendWidth(760);
    ip->SetRendHeight(200);
    ASSERT_EQ(ip->QuickRender(), 1);
    ASSERT_EQ(windows_->Frame(), nullptr);
    // Emptied after the render, so a notification found below was sent because of the click.
    ClearBroadcastLog();
    click();
    ASSERT_NE(windows_->Frame(), nullptr);
    EXPECT_TRUE(windows_->Frame()->isVisible());
    EXPECT_EQ(windows_->Frame()->Image()->GetBitmap(), ip->GetLastRenderedImage());
    const std::vector<int>& log = BroadcastLog();
    EXPECT_NE(std::find(log.begin(), log.end(), NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE), log.end());

    SendMessageW(windows_->Frame()->Handle(), WM_CLOSE, 0, 0);
    QApplication::processEvents();
    // The closed dialog may be waiting for its deferred delete, so that is delivered here. Frame()
    // has to be null before the second click can prove that a new dialog is made.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(windows_->Frame(), nullptr);
    click();
    ASSERT_NE(windows_->Frame(), nullptr);
    EXPECT_TRUE(windows_->Frame()->isVisible());
    // The new dialog is fitted to the image again: all of it at 1:1.
    auto* image = windows_->Frame()->Image();
    const Bitmap* last = ip->GetLastRenderedImage();
    EXPECT_TRUE(image->ViewRect().contains(image->ImageRect()));
    EXPECT_EQ(image->ImageRect().size(), QSize(last->Width(), last->Height()));
}
