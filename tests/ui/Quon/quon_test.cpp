// The viewer over the host's own frame dialog: zoom limits and fit, zoom about
// a point, panning and its clamp, the pixel mappings, pixel aspect, the host
// scroll bars it mirrors, and what it draws into the image window.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTest>
#include <cmath>
#include <memory>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/bitmap.h"
#include "platform/win32/hostwin.h"
#include "tests/common/taken_over_frame.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/ImageEntry.h"

using namespace Keldra2;
using hostapp::FrameWindow;

using keldra_test::SizedEntry;

namespace {

LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

class Viewer : public keldra_test::TakenOverFrame {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenFrame());
        ASSERT_EQ(quon->Hwnd(), frame->Image()->Handle());
        ASSERT_TRUE(quon->Active());
        SetCanvas(1000, 800);
    }
    void TearDown() override {
        quon->SetImageA(nullptr);
        CloseFrame();
        if (hostBitmap) hostBitmap->DeleteThis();
    }
    ImageEntry* Image(int w, int h, float par = 1.0f) {
        entries.push_back(std::make_unique<SizedEntry>(w, h, par));
        quon->SetImageA(entries.back().get());
        return entries.back().get();
    }
    // The host shows a bitmap of the same size at `level`, so that its scroll bars have a range.
    void HostShows(int w, int h, int level) {
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(w));
        bi.SetHeight(static_cast<WORD>(h));
        bi.SetType(BMM_FLOAT_RGBA_32);
        hostBitmap = TheManager->Create(&bi);
        frame->Image()->SetBitmap(hostBitmap);
        frame->Image()->SetZoomLevel(level);
    }
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(quon->Hwnd(), msg, w, l); }
    // A middle-button drag by (dx, dy) from the canvas's centre, in client coordinates.
    void Pan(int dx, int dy) {
        const QPoint c = quon->CanvasRect().center();
        Send(WM_MBUTTONDOWN, MK_MBUTTON, At(c.x(), c.y()));
        Send(WM_MOUSEMOVE, MK_MBUTTON, At(c.x() + dx, c.y() + dy));
        Send(WM_MBUTTONUP, 0, At(c.x() + dx, c.y() + dy));
    }

    Bitmap* hostBitmap = nullptr;
    std::vector<std::unique_ptr<SizedEntry>> entries;
};

}  // namespace

TEST_F(Viewer, ZoomStaysInsideItsLimitsOnEveryPath) {
    struct Case {
        int w, h;
        double min;
    } cases[] = {{1920, 1080, 1.0 / 64}, {20, 20, 1.0}, {31, 400, 1.0}, {32, 32, 0.5}, {4000, 64, 0.25}};
    for (const Case& c : cases) {
        Image(c.w, c.h);
        EXPECT_DOUBLE_EQ(quon->GetMinAllowedZoom(), c.min) << c.w << "x" << c.h;
        for (int i = 0; i < 12; ++i) Send(WM_KEYDOWN, VK_SUBTRACT);
        EXPECT_DOUBLE_EQ(quon->Zoom(), c.min) << c.w << "x" << c.h;
        for (int i = 0; i < 14; ++i) Send(WM_KEYDOWN, VK_ADD);
        EXPECT_DOUBLE_EQ(quon->Zoom(), Quon::MaxZoom) << c.w << "x" << c.h;
    }
    // At 64 with the view panned, neither keypad-plus, a Ctrl+click nor a
    // direct request moves the view or the zoom.
    Image(1920, 1080);
    quon->UpdateZoom(64.0);
    Pan(-3000, 2000);
    const int ox = quon->OffsetX(), oy = quon->OffsetY();
    ASSERT_NE(ox, 0);
    ASSERT_NE(oy, 0);
    Send(WM_KEYDOWN, VK_ADD);
    quon->UpdateZoom(500.0);
    Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(10, 50));
    quon->SetZoom(std::nan(""));
    EXPECT_DOUBLE_EQ(quon->Zoom(), 64.0);
    EXPECT_EQ(quon->OffsetX(), ox);
    EXPECT_EQ(quon->OffsetY(), oy);
    // Beyond the limit from inside it: clamped to the limit.
    quon->UpdateZoom(16.0);
    quon->UpdateZoom(100.0);
    EXPECT_DOUBLE_EQ(quon->Zoom(), 64.0);
    quon->UpdateZoom(1e-9);
    EXPECT_DOUBLE_EQ(quon->Zoom(), 1.0 / 64);
}

TEST_F(Viewer, NothingDividesByAnEmptyImageOrCanvas) {
    Image(0, 0);
    EXPECT_DOUBLE_EQ(quon->GetMinAllowedZoom(), 1.0);
    Send(WM_KEYDOWN, VK_SUBTRACT);
    Send(WM_KEYDOWN, VK_ADD);
    EXPECT_TRUE(std::isfinite(quon->Zoom()));
    EXPECT_TRUE(std::isfinite(quon->GetTranslationPercentage().x()));
    // A dialog too small for any canvas.
    frame->resize(200, frame->Image()->geometry().top() + 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(quon->CanvasRect().height(), 0);
    Image(640, 480);
    EXPECT_TRUE(std::isfinite(quon->Zoom()));
    EXPECT_GE(quon->Zoom(), quon->GetMinAllowedZoom());
    Pan(50, 50);
    quon->SetOriginalTranslation();
    EXPECT_TRUE(std::isfinite(quon->GetTranslationPercentage().y()));
}

TEST_F(Viewer, FitChoosesThePowerOfTwoThatShowsTheWholeImage) {
    struct Case {
        int w, h;
        double zoom;
    } cases[] = {{3000, 2000, 0.25}, {500, 400, 1.0}, {1000, 800, 1.0}, {1001, 800, 0.5}, {1920, 1080, 0.5}};
    for (const Case& c : cases) {
        Image(c.w, c.h);
        EXPECT_DOUBLE_EQ(quon->Zoom(), c.zoom) << c.w << "x" << c.h;
        EXPECT_LE(quon->ImageRect().width(), quon->CanvasRect().width());
    }
    // The same entry set again refits.
    ImageEntry* e = Image(3000, 2000);
    quon->UpdateZoom(2.0);
    quon->SetImageA(e);
    EXPECT_DOUBLE_EQ(quon->Zoom(), 0.25);
    // A double click is one image pixel per screen pixel.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100));
    EXPECT_DOUBLE_EQ(quon->Zoom(), 1.0);
}

TEST_F(Viewer, ZoomInAboutAPointBringsItToTheCentre) {
    Image(2000, 1600);
    ASSERT_DOUBLE_EQ(quon->Zoom(), 0.5);
    // The image pixel under (750, 400) of the image rectangle is x 1500.
    EXPECT_EQ(quon->RectToBitmap(QPoint(750, 400)).x(), 1500);
    quon->UpdateZoom(750, 400, 1.0);
    EXPECT_EQ(quon->OffsetX(), 500);
    EXPECT_EQ(quon->OffsetY(), 0);
    EXPECT_EQ(quon->RectToBitmap(QPoint(500, 400)).x(), 1500);
    // The wheel does the same about the wheel point (screen coordinates, canvas below the band).
    quon->UpdateZoom(0.5);
    quon->SetTranslationByPercentage(QPointF(0.5, 0.5));
    const QPoint rectPoint(250, 600);
    const QPoint client = quon->ImageRect().topLeft() + rectPoint;
    // The handler takes the band off the point before it maps it to the canvas.
    const QPoint screen = quon->ClientToScreen(client);
    const QPoint before = quon->RectToBitmap(rectPoint);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), At(screen.x(), screen.y()));
    EXPECT_DOUBLE_EQ(quon->Zoom(), 1.0);
    EXPECT_NEAR(quon->RectToBitmap(QPoint(500, 400)).x(), before.x(), 1);
    EXPECT_NEAR(quon->RectToBitmap(QPoint(500, 400)).y(), before.y(), 1);
    // Ctrl + right press halves about the press point.
    Send(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, At(500, 400 + Root::ToolbarHeight()));
    EXPECT_DOUBLE_EQ(quon->Zoom(), 0.5);
}

TEST_F(Viewer, PanningIsClampedToTheImage) {
    Image(2000, 1600);
    quon->UpdateZoom(1.0);
    Pan(-5000, 5000);
    EXPECT_EQ(quon->OffsetX(), 500);   // (2000 - 1000) / 2
    EXPECT_EQ(quon->OffsetY(), -400);  // (1600 - 800) / 2
    EXPECT_FALSE(quon->HScrollRect().isEmpty());
    EXPECT_FALSE(quon->VScrollRect().isEmpty());
    // The thumb stands at the right end of the image rectangle.
    EXPECT_EQ(quon->HScrollRect().right() + 1, quon->ImageRect().width());
    EXPECT_EQ(quon->VScrollRect().top(), 0);
    Pan(100, -30);
    EXPECT_EQ(quon->OffsetX(), 400);
    EXPECT_EQ(quon->OffsetY(), -370);
    // An image smaller than the canvas cannot be panned and shows no thumb.
    Image(500, 400);
    Pan(300, 300);
    EXPECT_EQ(quon->OffsetX(), 0);
    EXPECT_EQ(quon->OffsetY(), 0);
    EXPECT_TRUE(quon->HScrollRect().isEmpty());
    EXPECT_TRUE(quon->VScrollRect().isEmpty());
    // With the setting off there are no thumbs at all.
    Root::Settings()->showScrollbars = false;
    Image(2000, 1600);
    quon->UpdateZoom(2.0);
    EXPECT_TRUE(quon->HScrollRect().isEmpty());
}

TEST_F(Viewer, PixelMappingsGoBothWays) {
    for (float par : {1.0f, 2.0f}) {
        Root::Settings()->SetShowPAR(true);
        Image(2000, 1600, par);
        for (double zoom : {1.0, 2.0, 4.0}) {
            quon->UpdateZoom(zoom);
            Pan(37, -23);
            for (QPoint p : {QPoint(1000, 800), QPoint(1003, 799), QPoint(1100, 850)}) {
                const QPointF q = quon->BitmapToRect(QPointF(p));
                ASSERT_EQ(q, QPointF(q.toPoint())) << "integral at these zooms";
                EXPECT_EQ(quon->RectToBitmap(q.toPoint()), p) << zoom << " " << par;
                const QPointF exact = quon->RectToBitmapExact(q);
                EXPECT_DOUBLE_EQ(exact.x(), p.x() + 0.5 / quon->XZoom());
                EXPECT_DOUBLE_EQ(exact.y(), p.y() + 0.5 / quon->YZoom());
            }
        }
    }
    // A client rectangle becomes image pixels grown by 10, cut to the image.
    Image(2000, 1600);  // the size A had: the view stays as it was
    quon->UpdateZoom(1.0);
    quon->SetTranslationByPercentage(QPointF(0.5, 0.5));
    const QRect all = quon->CanvasToBitmap(quon->ImageRect());
    EXPECT_EQ(all, QRect(500, 400, 1000, 800).adjusted(-10, -10, 10, 10));
    EXPECT_EQ(quon->CanvasToBitmap(QRect(-5000, -5000, 10, 10)), QRect());
}

TEST_F(Viewer, PixelAspectStretchesTheHorizontalZoom) {
    Root::Settings()->SetShowPAR(true);
    Image(800, 400, 2.0f);
    EXPECT_FLOAT_EQ(quon->DisplayPAR(), 2.0f);
    quon->UpdateZoom(1.0);
    EXPECT_DOUBLE_EQ(quon->XZoom(), 2.0 * quon->YZoom());
    EXPECT_EQ(quon->ImageRect().size(), QSize(1000, 400));
    // The title shows the vertical zoom.
    ASSERT_TRUE(MainWindow::TitleSource());
    EXPECT_DOUBLE_EQ(MainWindow::TitleSource()()->zoom, 1.0);
    for (float bad : {0.0f, -1.5f, std::nanf("")}) {
        Image(800, 400, bad);
        EXPECT_FLOAT_EQ(quon->DisplayPAR(), 1.0f) << bad;
        EXPECT_DOUBLE_EQ(quon->XZoom(), quon->YZoom()) << bad;
    }
    // With the setting off every image shows square pixels.
    Root::Settings()->SetShowPAR(false);
    Image(800, 400, 2.0f);
    EXPECT_FLOAT_EQ(quon->DisplayPAR(), 1.0f);
}

TEST_F(Viewer, ThePanIsMirroredToTheHostScrollBars) {
    HostShows(2000, 1600, 0);
    HWND img = quon->Hwnd();
    int lo = 0, hi = 0;
    ASSERT_TRUE(GetScrollRange(img, SB_HORZ, &lo, &hi));
    ASSERT_EQ(hi, 1999);
    Image(2000, 1600);
    quon->UpdateZoom(1.0);
    // Centred: half of the range.
    quon->SetOriginalTranslation();
    EXPECT_EQ(GetScrollPos(img, SB_HORZ), 999);
    // A middle-button pan ends by telling the host.
    Pan(200, 0);
    EXPECT_EQ(quon->OffsetX(), -200);
    EXPECT_EQ(GetScrollPos(img, SB_HORZ), 599);  // 1999 x (-200 / 1000 + 0.5)
    // And the host's position comes back as the pan (the switch off and on again).
    Toolbar* t = Root::GetToolbar();
    t->SetKeldraActive(false);
    SetScrollPos(img, SB_HORZ, 0, TRUE);
    t->SetKeldraActive(true);
    EXPECT_EQ(quon->OffsetX(), -500);
    // A host view scrolled to its middle keeps the image centred.
    quon->SetTranslationByPercentage(QPointF(0.5, 0.5));
    EXPECT_EQ(quon->OffsetX(), 0);
    EXPECT_EQ(quon->OffsetY(), 0);
}

TEST_F(Viewer, AScrollPositionBeyondSixteenBitsIsClampedNotWrapped) {
    HostShows(2000, 1600, 6);  // the host at 64:1: a range of 128000
    HWND img = quon->Hwnd();
    Image(2000, 1600);
    quon->UpdateZoom(64.0);
    for (int i = 0; i < 3; ++i) Pan(-30000, -30000);
    ASSERT_GT(quon->OffsetX(), 0);
    quon->SetOriginalTranslation();
    EXPECT_EQ(GetScrollPos(img, SB_HORZ), 32767);
    EXPECT_EQ(GetScrollPos(img, SB_VERT), 32767);
}

TEST_F(Viewer, ThePaintDrawsTheDisplayBitmapAtTheZoom) {
    ImageEntry* e = Image(400, 300);
    ASSERT_DOUBLE_EQ(quon->Zoom(), 1.0);
    // The display bitmap as the display call leaves it: a pattern of known pixels.
    QImage bitmap(e->Size(), QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            bitmap.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 100));
    quon->bitmapA = bitmap;
    auto shown = [&](QPoint pixel) {
        const QPointF q = quon->BitmapToRect(QPointF(pixel) + QPointF(0.25, 0.25));
        const QPoint client = quon->ImageRect().topLeft() + q.toPoint();
        return hostwin::WindowSurface(quon->Hwnd()).pixel(client);
    };
    for (double zoom : {1.0, 2.0, 4.0}) {
        quon->UpdateZoom(zoom);
        quon->Invalidate();
        UpdateWindow(quon->Hwnd());
        for (QPoint p : {QPoint(0, 0), QPoint(399, 299), QPoint(257, 13), QPoint(128, 150)}) {
            const QPointF q = quon->BitmapToRect(QPointF(p));
            if (q.x() < 0 || q.y() < 0 || q.x() >= quon->ImageRect().width() ||
                q.y() >= quon->ImageRect().height())
                continue;
            EXPECT_EQ(shown(p), bitmap.pixel(p)) << zoom << " " << p.x() << "," << p.y();
        }
    }
    // Outside the image the canvas colour.
    const QColor canvas = Root::CurrentSettings().canvasColor;
    quon->UpdateZoom(1.0);
    quon->Invalidate();
    UpdateWindow(quon->Hwnd());
    const QImage surface = hostwin::WindowSurface(quon->Hwnd());
    EXPECT_EQ(QColor(surface.pixel(5, Root::ToolbarHeight() + 5)), canvas);
}
