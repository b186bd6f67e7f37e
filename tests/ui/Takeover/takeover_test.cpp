// The window takeover against the host's own frame dialogs: which dialog
// becomes the main one, what the frame buffer hides and hands back, the title,
// the wheel and activation rules and the toggle between dialogs.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/bitmap.h"
#include "platform/win32/hostwin.h"
#include "ui/Prompts.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Takeover/MaxWindow.h"
#include "ui/Takeover/PaintHelper.h"
#include "ui/Takeover/ToggleWindow.h"
#include "ui/Takeover/WindowGrabber.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/Toolbar/ToolbarButton.h"
#include "ui/history/History.h"

using namespace Keldra2;
using hostapp::FrameWindow;
using hostapp::HostToolbar;

namespace {

// Real host windows are built, a frame dialog is handed to the root, and the outcome is read back
// from the windows themselves: titles, styles, handles and visible buttons. Making a dialog and
// handing it over are separate steps, so a test can damage the dialog or hook it in between. The
// main window, toolbar and toggle windows are reached through Root's static getters, which is why
// the fixture resets Root on both sides of a test. Events are processed after windows are shown,
// swapped or destroyed, before their state is checked.
std::wstring TitleOf(HWND h) {
    wchar_t buffer[512];
    const int n = GetWindowTextW(h, buffer, 512);
    return std::wstring(buffer, static_cast<size_t>(n));
}

// Asks each button's window instead of the takeover's own records, so hiding and handing back are
// both seen from the host's side. By its Win32 meaning IsWindowVisible also needs visible parents,
// so the dialog must already be shown.
int VisibleButtons(FrameWindow* f) {
    int n = 0;
    for (int i = 0; i < f->Toolbar()->ButtonCount(); ++i)
        n += IsWindowVisible(f->Toolbar()->Button(i)->Handle()) ? 1 : 0;
    return n;
}

// Counts what reaches the host: installed before the takeover, it runs after it.
struct Spy {
    explicit Spy(UINT m) : msg(m) {}
    UINT msg;
    int seen = 0;
    // When set, the message ends here with result 0 and goes no further down the chain.
    bool swallow = false;
    // Runs after the count and before the message is passed on. It may send messages itself and so
    // re-enter Proc.
    std::function<void()> onMessage;
    static LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
        auto* s = reinterpret_cast<Spy*>(ref);
        if (m == s->msg) {
            ++s->seen;
            if (s->onMessage) s->onMessage();
            if (s->swallow) return 0;
        }
        return DefSubclassProc(h, m, w, l);
    }
    void Install(HWND h) {
        // The spy's address serves twice: as the subclass id, so that several spies can sit on one
        // window, and as the reference data from which the static Proc finds its object. The
        // window then holds a raw pointer, so a spy must be removed before it goes out of scope.
        SetWindowSubclass(h, &Spy::Proc, reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this));
    }
    // Procedure and id must be the same pair as in Install, or nothing is removed.
    void Remove(HWND h) { RemoveWindowSubclass(h, &Spy::Proc, reinterpret_cast<UINT_PTR>(this)); }
};

class Takeover : public ::testing::Test {
protected:
    void SetUp() override {
        // Root's state is static and would carry over from the test before.
        Root::Reset();
        CurrentPrompts().show = [this](const QString& t, Prompts::Icon) { boxes << t; };
        // Questions are answered No at once, so no box waits for a user.
        CurrentPrompts().ask = [](const QString&, Prompts::Icon) { return false; };
        main = std::make_unique<hostapp::HostMainWindow>(1);
        main->show();
        root = std::make_unique<Root>();
        // The host main window has to exist by now, as its handle is what the start-up receives.
        ASSERT_EQ(root->Initialize(reinterpret_cast<qint64>(main->Handle()), true), 1);
        ASSERT_TRUE(Root::GetToolbar()->KeldraActive());
    }
    // The order matters: Root is reset while the host windows still exist, then the main window
    // goes. The prompts come last, because their replacement holds a pointer to this fixture and a
    // box raised during the teardown must still land in it.
    void TearDown() override {
        Root::Reset();
        QCoreApplication::processEvents();
        main.reset();
        QCoreApplication::processEvents();
        ResetPrompts();
    }
    // Returns a dialog that is shown but not yet taken over; only Show does that. The title base
    // is the part before the zoom, which the host appends as in "(1:1)".
    FrameWindow* Frame(int buttons = HostToolbar::kButtons) {
        auto* f = new FrameWindow(main.get(), buttons);
        f->SetTitleBase(L"Perspective, frame 0");
        f->show();
        QCoreApplication::processEvents();
        return f;
    }
    // Lets exceptions through, which the refusal test relies on.
    void Show(FrameWindow* f) { root->ImageViewerVisible(reinterpret_cast<qint64>(f->Handle())); }

    std::unique_ptr<hostapp::HostMainWindow> main;
    std::unique_ptr<Root> root;
    QStringList boxes;
};

}  // namespace

TEST_F(Takeover, TheFrameBufferTakesTheDialogAndHandsItBackWhenSwitchedOff) {
    FrameWindow* f = Frame();
    BitmapInfo bi;
    bi.SetWidth(64);
    bi.SetHeight(64);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    f->Image()->SetBitmap(bm);
    // Zoom level n means 2 to the power n: level 4 makes the 64-pixel bitmap 1024 pixels wide and
    // the title end in (16:1), level -1 gives (1:2).
    f->Image()->SetZoomLevel(4);  // past the window: the host shows its scroll bars
    f->Image()->SetZoomLevel(-1);
    f->Image()->SetZoomLevel(4);
    HWND img = f->Image()->Handle();
    ASSERT_TRUE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    // Read before the handover, since afterwards the window no longer carries the host's title.
    const std::wstring hostTitle = TitleOf(f->Handle());
    EXPECT_EQ(hostTitle, L"Perspective, frame 0 (16:1)");
    Show(f);

    MainWindow* m = Root::GetMainWindow();
    Toolbar* t = Root::GetToolbar();
    EXPECT_EQ(m->Hwnd(), f->Handle());
    EXPECT_EQ(t->Hwnd(), f->Toolbar()->Handle());
    // Button indices start at 0, so these are the eleventh and twelfth buttons.
    EXPECT_EQ(t->ShowOverlaysButton, f->Toolbar()->Button(10)->Handle());
    EXPECT_EQ(t->ShowUIButton, f->Toolbar()->Button(11)->Handle());
    // The letters cross over: rollout A here is the host's rollup B, and the other way round.
    EXPECT_EQ(m->RolloutA(), f->RollupB()->Handle());
    EXPECT_EQ(m->RolloutB(), f->RollupA()->Handle());
    EXPECT_EQ(VisibleButtons(f), 0);
    EXPECT_FALSE(GetWindowLongPtrW(img, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
    EXPECT_EQ(TitleOf(f->Handle()), L"Keldra 2.81");
    // The host tries to write its own title: the system's stays.
    f->SetTitleBase(L"Host's own");
    EXPECT_EQ(TitleOf(f->Handle()), L"Keldra 2.81");

    // Switching off must restore three things the takeover changed: the buttons, the scroll bar
    // style and the title. The title shows the base set meanwhile, so the host's write was held
    // back from view but not lost.
    t->SetKeldraActive(false);
    EXPECT_EQ(VisibleButtons(f), HostToolbar::kButtons);
    EXPECT_TRUE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    EXPECT_EQ(TitleOf(f->Handle()), L"Host's own (16:1)");
    EXPECT_EQ(f->Image()->ZoomLevel(), 4);  // zoomed in and out again to rewrite the title

    // On again with the host at (1:2): the host zoom is read from the title.
    f->Image()->SetZoomLevel(-1);
    t->SetKeldraActive(true);
    EXPECT_FLOAT_EQ(t->HostZoom(), 0.5f);
    EXPECT_EQ(VisibleButtons(f), 0);
    EXPECT_EQ(TitleOf(f->Handle()), L"Keldra 2.81");
    // The dialog goes first, as its image window still shows the bitmap.
    delete f;
    bm->DeleteThis();
}

TEST_F(Takeover, ButtonCountsDecideMainDialogOrToggleWindow) {
    struct Case {
        int buttons;
        bool main;
        bool showUI;
    };
    // Ten buttons leave index 10 empty, so the dialog becomes a toggle window. Eleven or more make
    // it the main one, but this route yields a ShowUIButton for exactly twelve: with thirteen it
    // is null although index 11 exists.
    for (const Case& c :
         {Case{10, false, false}, Case{11, true, false}, Case{12, true, true}, Case{13, true, false}}) {
        SCOPED_TRACE(c.buttons);
        FrameWindow* f = Frame(c.buttons);
        Show(f);
        MainWindow* m = Root::GetMainWindow();
        Toolbar* t = Root::GetToolbar();
        if (c.main) {
            EXPECT_EQ(m->Hwnd(), f->Handle());
            EXPECT_EQ(t->ShowOverlaysButton, f->Toolbar()->Button(10)->Handle());
            EXPECT_EQ(t->ShowUIButton, c.showUI ? f->Toolbar()->Button(11)->Handle() : nullptr);
            EXPECT_TRUE(Root::ToggleWindows().empty());
            EXPECT_EQ(VisibleButtons(f), 0);
        } else {
            EXPECT_EQ(m->Hwnd(), nullptr);
            ASSERT_EQ(Root::ToggleWindows().size(), 1u);
            EXPECT_EQ(Root::ToggleWindows()[0]->Hwnd(), f->Handle());
            EXPECT_EQ(Root::ToggleWindows()[0]->toggleBar()->Hwnd(), f->Toolbar()->Handle());
            EXPECT_EQ(VisibleButtons(f), c.buttons);  // a toggle window keeps the host's buttons
        }
        // Each turn must free the main role, or the next dialog would become a toggle window
        // whatever its button count. The MainWindow object itself survives and only its handle
        // goes back to null, so m can still be read.
        DestroyWindow(f->Handle());
        QCoreApplication::processEvents();
        EXPECT_EQ(m->Hwnd(), nullptr);
        EXPECT_TRUE(Root::ToggleWindows().empty());
    }
}

TEST_F(Takeover, ASecondDialogIsAToggleWindowAndTheToggleSwapsTheRoles) {
    FrameWindow* first = Frame();
    Show(first);
    FrameWindow* second = Frame(13);
    Show(second);
    MainWindow* m = Root::GetMainWindow();
    ASSERT_EQ(m->Hwnd(), first->Handle());
    ASSERT_EQ(Root::ToggleWindows().size(), 1u);
    // Borrowed from the list and used for the one DoToggle call. The swap changes what the list
    // holds, so later checks fetch the entry afresh.
    ToggleWindow* toggle = Root::ToggleWindows()[0].get();

    ASSERT_TRUE(toggle->DoToggle());
    QCoreApplication::processEvents();
    EXPECT_EQ(m->Hwnd(), second->Handle());
    EXPECT_EQ(m->ImageWindow(), second->Image()->Handle());
    EXPECT_EQ(m->RolloutA(), second->RollupB()->Handle());
    EXPECT_EQ(Root::GetToolbar()->Hwnd(), second->Toolbar()->Handle());
    // A swap gives this thirteen-button toolbar its ShowUIButton, whereas a direct handover with
    // thirteen buttons leaves it null.
    EXPECT_EQ(Root::GetToolbar()->ShowUIButton, second->Toolbar()->Button(11)->Handle());
    EXPECT_TRUE(Root::GetToolbar()->KeldraActive());
    EXPECT_EQ(VisibleButtons(second), 0);
    EXPECT_EQ(TitleOf(second->Handle()), L"Keldra 2.81");
    // The old main dialog is a toggle window with its host buttons and title back.
    ASSERT_EQ(Root::ToggleWindows().size(), 1u);
    EXPECT_EQ(Root::ToggleWindows()[0]->Hwnd(), first->Handle());
    EXPECT_EQ(VisibleButtons(first), HostToolbar::kButtons);
    EXPECT_EQ(TitleOf(first->Handle()), L"Perspective, frame 0 (1:1)");

    // A dialog that lost its rollouts cannot become the main one: nothing changes.
    DestroyWindow(first->RollupA()->Handle());
    DestroyWindow(first->RollupB()->Handle());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Root::ToggleWindows()[0]->DoToggle());
    EXPECT_EQ(m->Hwnd(), second->Handle());
    EXPECT_EQ(Root::ToggleWindows().size(), 1u);
    EXPECT_EQ(Root::ToggleWindows()[0]->Hwnd(), first->Handle());
    EXPECT_EQ(VisibleButtons(second), 0);
}

TEST_F(Takeover, ADialogThatCannotBeTakenOverIsRefusedBeforeAnythingChanges) {
    FrameWindow* f = Frame();
    // One missing rollup is enough for a refusal.
    DestroyWindow(f->RollupB()->Handle());
    QCoreApplication::processEvents();
    EXPECT_THROW(Show(f), std::runtime_error);
    EXPECT_EQ(Root::GetMainWindow()->Hwnd(), nullptr);
    EXPECT_EQ(Root::GetToolbar()->Hwnd(), nullptr);
    EXPECT_EQ(VisibleButtons(f), HostToolbar::kButtons);

    // The standard dialog class with no children. It must not slip into the list of toggle windows
    // either, which is where a frame dialog with too few buttons ends up.
    HWND plain =
        CreateWindowExW(0, L"#32770", L"Not a frame", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_THROW(root->ImageViewerVisible(reinterpret_cast<qint64>(plain)), std::runtime_error);
    EXPECT_TRUE(Root::ToggleWindows().empty());
    DestroyWindow(plain);

    // Destroyed, a main dialog is forgotten: the next one is taken over again.
    FrameWindow* g = Frame();
    Show(g);
    ASSERT_EQ(Root::GetMainWindow()->Hwnd(), g->Handle());
    DestroyWindow(g->Handle());
    QCoreApplication::processEvents();
    EXPECT_EQ(Root::GetMainWindow()->Hwnd(), nullptr);
    FrameWindow* h = Frame();
    Show(h);
    EXPECT_EQ(Root::GetMainWindow()->Hwnd(), h->Handle());
    EXPECT_TRUE(Root::ToggleWindows().empty());
}

TEST_F(Takeover, TheHostZoomIsReadFromTheTitlesLastWord) {
    FrameWindow* f = Frame();
    Show(f);
    // Switched off, the takeover no longer keeps its own title in place, so the texts set below
    // stay as written.
    Root::GetToolbar()->SetKeldraActive(false);
    // The zoom is the left number over the right one: (1:2) gives 0.5 and (4:1) gives 4. A zero
    // divisor, a missing ratio, letters or a third part all fall back to 1.
    const std::pair<const wchar_t*, float> cases[] = {
        {L"Frame (1:2)", 0.5f}, {L"Frame (4:1)", 4.0f}, {L"Frame (1:0)", 1.0f},
        {L"Frame", 1.0f},       {L"Frame (a:b)", 1.0f}, {L"Frame (1:2:3)", 1.0f},
    };
    for (const auto& [title, zoom] : cases) {
        SetWindowTextW(f->Handle(), title);
        EXPECT_FLOAT_EQ(Root::GetMainWindow()->GetOriginalZoom(), zoom)
            << QString::fromWCharArray(title).toStdString();
    }
}

TEST_F(Takeover, TheWheelGoesToTheViewerAndItsPassBackToTheHost) {
    FrameWindow* f = Frame();
    Spy host{WM_MOUSEWHEEL};
    host.swallow = true;  // the host's own zoom is not what is tested here
    // Hooked before Show, because the newest subclass runs first and this one has to sit behind
    // the takeover.
    host.Install(f->Handle());
    Show(f);
    MainWindow* m = Root::GetMainWindow();
    // Stands in for the viewer on the image window: takes the wheel and passes it back.
    Spy viewer{WM_MOUSEWHEEL};
    viewer.swallow = true;
    viewer.onMessage = [&] {
        // The flag marks the next wheel message as one on its way back, so the takeover lets it
        // through to the host. Without it the message would be forwarded to the viewer again,
        // which would send it back again, without end. The takeover clears the flag once it has
        // been used.
        m->waitingForMW = true;
        SendMessageW(f->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    };
    viewer.Install(f->Image()->Handle());

    // SendMessageW returns only after the nested send has finished, so both counts are final on
    // the next line.
    SendMessageW(f->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(viewer.seen, 1);  // forwarded once, not again on its way back
    EXPECT_EQ(host.seen, 1);    // only the pass-back reached the host
    EXPECT_FALSE(m->waitingForMW);

    Root::GetToolbar()->SetKeldraActive(false);
    // From zero again: with the frame buffer off, the wheel goes straight to the host and the
    // viewer hears nothing.
    viewer.seen = host.seen = 0;
    viewer.onMessage = nullptr;
    SendMessageW(f->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(viewer.seen, 0);
    EXPECT_EQ(host.seen, 1);
    // Both spies are locals, and the windows outlive this function.
    viewer.Remove(f->Image()->Handle());
    host.Remove(f->Handle());
}

TEST_F(Takeover, ASecondDeactivationOfTheApplicationIsSwallowed) {
    FrameWindow* f = Frame();
    Spy host{WM_ACTIVATEAPP};
    host.Install(f->Handle());
    Show(f);
    // The first FALSE changes the state and reaches the host. The second changes nothing and stops
    // at the takeover, so the count stays at 1 until TRUE raises it to 2.
    SendMessageW(f->Handle(), WM_ACTIVATEAPP, FALSE, 0);
    SendMessageW(f->Handle(), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(host.seen, 1);
    EXPECT_FALSE(Root::GetMainWindow()->AppActive());
    SendMessageW(f->Handle(), WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(host.seen, 2);
    host.Remove(f->Handle());

    // A modal host dialog disables the main window: the takeover hears of it.
    SendMessageW(main->Handle(), WM_ENABLE, FALSE, 0);
    EXPECT_FALSE(Root::GetMaxWindow()->mainWindowEnabled);
    SendMessageW(main->Handle(), WM_ENABLE, TRUE, 0);
    EXPECT_TRUE(Root::GetMaxWindow()->mainWindowEnabled);
}

TEST_F(Takeover, DoBitBltCopiesABackBufferIntoTheWindowOrThrows) {
    FrameWindow* f = Frame();
    HWND img = f->Image()->Handle();
    QImage buffer(4, 3, QImage::Format_RGB32);
    buffer.fill(QColor(200, 10, 20));
    // A buffer of 4 by 3 placed at (5, 40) covers x 5 to 8 and y 40 to 42. The checks take its
    // first and last corner and then x 9, the first column outside.
    PaintHelper::DoBitBlt(QPoint(5, 40), buffer, img);
    const QImage surface = hostwin::WindowSurface(img);
    EXPECT_EQ(surface.pixelColor(5, 40), QColor(200, 10, 20));
    EXPECT_EQ(surface.pixelColor(8, 42), QColor(200, 10, 20));
    EXPECT_NE(surface.pixelColor(9, 40), QColor(200, 10, 20));
    // A null window is reported as a system_error and not silently skipped.
    EXPECT_THROW(PaintHelper::DoBitBlt(QPoint(), buffer, nullptr), std::system_error);
}

TEST_F(Takeover, TheTitleCarriesTheHistoryInItsFormat) {
    FrameWindow* f = Frame();
    Show(f);
    struct Case {
        MainWindow::TitleInfo info;
        const wchar_t* title;
    };
    // The first number is an index from 0 and is shown plus one, so 1 of 3 reads "Image 2/3". The
    // zoom is a factor shown as a percentage with its decimals kept: 0.0625 reads 6.25%. An empty
    // name still keeps both commas, and the long form begins with a space that the plain title
    // lacks.
    const Case cases[] = {
        {{1, 3, QStringLiteral("Render 2"), 0.5}, L" Keldra 2.81 : Image 2/3, Render 2, 50%"},
        {{0, 1, QString(), 0.0625}, L" Keldra 2.81 : Image 1/1, , 6.25%"},
        {{0, 0, QString(), 1.0}, L"Keldra 2.81"},  // an empty history
    };
    for (const Case& c : cases) {
        // The source holds a reference to this turn's case, which is enough because UpdateTitle
        // asks for it within the turn.
        MainWindow::TitleSource() = [&c] { return std::optional<MainWindow::TitleInfo>(c.info); };
        Root::GetMainWindow()->UpdateTitle();
        EXPECT_EQ(TitleOf(f->Handle()), c.title);
    }
    // The source is shared beyond this test, and the last one set refers to a case that no longer
    // exists.
    MainWindow::TitleSource() = nullptr;
}

TEST_F(Takeover, ClickingTheToggleButtonsSwitchesAndSwaps) {
    FrameWindow* first = Frame();
    Show(first);
    FrameWindow* second = Frame();
    Show(second);
    QCoreApplication::processEvents();
    // The buttons are items of the toolbar and not windows of their own, so the mouse messages go
    // to the toolbar with the point inside the item's bounds.
    auto click = [](HWND toolbar, const QRect& bounds) {
        const LPARAM at = MAKELPARAM(bounds.center().x(), bounds.center().y());
        SendMessageW(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(toolbar, WM_LBUTTONUP, 0, at);
    };
    // The main toolbar's switch: off, then on again.
    Toolbar* t = Root::GetToolbar();
    ASSERT_TRUE(t->btnToggle->Visible());
    EXPECT_GT(t->btnToggle->Bounds().x(), first->Toolbar()->width() / 2);  // right-aligned
    click(first->Toolbar()->Handle(), t->btnToggle->Bounds());
    EXPECT_FALSE(t->KeldraActive());
    EXPECT_EQ(VisibleButtons(first), HostToolbar::kButtons);
    click(first->Toolbar()->Handle(), t->btnToggle->Bounds());
    EXPECT_TRUE(t->KeldraActive());
    EXPECT_EQ(VisibleButtons(first), 0);

    // The toggle bar of the other dialog makes it the main one; a press
    // released outside the button does nothing.
    ToggleBar* bar = Root::ToggleWindows().at(0)->toggleBar();
    // Copied, so the later click does not depend on the bar after its dialog has changed roles.
    const QRect b = bar->btnToggle->Bounds();
    SendMessageW(second->Toolbar()->Handle(), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(b.center().x(), b.center().y()));
    // Forty pixels left of the button: the press alone must not trigger the swap.
    SendMessageW(second->Toolbar()->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(b.left() - 40, b.center().y()));
    EXPECT_EQ(Root::GetMainWindow()->Hwnd(), first->Handle());
    click(second->Toolbar()->Handle(), b);
    QCoreApplication::processEvents();
    EXPECT_EQ(Root::GetMainWindow()->Hwnd(), second->Handle());
    ASSERT_EQ(Root::ToggleWindows().size(), 1u);
    EXPECT_EQ(Root::ToggleWindows()[0]->Hwnd(), first->Handle());
}

TEST_F(Takeover, OnANarrowToolbarTheRightItemsGiveWay) {
    HWND band = CreateWindowExW(0, L"CustToolbar", L"", 0, 0, 0, 60, 30, nullptr, nullptr, nullptr, nullptr);
    ToolbarBase bar;
    std::vector<ToolbarButton*> left;
    // The bar takes ownership of each button, and the pointers kept here are only borrowed from
    // it.
    for (int i = 0; i < 3; ++i)
        left.push_back(bar.AddControl(
            std::make_unique<ToolbarButton>(&bar, QSize(22, 22), QImage(), std::vector<QImage>{})));
    ToolbarButton* right =
        bar.AddControl(std::make_unique<ToolbarButton>(&bar, QSize(22, 22), QImage(), std::vector<QImage>{}));
    right->Alignment = ToolbarAlignment::Right;
    bar.SetHwnd(band);
    bar.PerformLayout();
    EXPECT_EQ(left[0]->Bounds(), QRect(1, 5, 22, 22));
    // Each 22-pixel item takes a step of 24, so the third starts at 49.
    EXPECT_EQ(left[2]->Bounds().x(), 1 + 2 * 24);
    // Left items end at 73; the right one would start at 37: it moves right past the edge instead.
    EXPECT_EQ(right->Bounds().x(), 60 - 1 - 22 + (73 - (60 - 1 - 24)));
    // The sum above gives 37 + 38 = 75, beyond the band's width of 60, so the item lies wholly out
    // of view. QRect's right edge is inclusive: the third item ends at 49 + 22 - 1 = 70.
    EXPECT_GE(right->Bounds().x(), left[2]->Bounds().right());
    // An item whose index has no icon shows none.
    right->SetSelectedIndex(3);
    EXPECT_EQ(right->SelectedIndex(), -1);
    // Detached first, so the bar is not left with the handle of a destroyed window.
    bar.SetHwnd(nullptr);
    DestroyWindow(band);
}

TEST_F(Takeover, TheTitleFollowsTheHistory) {
    FrameWindow* f = Frame();
    Show(f);
    EXPECT_EQ(TitleOf(f->Handle()), L"Keldra 2.81");
    QTemporaryDir dir;
    // The cache files go to a folder of this test's own: the other tests of
    // the program, running beside it, reload the common one at their start-up.
    Root::Settings()->historyPath = dir.path();
    const QString file = dir.filePath(QStringLiteral("beauty.png"));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(file));
    ASSERT_TRUE(Root::GetHistory()->AddFromFile(file));
    // The same file again makes a second entry instead of being merged with the first, and the
    // title moves to the newest one, 2/2. The entry's name lies between the checked start and end
    // and is left open.
    ASSERT_TRUE(Root::GetHistory()->AddFromFile(file));
    const QString title = QString::fromStdWString(TitleOf(f->Handle()));
    EXPECT_TRUE(title.startsWith(QStringLiteral(" Keldra 2.81 : Image 2/2, "))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral(", 100%"))) << title.toStdString();
    // Choosing index 0 must rewrite the title at once, with no call to UpdateTitle from here.
    Root::GetHistory()->SetA(0);
    EXPECT_TRUE(QString::fromStdWString(TitleOf(f->Handle()))
                    .startsWith(QStringLiteral(" Keldra 2.81 : Image 1/2, ")));
    // An empty history brings back the plain title without its leading space.
    Root::GetHistory()->DeleteAllEntries(true);
    EXPECT_EQ(TitleOf(f->Handle()), L"Keldra 2.81");
}
