// The viewer's paint over the host's own frame dialog: split compositing, the
// render-time labels, the throttle and its catch-up, buckets while the host
// shows another zoom, the partial repaint's margins, the region's labels, the
// paint-time overlay and the reactions to a render's start and end.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <memory>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/win32/hostwin.h"
#include "tests/common/taken_over_frame.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/RegionHelper.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"

using namespace Keldra2;
using hostapp::FrameWindow;
using Kind = Quon::SplitType;

using keldra_test::SizedEntry;

namespace {

QImage Filled(int w, int h, QRgb color) {
    QImage i(w, h, QImage::Format_ARGB32);
    i.fill(color);
    return i;
}

bool Near(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class Paint : public keldra_test::TakenOverFrame {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenFrame());
        ASSERT_TRUE(quon->Active());
        SetCanvas(1000, 800);
    }
    void TearDown() override {
        Root::isRendering = false;
        Root::ShowTime = false;
        quon->SetImageB(nullptr);
        quon->SetImageA(nullptr);
        if (Root::GetHistory()) Root::GetHistory()->DeleteAllEntries(true);
        CloseFrame();
    }
    SizedEntry* Entry(int w, int h, const QString& name = QStringLiteral("image")) {
        entries.push_back(std::make_unique<SizedEntry>(w, h, name));
        return entries.back().get();
    }
    // Image A of that size showing `bitmap`.
    SizedEntry* ShowA(const QImage& bitmap) {
        SizedEntry* e = Entry(bitmap.width(), bitmap.height(), QStringLiteral("imageA"));
        quon->SetImageA(e);
        a = bitmap;
        return e;
    }
    void ShowB(const QImage& bitmap) {
        quon->SetImageB(Entry(bitmap.width(), bitmap.height(), QStringLiteral("imageB")));
        b = bitmap;
    }
    // The entries have no pixels (their display call shows "missing"): the
    // display bitmaps are the test's.
    void Bitmaps() {
        if (!a.isNull()) quon->bitmapA = a;
        if (!b.isNull()) quon->bitmapB = b;
    }
    // The host asks for a repaint of a client rectangle (or all) and the paint runs.
    void HostRepaint(const QRect* r = nullptr) {
        RECT rc{};
        if (r) rc = RECT{r->left(), r->top(), r->left() + r->width(), r->top() + r->height()};
        Bitmaps();
        InvalidateRect(quon->Hwnd(), r ? &rc : nullptr, FALSE);
        UpdateWindow(quon->Hwnd());
    }
    void RepaintAll() {
        Bitmaps();
        quon->Invalidate();
        UpdateWindow(quon->Hwnd());
    }
    // Where image A's pixel shows in the back buffer.
    QPoint InBackBuffer(QPoint pixel) const {
        const QPointF r = quon->BitmapToRect(QPointF(pixel) + QPointF(0.5, 0.5));
        return quon->ImageRect().topLeft() - QPoint(0, Root::ToolbarHeight()) +
               QPoint(static_cast<int>(std::floor(r.x())), static_cast<int>(std::floor(r.y())));
    }
    QRgb Shown(QPoint pixel) const { return quon->BackBuffer().pixel(InBackBuffer(pixel)); }
    // How many pixels of the back buffer are near `color`.
    int CountNear(QRgb color, const QRect& area) const {
        const QImage& b = quon->BackBuffer();
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (b.rect().contains(x, y) && Near(b.pixel(x, y), color, 40)) ++n;
        return n;
    }

    std::vector<std::unique_ptr<SizedEntry>> entries;
    QImage a, b;
};

}  // namespace

TEST_F(Paint, EachSplitKindShowsAAndBOnTheirSidesWithBStretched) {
    Root::Settings()->showRenderTime = false;
    // A: opaque red on its top half, transparent below; B (half size): a gradient,
    // opaque on its right half, transparent on its left.
    QImage imageA = Filled(400, 300, qRgb(200, 0, 0));
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 400; ++x) imageA.setPixel(x, y, qRgba(0, 0, 0, 0));
    QImage imageB(200, 150, QImage::Format_ARGB32);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) imageB.setPixel(x, y, qRgba(0, x, y + 50, x < 100 ? 0 : 255));
    ShowA(imageA);
    ShowB(imageB);
    ASSERT_DOUBLE_EQ(quon->Zoom(), 1.0);
    const QRgb red = qRgb(200, 0, 0);
    auto bAt = [&](QPoint p) { return qRgb(0, p.x() / 2, p.y() / 2 + 50); };
    struct Case {
        Kind kind;
        QPoint pixel;
        QRgb expected;
    } cases[] = {
        // Vertical: A left of the line, B right of it, B read at half the coordinates.
        {Kind::Vertical, {50, 60}, red},
        {Kind::Vertical, {300, 60}, bAt({300, 60})},
        {Kind::Vertical, {360, 120}, bAt({360, 120})},
        // Horizontal: A above, B below.
        {Kind::Horizontal, {300, 60}, red},
        {Kind::Horizontal, {300, 200}, bAt({300, 200})},
        // B over A with B's alpha.
        {Kind::CompositeBA, {100, 60}, red},
        {Kind::CompositeBA, {300, 60}, bAt({300, 60})},
        {Kind::CompositeBA, {300, 200}, bAt({300, 200})},
        // A over B with A's alpha.
        {Kind::CompositeAB, {100, 60}, red},
        {Kind::CompositeAB, {300, 60}, red},
        {Kind::CompositeAB, {300, 200}, bAt({300, 200})},
    };
    quon->SetSplitActive(true);
    RepaintAll();
    for (const Case& c : cases) {
        quon->SetSplitType(c.kind);
        RepaintAll();
        EXPECT_TRUE(Near(Shown(c.pixel), c.expected)) << int(c.kind) << " at " << c.pixel.x() << ","
                                                      << c.pixel.y() << ": " << std::hex << Shown(c.pixel);
    }
    // The split moves with the amount: at 0.75 the column 250 is A's.
    quon->SetSplitType(Kind::Vertical);
    quon->UpdateSplitByLocation(300, 0);  // 300 / 399 of the width
    RepaintAll();
    EXPECT_TRUE(Near(Shown({250, 60}), red));
    EXPECT_TRUE(Near(Shown({310, 60}), bAt({310, 60})));
    // The split line, white dots over black, stands on the border.
    int white = 0;
    for (int y = 40; y < 48; ++y) {
        const QRgb l = Shown({301, y});
        EXPECT_TRUE(Near(l, qRgb(0, 0, 0), 10) || Near(l, qRgb(255, 255, 255), 10)) << y;
        white += Near(l, qRgb(255, 255, 255), 10);
    }
    EXPECT_GT(white, 0);
    Root::Settings()->showSplitline = false;
    RepaintAll();
    EXPECT_FALSE(Near(Shown({301, 44}), qRgb(255, 255, 255), 10));
}

TEST_F(Paint, RenderTimeLabelsBelongToTheImagesShown) {
    ShowA(Filled(400, 300, qRgb(60, 60, 60)));
    ShowB(Filled(200, 150, qRgb(60, 60, 60)));
    Root::Settings()->showRenderTimeLocation = 0;
    const QRgb aColor = qRgb(85, 185, 255), bColor = qRgb(255, 0, 0);
    const QRect all(QPoint(0, 0), quon->BackBuffer().isNull() ? QSize(1000, 800) : quon->BackBuffer().size());
    struct Case {
        bool split;
        Kind kind;
        bool a, b;
    } cases[] = {{false, Kind::Vertical, true, false},
                 {true, Kind::Vertical, true, true},
                 {true, Kind::Horizontal, true, true},
                 {true, Kind::CompositeBA, true, false},
                 {true, Kind::CompositeAB, false, true}};
    for (const Case& c : cases) {
        quon->SetSplitType(c.kind);
        quon->SetSplitActive(c.split);
        RepaintAll();
        const QRect ta = quon->TitleARect(), tb = quon->TitleBRect();
        EXPECT_EQ(!ta.isEmpty(), c.a) << int(c.kind) << " split " << c.split;
        EXPECT_EQ(!tb.isEmpty(), c.b) << int(c.kind) << " split " << c.split;
        EXPECT_EQ(CountNear(aColor, all) > 20, c.a) << int(c.kind);
        EXPECT_EQ(CountNear(bColor, all) > 20, c.b) << int(c.kind);
        // Composite labels stand at the left edge, at the top.
        if (c.kind == Kind::CompositeAB && c.split) {
            EXPECT_EQ(tb.x(), 1);
        }
        if (c.kind == Kind::CompositeBA) {
            EXPECT_EQ(ta.topLeft(), QPoint(1, 1 + 13));
        }
        // A vertical split: A's title ends left of the line, B's starts right of it.
        if (c.kind == Kind::Vertical && c.split) {
            EXPECT_LT(ta.right(), tb.left());
        }
        if (c.kind == Kind::Horizontal) {
            EXPECT_LT(ta.bottom(), tb.top());
        }
    }
    // At the bottom the title stands above the time.
    Root::Settings()->showRenderTimeLocation = 1;
    quon->SetSplitActive(false);
    RepaintAll();
    EXPECT_GT(quon->TitleARect().top(), 200);
    // Without the setting no labels, and no title to edit.
    Root::Settings()->showRenderTime = false;
    RepaintAll();
    EXPECT_TRUE(quon->TitleARect().isEmpty());
    EXPECT_EQ(CountNear(aColor, all), 0);
}

TEST_F(Paint, AThrottledRepaintIsCaughtUpByItself) {
    Root::Settings()->showRenderTime = false;
    // 2000 x 1400 at 1/2: a whole repaint maps to 2.8 million image pixels; the
    // canvas shows above and below the image, in a colour each paint changes.
    ShowA(Filled(2000, 1400, qRgb(10, 10, 10)));
    ASSERT_DOUBLE_EQ(quon->Zoom(), 0.5);
    QColor& canvas = Root::Settings()->canvasColor;
    const QPoint band(500, 10);
    auto shows = [&](const QColor& c) { return Near(quon->BackBuffer().pixel(band), c.rgb()); };
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point(1000s);
    quon->clock = [&] { return now; };
    Root::isRendering = true;
    canvas = QColor(1, 2, 3);
    HostRepaint();
    ASSERT_TRUE(shows(canvas));
    // Within 15 ms the whole frame again: skipped for now.
    canvas = QColor(20, 20, 20);
    now += 5ms;
    HostRepaint();
    EXPECT_TRUE(shows(QColor(1, 2, 3)));
    EXPECT_TRUE(quon->CatchUpPending());
    // No further paint message comes; the catch-up paints what was skipped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(canvas); }, 2000));
    EXPECT_FALSE(quon->CatchUpPending());
    // A small repaint (a bucket) is never held back, and neither is a whole one after 15 ms.
    canvas = QColor(30, 30, 30);
    now += 1ms;
    const QRect bucket(band + QPoint(0, Root::ToolbarHeight()), QSize(32, 32));
    HostRepaint(&bucket);
    EXPECT_TRUE(shows(canvas));
    canvas = QColor(40, 40, 40);
    now += 16ms;
    HostRepaint();
    EXPECT_TRUE(shows(canvas));
    EXPECT_FALSE(quon->CatchUpPending());
    // Without the advanced optimisation every paint message paints.
    Root::Settings()->useAdvancedOptimizations = false;
    canvas = QColor(50, 50, 50);
    now += 1ms;
    HostRepaint();
    EXPECT_TRUE(shows(canvas));
    EXPECT_FALSE(quon->CatchUpPending());
}

TEST_F(Paint, BucketsArePaintedWhereTheViewerShowsThemWhateverTheHostsZoom) {
    Interface* ip = GetCOREInterface();
    ip->SetRendWidth(400);
    ip->SetRendHeight(300);
    ASSERT_EQ(ip->QuickRender(), 1);
    Bitmap* bm = ip->GetLastRenderedImage();
    ASSERT_NE(bm, nullptr);
    std::vector<BMM_Color_fl> row(400, BMM_Color_fl(0, 0, 0, 1));
    for (int y = 0; y < 300; ++y) bm->PutPixels(0, y, 400, row.data());
    frame->Image()->SetBitmap(bm);
    Root::GetHistory()->AddLiveEntry(QString(), nullptr, QVariant());
    ASSERT_NE(quon->ImageA(), nullptr);
    ASSERT_TRUE(quon->ImageA()->IsRendering());
    Root::isRendering = true;
    struct Case {
        int hostLevel;  // the host's zoom 2^level
        double zoom;    // the viewer's
        QRect bucket;   // image pixels
    } cases[] = {{0, 4.0, {250, 120, 32, 32}}, {2, 1.0, {150, 160, 32, 32}}, {0, 0.5, {40, 40, 16, 16}}};
    float shade = 0.2f;
    for (const Case& c : cases) {
        frame->Image()->SetZoomLevel(c.hostLevel);
        quon->UpdateZoom(c.zoom);
        RepaintAll();
        // The renderer finishes a bucket and the host repaints where it shows it.
        shade += 0.3f;
        std::vector<BMM_Color_fl> b(static_cast<size_t>(c.bucket.width()),
                                    BMM_Color_fl(shade, shade, shade, 1));
        for (int y = c.bucket.top(); y <= c.bucket.bottom(); ++y)
            bm->PutPixels(c.bucket.left(), y, c.bucket.width(), b.data());
        frame->Image()->RefreshRect(c.bucket.left(), c.bucket.top(), c.bucket.right() + 1,
                                    c.bucket.bottom() + 1);
        UpdateWindow(quon->Hwnd());
        const QPoint mid = c.bucket.center();
        const QRgb processed = quon->bitmapA.pixel(mid);
        EXPECT_GT(qRed(processed), 60) << "level " << c.hostLevel << " zoom " << c.zoom;
        const QPointF r = quon->BitmapToRect(QPointF(mid) + QPointF(0.5, 0.5));
        ASSERT_TRUE(QRectF(0, 0, quon->ImageRect().width(), quon->ImageRect().height()).contains(r));
        const QPoint client = quon->ImageRect().topLeft() + r.toPoint();
        EXPECT_EQ(hostwin::WindowSurface(quon->Hwnd()).pixel(client), processed | 0xff000000u)
            << "level " << c.hostLevel << " zoom " << c.zoom;
    }
}

TEST_F(Paint, APartialRepaintGrowsByFourPixelsWithChromaticAberration) {
    Root::Settings()->showRenderTime = false;
    SizedEntry* e = ShowA(Filled(400, 300, qRgb(10, 10, 10)));
    ColorCorrection::ColorInfo cc;
    e->SetCCInfo(&cc);
    const QRect r(InBackBuffer({200, 150}) + QPoint(0, Root::ToolbarHeight()), QSize(20, 20));
    for (float ca : {0.0f, 1.0f}) {
        cc.SetChromaticAberration(ca);
        a = Filled(400, 300, qRgb(10, 10, 10));
        RepaintAll();
        a = Filled(400, 300, qRgb(90, 90, 90));
        HostRepaint(&r);
        const QImage& b = quon->BackBuffer();
        const int y = r.top() - Root::ToolbarHeight() + 10;
        EXPECT_TRUE(Near(b.pixel(r.left() + 5, y), qRgb(90, 90, 90))) << ca;
        EXPECT_EQ(Near(b.pixel(r.left() - 3, y), qRgb(90, 90, 90)), ca > 0) << ca;
        EXPECT_TRUE(Near(b.pixel(r.left() - 6, y), qRgb(10, 10, 10))) << ca;
        EXPECT_EQ(Near(b.pixel(r.right() + 4, y), qRgb(90, 90, 90)), ca > 0) << ca;
    }
    // A paint with nothing pending paints the whole canvas.
    a = Filled(400, 300, qRgb(150, 150, 150));
    Bitmaps();
    quon->OnPaint();
    EXPECT_TRUE(Near(Shown({0, 0}), qRgb(150, 150, 150)));
    EXPECT_TRUE(Near(Shown({399, 299}), qRgb(150, 150, 150)));
    e->SetCCInfo(nullptr);
}

TEST_F(Paint, TheRegionsPositionLabelStaysInsideTheImage) {
    Root::Settings()->showRenderTime = false;
    ShowA(Filled(400, 300, qRgb(0, 0, 80)));
    quon->GetRegionHelper()->Stop();  // the host has no region to show
    const QRgb white = qRgb(255, 255, 255);
    auto area = [&](QPoint from, QPoint to) { return QRect(InBackBuffer(from), InBackBuffer(to)); };
    // In the middle: above and left of the corner, nothing inside.
    quon->SetShowRegionRect(true);
    quon->SetShowUIOverlays(true);
    quon->SetEditingRegion(true);
    quon->SetRegionRect(QRect(200, 150, 120, 90));
    RepaintAll();
    EXPECT_GT(CountNear(white, area({130, 128}, {195, 145})), 5);
    EXPECT_EQ(CountNear(white, area({208, 157}, {245, 166})), 0);
    // At the image's corner the label moves inside, right of and below it.
    quon->SetRegionRect(QRect(0, 0, 120, 90));
    RepaintAll();
    EXPECT_GT(CountNear(white, area({8, 4}, {60, 16})), 5);
}

TEST_F(Paint, TheDragRenderHintShowsWhileArmed) {
    Root::Settings()->showRenderTime = false;
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // The hint stands centred 20 pixels above the image's bottom, whole also on
    // an image narrower than the text's usual 300 pixels of room either side.
    for (int width : {600, 420}) {
        ShowA(Filled(width, 400, qRgb(0, 0, 80)));
        const QRect img = quon->ImageRect().translated(0, -Root::ToolbarHeight());
        const QRect band(img.left(), img.bottom() - 20, img.width(), 18);
        for (bool armed : {true, false}) {
            quon->SetDragRenderTriggered(armed);
            RepaintAll();
            EXPECT_EQ(CountNear(white, band) > 100, armed) << width << " " << armed;
            EXPECT_EQ(CountNear(black, band) > 100, armed) << "its outline";
            EXPECT_EQ(CountNear(white, band.translated(0, -40)), 0) << "only there";
        }
        quon->SetDragRenderTriggered(true);
        RepaintAll();
        // The text's ink: centred, and clear of the image's edges (not cut off).
        const QImage& b = quon->BackBuffer();
        int left = img.right(), right = img.left();
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = img.left(); x <= img.right(); ++x)
                if (b.rect().contains(x, y) && Near(b.pixel(x, y), white, 40))
                    left = std::min(left, x), right = std::max(right, x);
        EXPECT_GT(left, img.left() + 2) << width;
        EXPECT_LT(right, img.right() - 2) << width;
        EXPECT_NEAR((left + right) / 2.0, img.center().x(), 4.0) << width;
        quon->SetDragRenderTriggered(false);
    }
}

TEST_F(Paint, ThePaintTimeSitsAtTheBottomOrTopLeftOfTheImage) {
    Root::Settings()->showRenderTime = false;
    ShowA(Filled(400, 300, qRgb(0, 120, 0)));
    Root::ShowTime = true;
    const QRect img = quon->ImageRect();
    for (int location : {0, 1}) {
        Root::Settings()->showRenderTimeLocation = location;
        RepaintAll();
        const QImage s = hostwin::WindowSurface(quon->Hwnd());
        const QRgb bottom = s.pixel(img.left() + 63, img.bottom() - 1);
        const QRgb top = s.pixel(img.left() + 63, img.top() + 1);
        EXPECT_EQ(Near(bottom, qRgb(0, 0, 0)), location == 0) << location;
        EXPECT_EQ(Near(top, qRgb(0, 0, 0)), location != 0) << location;
        EXPECT_TRUE(Near(s.pixel(img.left() + 70, img.top() + 1), qRgb(0, 120, 0))) << "65 wide";
    }
}

TEST_F(Paint, ARenderSwitchesSplitAndPriorityAndTheToggleAndPutsThemBack) {
    ShowA(Filled(40, 30, qRgb(0, 0, 0)));
    ShowB(Filled(40, 30, qRgb(0, 0, 0)));
    quon->SetSplitActive(true);
    SettingsClass& s = *Root::Settings();
    s.forceLowThreadPriority = true;
    s.storeWhenDisabled = false;
    Toolbar* t = Root::GetToolbar();
    ASSERT_NE(t, nullptr);
    const DWORD before = GetPriorityClass(GetCurrentProcess());
    ASSERT_NE(before, 0u);
    for (bool frameBufferOn : {false, true}) {
        t->SetKeldraActive(frameBufferOn);
        root->setProperty("IsRendering", true);
        EXPECT_FALSE(quon->SplitActive());
        // The toggle is off while rendering with the frame buffer off (and not storing).
        EXPECT_EQ(t->btnToggle->Enabled(), frameBufferOn);
        // Lowered, and remembered, unless the host could not have undone it.
        const DWORD during = GetPriorityClass(GetCurrentProcess());
        if (Root::processPriority != 0) {
            EXPECT_EQ(Root::processPriority, before);
            EXPECT_EQ(during, static_cast<DWORD>(IDLE_PRIORITY_CLASS));
        } else {
            EXPECT_EQ(during, before);
        }
        // Turned off during the render: the priority still comes back.
        s.forceLowThreadPriority = frameBufferOn;
        root->setProperty("IsRendering", false);
        EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), before);
        EXPECT_EQ(Root::processPriority, 0u);
        EXPECT_TRUE(quon->SplitActive());
        EXPECT_TRUE(t->btnToggle->Enabled());
        s.forceLowThreadPriority = true;
    }
}
