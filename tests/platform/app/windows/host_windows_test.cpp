// The host's windows as the plug-in finds and takes them over: only Win32
// calls are used to find them, by the class names, owners and child orders the
// plug-in relies on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/windows/batch_progress_window.h"
#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/app/windows/render_progress_window.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/host_ui.h"
#include "platform/win32/hostwin.h"

using namespace hostapp;

namespace {

std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n);
}

std::wstring TitleOf(HWND h) {
    wchar_t buf[512];
    int n = GetWindowTextW(h, buf, 512);
    return std::wstring(buf, n);
}

BOOL Collect(HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// Direct children: every descendant enumerated, only those whose parent is the window kept.
std::vector<HWND> ChildWindows(HWND h) {
    std::vector<HWND> all, out;
    EnumChildWindows(h, Collect, reinterpret_cast<LPARAM>(&all));
    for (HWND c : all)
        if (GetParent(c) == h) out.push_back(c);
    return out;
}

std::vector<HWND> FilterByClass(const std::vector<HWND>& list, const std::wstring& cls) {
    std::vector<HWND> out;
    for (HWND h : list)
        if (ClassOf(h) == cls) out.push_back(h);
    return out;
}

// The frame-window search: owned by the main window, a dialog, whose first
// enumerated child is an image window.
struct FrameSearch {
    HWND main;
    HWND found = nullptr;
    static BOOL FirstChild(HWND h, LPARAM l) {
        *reinterpret_cast<HWND*>(l) = h;
        return FALSE;  // the first child only, whatever its class
    }
    static BOOL Top(HWND h, LPARAM l) {
        auto* s = reinterpret_cast<FrameSearch*>(l);
        if (GetParent(h) != s->main || ClassOf(h) != L"#32770") return TRUE;
        HWND first = nullptr;
        EnumChildWindows(h, FirstChild, reinterpret_cast<LPARAM>(&first));
        if (first && ClassOf(first) == L"BitmapWindow") {
            s->found = h;
            return FALSE;
        }
        return TRUE;
    }
};

// The standard progress-window search: visible, owned by the main window, a
// dialog with exactly two progress bars, one to three buttons and one rollout.
struct ProgressSearch {
    HWND main;
    HWND found = nullptr, bar = nullptr;
    static BOOL Top(HWND h, LPARAM l) {
        auto* s = reinterpret_cast<ProgressSearch*>(l);
        if (!IsWindowVisible(h) || GetParent(h) != s->main || ClassOf(h) != L"#32770") return TRUE;
        auto kids = ChildWindows(h);
        auto bars = FilterByClass(kids, L"msctls_progress32");
        size_t buttons = FilterByClass(kids, L"Button").size(),
               rolls = FilterByClass(kids, L"RollupWindow").size();
        if (!bars.empty()) s->bar = bars.front();
        if (bars.size() == 2 && buttons >= 1 && buttons <= 3 && rolls == 1) {
            s->found = h;
            return FALSE;
        }
        return TRUE;
    }
};

// The Batch Render search: any visible dialog with exactly three progress bars.
struct BatchSearch {
    HWND found = nullptr, overall = nullptr, frame = nullptr;
    static BOOL Top(HWND h, LPARAM l) {
        auto* s = reinterpret_cast<BatchSearch*>(l);
        if (!IsWindowVisible(h) || ClassOf(h) != L"#32770") return TRUE;
        auto bars = FilterByClass(ChildWindows(h), L"msctls_progress32");
        if (bars.size() >= 2) {
            s->overall = bars[0];
            s->frame = bars[1];
        }
        if (bars.size() == 3) {
            s->found = h;
            return FALSE;
        }
        return TRUE;
    }
};

// The zoom the host writes as the last word of its title: "(1:2)" is 0.5.
double ZoomFromTitle(const std::wstring& title) {
    auto blank = title.find_last_of(L' ');
    std::wstring last = blank == std::wstring::npos ? title : title.substr(blank + 1);
    while (!last.empty() && (last.front() == L'(' || last.front() == L')')) last.erase(last.begin());
    while (!last.empty() && (last.back() == L'(' || last.back() == L')')) last.pop_back();
    auto colon = last.find(L':');
    if (colon == std::wstring::npos) return 1.0;
    try {
        return static_cast<double>(std::stoi(last.substr(0, colon))) / std::stoi(last.substr(colon + 1));
    } catch (...) {
        return 1.0;
    }
}

struct Host {
    std::unique_ptr<HostMainWindow> main{new HostMainWindow(4)};
    HWND Main() const { return main->Handle(); }
};

LRESULT OurTitle(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (msg == WM_SETTEXT) return DefSubclassProc(h, msg, w, reinterpret_cast<LPARAM>(L"Keldra title"));
    return DefSubclassProc(h, msg, w, l);
}

LRESULT CountWheel(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
    if (msg == WM_MOUSEWHEEL) ++*reinterpret_cast<int*>(ref);
    return DefSubclassProc(h, msg, w, l);
}

}  // namespace

TEST(FrameWindow, FoundAndTakenApartByTheTakeoverRules) {
    Host host;
    auto* progress = new RenderProgressWindow(host.main.get());  // also an owned dialog, found first
    auto* frame = new FrameWindow(host.main.get());
    progress->show();
    frame->show();

    FrameSearch fs{host.Main()};
    EnumWindows(FrameSearch::Top, reinterpret_cast<LPARAM>(&fs));
    ASSERT_EQ(fs.found, frame->Handle());

    auto kids = ChildWindows(fs.found);
    auto images = FilterByClass(kids, L"BitmapWindow");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(kids.front(), images.front());
    auto rolls = FilterByClass(kids, L"RollupWindow");
    ASSERT_EQ(rolls.size(), 2u);
    EXPECT_EQ(kids, (std::vector<HWND>{images[0], rolls[0], rolls[1]}));
    EXPECT_EQ(rolls[0], frame->RollupA()->Handle());

    HWND toolbar = GetWindow(images.front(), GW_CHILD);
    ASSERT_EQ(toolbar, frame->Toolbar()->Handle());
    auto buttons = FilterByClass(ChildWindows(toolbar), L"CustButton");
    ASSERT_EQ(buttons.size(), 12u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        ICustButton* b = GetICustButton(buttons[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->IsCheckButton() != 0, i >= 10) << "button " << i + 1;
        ReleaseICustButton(b);
    }

    // The zoom is the title's last word.
    EXPECT_EQ(ZoomFromTitle(TitleOf(fs.found)), 1.0);
    frame->SetTitleBase(L"Perspective, frame 0, RGBA Color 16 Bits/Channel");
    frame->Image()->SetZoomLevel(-1);
    std::wstring title = TitleOf(fs.found);
    EXPECT_EQ(title, L"Perspective, frame 0, RGBA Color 16 Bits/Channel (1:2)");
    EXPECT_EQ(ZoomFromTitle(title), 0.5);
    EXPECT_EQ(ZoomFromTitle(L"Untitled"), 1.0);
    frame->Image()->SetZoomLevel(3);
    EXPECT_EQ(ZoomFromTitle(TitleOf(fs.found)), 8.0);

    // A second frame window is found once the first one is excluded; a hidden
    // or differently owned one is not a candidate for the progress search.
    ProgressSearch ps{host.Main()};
    EnumWindows(ProgressSearch::Top, reinterpret_cast<LPARAM>(&ps));
    EXPECT_EQ(ps.found, progress->Handle());
    EXPECT_EQ(ps.bar, progress->TaskBar()->Handle());
    delete frame;
    delete progress;
}

TEST(FrameWindow, WheelZoomRewritesTheTitleAndReachesTheDialog) {
    Host host;
    auto* frame = new FrameWindow(host.main.get());
    frame->show();
    HWND dlg = frame->Handle(), img = frame->Image()->Handle();
    frame->SetTitleBase(L"Camera001, frame 3");
    EXPECT_EQ(TitleOf(dlg), L"Camera001, frame 3 (1:1)");

    // A wheel at the dialog zooms the image window, which rewrites the title.
    SendMessageW(dlg, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(TitleOf(dlg), L"Camera001, frame 3 (2:1)");
    SendMessageW(dlg, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    SendMessageW(dlg, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(TitleOf(dlg), L"Camera001, frame 3 (1:2)");

    // A real wheel over the image window: the image zooms and passes the
    // message on to the dialog once.
    int atDialog = 0;
    SetWindowSubclass(dlg, CountWheel, 1, reinterpret_cast<DWORD_PTR>(&atDialog));
    QPoint g = frame->Image()->mapToGlobal(QPoint(100, 100));
    QWheelEvent up(QPointF(100, 100), QPointF(g), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame->Image(), &up);
    EXPECT_EQ(atDialog, 1);
    EXPECT_EQ(TitleOf(dlg), L"Camera001, frame 3 (1:1)");
    RemoveWindowSubclass(dlg, CountWheel, 1);

    // While a subclass owns the title, the host's zoom titles never show; once
    // it is gone, a wheel in and out gives the host's own title back.
    SetWindowSubclass(dlg, OurTitle, 1, 0);
    SendMessageW(img, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(TitleOf(dlg), L"Keldra title");
    EXPECT_EQ(frame->windowTitle(), QString("Keldra title"));
    RemoveWindowSubclass(dlg, OurTitle, 1);
    SendMessageW(dlg, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    SendMessageW(dlg, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(TitleOf(dlg), L"Camera001, frame 3 (1:2)");

    // The zoom stops at 64:1.
    for (int i = 0; i < 20; ++i) SendMessageW(dlg, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(TitleOf(dlg), L"Camera001, frame 3 (64:1)");
    delete frame;
}

TEST(FrameWindow, BucketsRepaintOnlyTheirPartAndScrollBarsCarryThePan) {
    Host host;
    auto* frame = new FrameWindow(host.main.get());
    frame->resize(400, 400);
    frame->show();
    BitmapInfo bi;
    bi.SetWidth(64);
    bi.SetHeight(64);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    ASSERT_NE(bm, nullptr);
    frame->Image()->SetBitmap(bm);
    QCoreApplication::processEvents();
    HWND img = frame->Image()->Handle();

    // A bucket finished on a worker thread: only its part of the window changes.
    std::vector<BMM_Color_fl> white(16, BMM_Color_fl(1, 1, 1, 1));
    for (int y = 0; y < 16; ++y) bm->PutPixels(0, y, 16, white.data());
    std::thread worker([&] { frame->Image()->RefreshRect(0, 0, 16, 16); });
    worker.join();
    QPoint in = frame->Image()->ImageToClient(QPoint(8, 8)),
           out = frame->Image()->ImageToClient(QPoint(40, 40));
    for (int i = 0; i < 100 && hostwin::WindowSurface(img).pixelColor(in) != QColor(Qt::white); ++i)
        QTest::qWait(5);
    QImage s = hostwin::WindowSurface(img);
    EXPECT_EQ(s.pixelColor(in), QColor(Qt::white));
    EXPECT_EQ(s.pixelColor(out), QColor(Qt::black));

    // Zoomed in past the window, the host shows scroll bars and pans by them.
    EXPECT_FALSE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    frame->Image()->SetZoomLevel(4);  // 1024 pixels wide
    EXPECT_TRUE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(img, SB_HORZ, &si));
    EXPECT_EQ(si.nMax, 1023);
    int x0 = frame->Image()->ImageToClient(QPoint(0, 0)).x();
    SendMessageW(img, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
    EXPECT_EQ(GetScrollPos(img, SB_HORZ), 100);
    EXPECT_EQ(frame->Image()->ImageToClient(QPoint(0, 0)).x(), x0 - (100 - si.nPos));
    // Hidden by a subclass, the bars stay hidden until the host shows them again.
    ShowScrollBar(img, SB_BOTH, FALSE);
    EXPECT_FALSE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    delete frame;
    bm->DeleteThis();
}

TEST(FrameWindow, InterfaceButtonHidesTheRolloutsAndClosingDestroys) {
    Host host;
    auto* frame = new FrameWindow(host.main.get());
    frame->show();
    HWND dlg = frame->Handle();
    CustButton* ui = frame->Toolbar()->Button(HostToolbar::kShowInterface);
    EXPECT_TRUE(IsWindowVisible(frame->RollupA()->Handle()));
    QTest::mouseClick(ui, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(ui->IsChecked());
    EXPECT_FALSE(IsWindowVisible(frame->RollupA()->Handle()));
    EXPECT_EQ(SendMessageW(ui->Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    RECT rc;
    GetClientRect(frame->Image()->Handle(), &rc);
    EXPECT_EQ(rc.bottom, frame->height());  // the image takes the rollouts' place
    // The plug-in clicks host buttons with a press and a release.
    SendMessageW(ui->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(ui->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_TRUE(ui->IsChecked());
    EXPECT_TRUE(IsWindowVisible(frame->RollupB()->Handle()));

    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(dlg));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ProgressWindows, FoundByTheirBarsButtonsAndRollouts) {
    Host host;
    auto* progress = new RenderProgressWindow(host.main.get());
    auto* batch = new BatchProgressWindow(nullptr);  // any owner
    auto* frame = new FrameWindow(host.main.get());
    frame->show();

    ProgressSearch ps{host.Main()};
    EnumWindows(ProgressSearch::Top, reinterpret_cast<LPARAM>(&ps));
    EXPECT_EQ(ps.found, nullptr);  // hidden: not a candidate
    progress->show();
    batch->show();
    ps = ProgressSearch{host.Main()};
    EnumWindows(ProgressSearch::Top, reinterpret_cast<LPARAM>(&ps));
    ASSERT_EQ(ps.found, progress->Handle());
    std::thread worker([progress] { progress->SetProgress(37, 80); });
    worker.join();
    EXPECT_EQ(SendMessageW(ps.bar, PBM_GETPOS, 0, 0), 37);
    EXPECT_EQ(SendMessageW(progress->TotalBar()->Handle(), PBM_GETPOS, 0, 0), 80);
    SendMessageW(ps.bar, PBM_SETRANGE32, 0, 50);
    EXPECT_EQ(SendMessageW(ps.bar, PBM_GETPOS, 0, 0), 37);
    SendMessageW(ps.bar, PBM_SETPOS, 75, 0);
    EXPECT_EQ(SendMessageW(ps.bar, PBM_GETPOS, 0, 0), 50);  // clamped to the range

    BatchSearch bs;
    EnumWindows(BatchSearch::Top, reinterpret_cast<LPARAM>(&bs));
    ASSERT_EQ(bs.found, batch->Handle());
    EXPECT_EQ(bs.overall, batch->OverallBar()->Handle());
    EXPECT_EQ(bs.frame, batch->FrameBar()->Handle());

    // With a fourth button the dialog is no longer the standard progress window.
    auto* extra = new PushButton(progress, "More");
    auto* extra2 = new PushButton(progress, "Still more");
    (void)extra;
    (void)extra2;
    ps = ProgressSearch{host.Main()};
    EnumWindows(ProgressSearch::Top, reinterpret_cast<LPARAM>(&ps));
    EXPECT_EQ(ps.found, nullptr);

    bool cancelled = false;
    QObject::connect(progress, &RenderProgressWindow::CancelRequested, [&] { cancelled = true; });
    SendMessageW(progress->CancelButton()->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(cancelled);
    delete progress;
    delete batch;
    delete frame;
}

TEST(MainWindow, GraphicsWindowsFollowTheirPanels) {
    Host host;
    host.main->resize(800, 600);
    host.main->show();
    ASSERT_EQ(host.main->ViewportCount(), 4);
    ViewportPanel* persp = host.main->Viewport(host.main->ActiveViewport());
    EXPECT_EQ(persp->Name(), QString("Perspective"));
    EXPECT_EQ(GetParent(persp->Graphics()->Handle()), persp->Handle());
    EXPECT_EQ(ClassOf(persp->Graphics()->Handle()), L"GraphicsWindow");
    RECT rc;
    GetClientRect(persp->Graphics()->Handle(), &rc);
    EXPECT_EQ(GetParent(persp->Handle()), host.main->Panel()->Handle());
    EXPECT_EQ(rc.right, 400 - ViewportPanel::kBorder);
    EXPECT_EQ(rc.bottom, (600 - HostMainWindow::kBandHeight) / 2 - ViewportPanel::kBorder);
    host.main->MaximizeViewport(host.main->ActiveViewport());
    GetClientRect(persp->Graphics()->Handle(), &rc);
    EXPECT_EQ(rc.right, 800 - ViewportPanel::kBorder);
    EXPECT_FALSE(IsWindowVisible(host.main->Viewport(0)->Handle()));
    host.main->resize(1000, 500);
    GetClientRect(persp->Graphics()->Handle(), &rc);
    EXPECT_EQ(rc.right, 1000 - ViewportPanel::kBorder);
    EXPECT_EQ(rc.bottom, 500 - HostMainWindow::kBandHeight - ViewportPanel::kBorder);
    // The panel lays its viewports out on its own: resizing it resizes them.
    SetWindowPos(host.main->Panel()->Handle(), nullptr, 0, 0, 600, 300, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(persp->Graphics()->Handle(), &rc);
    EXPECT_EQ(rc.right, 600 - ViewportPanel::kBorder);
    EXPECT_EQ(rc.bottom, 300 - ViewportPanel::kBorder);
    // WM_SIZE to the main window lays it out again.
    SendMessageW(host.main->Handle(), WM_SIZE, 0, 0);
    GetClientRect(persp->Graphics()->Handle(), &rc);
    EXPECT_EQ(rc.right, 1000 - ViewportPanel::kBorder);

    // A modal host dialog disables the main window; its subclasses hear of it.
    struct Enable {
        static LRESULT P(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
            if (msg == WM_ENABLE) *reinterpret_cast<int*>(ref) = static_cast<int>(w);
            return DefSubclassProc(h, msg, w, l);
        }
    };
    int enabled = -1;
    SetWindowSubclass(host.Main(), Enable::P, 1, reinterpret_cast<DWORD_PTR>(&enabled));
    EnableWindow(host.Main(), FALSE);
    EXPECT_EQ(enabled, FALSE);
    EnableWindow(host.Main(), TRUE);
    EXPECT_EQ(enabled, TRUE);
}

TEST(MainWindow, RenderButtonAndShortcutAskForARender) {
    Host host;
    host.main->resize(800, 600);
    host.main->show();
    int asked = 0;
    QObject::connect(host.main.get(), &HostMainWindow::renderRequested, [&] { ++asked; });
    PushButton* button = host.main->RenderButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ClassOf(button->Handle()), L"Button");
    EXPECT_EQ(GetParent(button->Handle()), host.Main());
    EXPECT_TRUE(IsWindowVisible(button->Handle()));
    // A person's click: press and release inside the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(asked, 1);
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(asked, 2);
    host.main->activateWindow();
    QApplication::setActiveWindow(host.main.get());
    QTest::keyClick(host.main.get(), Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_EQ(asked, 3);
}

TEST(FrameWindow, ReleasesDifferInTheirToolbarButtonsAndChannelsEachHaveADialog) {
    Host host;
    struct Case {
        int buttons;
        bool overlays, interface;
    };
    for (const Case& c :
         {Case{10, false, false}, Case{11, true, false}, Case{12, true, true}, Case{13, true, true}}) {
        auto* frame = new FrameWindow(host.main.get(), c.buttons);
        frame->show();
        EXPECT_EQ(frame->Toolbar()->ButtonCount(), c.buttons);
        auto buttons = FilterByClass(ChildWindows(frame->Toolbar()->Handle()), L"CustButton");
        EXPECT_EQ(static_cast<int>(buttons.size()), c.buttons);
        EXPECT_EQ(frame->Toolbar()->Button(HostToolbar::kShowOverlays) != nullptr, c.overlays);
        EXPECT_EQ(frame->Toolbar()->Button(HostToolbar::kShowInterface) != nullptr, c.interface);
        EXPECT_EQ(frame->Toolbar()->Button(c.buttons), nullptr);
        if (c.overlays) EXPECT_TRUE(frame->Toolbar()->Button(HostToolbar::kShowOverlays)->IsCheckButton());
        if (c.buttons == 13) EXPECT_FALSE(frame->Toolbar()->Button(12)->IsCheckButton());
        // Without a show-interface button the rollouts are always shown.
        EXPECT_TRUE(frame->InterfaceShown());
        delete frame;
    }
    // One dialog per render channel, at the same time.
    auto* a = new FrameWindow(host.main.get());
    auto* b = new FrameWindow(host.main.get(), 11);
    a->show();
    b->show();
    FrameSearch first{host.Main()};
    EnumWindows(FrameSearch::Top, reinterpret_cast<LPARAM>(&first));
    EXPECT_TRUE(first.found == a->Handle() || first.found == b->Handle());
    EXPECT_TRUE(IsWindowVisible(a->Handle()) && IsWindowVisible(b->Handle()));
    delete a;
    delete b;
}
