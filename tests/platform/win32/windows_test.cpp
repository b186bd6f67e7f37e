/*
 * Tests the layer that gives Qt widgets Win32 window handles: tree queries, subclass hooks,
 * messages made from Qt events, painting, timers and device contexts. A message passes through the
 * installed hooks, newest first, and reaches the window's own WndProc if they let it. Each test
 * builds a fresh Tree, drives it through Win32 calls or Qt events and compares what the hooks and
 * recording windows noted. Logs and vectors that hooks write to are locals declared after the
 * Tree, so they end before it, and hooks must be detached from them first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

using hostwin::HostWindow;

namespace {

// Builds the string from the returned length, so a call that copies nothing gives an empty string.
// Names longer than 255 characters are cut by the buffer.
std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n);
}

std::wstring TextOf(HWND h) {
    wchar_t buf[256];
    int n = GetWindowTextW(h, buf, 256);
    return std::wstring(buf, n);
}

// The LPARAM carries the address of the caller's vector. Returning TRUE keeps the enumeration
// going; FALSE would end it at the first window.
BOOL CollectProc(HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// A host window that records what reaches its own procedure.
class RecordingWindow : public HostWindow {
public:
    using HostWindow::HostWindow;
    // Notes the message before the base class handles it, so one that destroys the window is still
    // recorded. A message that a hook swallows does not get here, which is what the tests rely on
    // to tell the two apart.
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override {
        seen.push_back(msg);
        params.emplace_back(msg, w);
        if (log) log->push_back("host:" + std::to_string(msg));
        if (msg == WM_MOUSEWHEEL) lastWheel = GET_WHEEL_DELTA_WPARAM(w);
        return HostWindow::WndProc(msg, w, l);
    }
    // painted grows to the bounding rectangle of the parts painted so far, so tests reset it
    // before measuring one paint. onPaint runs after the fill but still inside the paint.
    void PaintWindow(QPainter& p, const QRect& rc) override {
        painted = painted.united(rc);
        p.fillRect(rc, fill);
        if (onPaint) onPaint();
    }
    bool Saw(UINT msg) const { return std::find(seen.begin(), seen.end(), msg) != seen.end(); }
    // Matches the WPARAM as well, for example a timer's id. It reads params while Saw reads seen,
    // so clearing one list leaves the other's answers as they were.
    int Count(UINT msg, WPARAM w) const {
        return static_cast<int>(std::count(params.begin(), params.end(), std::make_pair(msg, w)));
    }
    std::vector<UINT> seen;
    std::vector<std::pair<UINT, WPARAM>> params;
    // Not owned. While it is null nothing is logged; otherwise the vector must outlive its use
    // here.
    std::vector<std::string>* log = nullptr;
    int lastWheel = 0;
    QRect painted;
    QColor fill = Qt::red;
    std::function<void()> onPaint;
};

// A frame-like tree: an owner, a dialog it owns with three children, one of
// which has a child of its own, and a second, unowned top-level window.
struct Tree {
    // Members are initialised in this order, which makes it the creation order that the
    // enumeration tests expect, and each parent exists before its children. The plain pointers are
    // not deleted here: those windows belong to their parent or owner, so they dangle once it is
    // gone.
    std::unique_ptr<HostWindow> main{new HostWindow(L"MainWnd", nullptr, true)};
    RecordingWindow* dialog = new RecordingWindow(L"#32770", main.get(), true);
    RecordingWindow* image = new RecordingWindow(L"BitmapWindow", dialog);
    HostWindow* toolbar = new HostWindow(L"Toolbar", image);
    HostWindow* rollA = new HostWindow(L"RollupWindow", dialog);
    HostWindow* rollB = new HostWindow(L"RollupWindow", dialog);
    std::unique_ptr<HostWindow> other{new HostWindow(L"#32770", nullptr, true)};
    Tree() {
        main->resize(800, 600);
        dialog->setGeometry(100, 80, 400, 300);
        image->setGeometry(0, 40, 400, 260);
        toolbar->setGeometry(0, 0, 400, 30);
        rollA->setGeometry(0, 0, 150, 40);
        rollB->setGeometry(250, 0, 150, 40);
    }
    HWND H(QWidget* w) const { return hostwin::HandleOf(w); }
};

// Subclass procedures for the ways a hook can treat a message: stop it, change it, act around it,
// or leave the chain while handling it. They are static functions without an object, so the log
// they share is static too.
struct Hook {
    static std::vector<std::string>* log;
    // The reference data given at installation is the number of the message to stop. Returning
    // without DefSubclassProc keeps it from the older hooks and the host.
    static LRESULT Swallow(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
        if (msg == static_cast<UINT>(ref)) return 0;
        return DefSubclassProc(h, msg, w, l);
    }
    static LRESULT Title(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
        // Only the text pointer is replaced, and by a literal, so it stays valid however far down
        // the chain it is read.
        if (msg == WM_SETTEXT) return DefSubclassProc(h, msg, w, reinterpret_cast<LPARAM>(L"Our title"));
        return DefSubclassProc(h, msg, w, l);
    }
    // The id in each entry tells two installations of this same procedure apart. Whatever
    // DefSubclassProc sets off is logged between the two lines.
    static LRESULT After(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR) {
        if (log) log->push_back("before" + std::to_string(id) + ":" + std::to_string(msg));
        LRESULT r = DefSubclassProc(h, msg, w, l);
        if (log) log->push_back("after" + std::to_string(id) + ":" + std::to_string(msg));
        return r;
    }
    static LRESULT RemoveSelf(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR) {
        // The entry goes away before the message is passed on, so DefSubclassProc has to find the
        // rest of the chain without it.
        RemoveWindowSubclass(h, RemoveSelf, id);
        return DefSubclassProc(h, msg, w, l);
    }
};
std::vector<std::string>* Hook::log = nullptr;

}  // namespace

TEST(WindowRegistry, TreeQueriesAndEnumerationOrder) {
    Tree t;
    HWND main = t.H(t.main.get()), dlg = t.H(t.dialog), img = t.H(t.image), tb = t.H(t.toolbar),
         ra = t.H(t.rollA), rb = t.H(t.rollB), other = t.H(t.other.get());

    std::vector<HWND> tops;
    EnumWindows(CollectProc, reinterpret_cast<LPARAM>(&tops));
    // A window that is missing gets the position tops.size(), so the check on other proves it is
    // there, and the two comparisons after it prove the same for main and dlg. Positions are
    // compared with each other because further windows may be in the list.
    auto pos = [&](HWND h) { return std::find(tops.begin(), tops.end(), h) - tops.begin(); };
    ASSERT_LT(pos(other), static_cast<long>(tops.size()));
    EXPECT_LT(pos(main), pos(dlg));
    EXPECT_LT(pos(dlg), pos(other));
    EXPECT_EQ(std::count(tops.begin(), tops.end(), img), 0);  // children are not top-level

    // All descendants, depth first, in creation order.
    std::vector<HWND> kids;
    EnumChildWindows(dlg, CollectProc, reinterpret_cast<LPARAM>(&kids));
    // The toolbar follows its parent directly, ahead of the parent's siblings.
    EXPECT_EQ(kids, (std::vector<HWND>{img, tb, ra, rb}));

    EXPECT_EQ(GetParent(dlg), main);  // an owned top-level window reports its owner
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), main);
    EXPECT_EQ(GetParent(img), dlg);
    EXPECT_EQ(GetWindow(img, GW_OWNER), nullptr);
    EXPECT_EQ(GetParent(other), nullptr);
    EXPECT_EQ(GetWindow(dlg, GW_CHILD), img);
    EXPECT_EQ(GetWindow(img, GW_CHILD), tb);
    EXPECT_EQ(GetWindow(img, GW_HWNDNEXT), ra);
    EXPECT_EQ(GetWindow(rb, GW_HWNDNEXT), nullptr);
    EXPECT_TRUE(IsChild(dlg, tb));
    EXPECT_FALSE(IsChild(main, img));  // ownership is not parenthood

    EXPECT_EQ(ClassOf(dlg), L"#32770");
    EXPECT_EQ(ClassOf(img), L"BitmapWindow");
    wchar_t small[5];
    EXPECT_EQ(GetClassNameW(img, small, 5), 4);  // cut, always terminated
    EXPECT_EQ(std::wstring(small), L"Bitm");

    EXPECT_FALSE(IsWindowVisible(dlg));
    t.dialog->show();
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(IsWindowVisible(img));
    ShowWindow(dlg, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(img));  // a child is visible only with its parent

    RECT rc;
    ASSERT_TRUE(GetClientRect(img, &rc));
    EXPECT_EQ(rc.right, 400);
    EXPECT_EQ(rc.bottom, 260);
    POINT p{10, 20};
    ClientToScreen(img, &p);
    POINT q = p;
    ScreenToClient(dlg, &q);
    // The image sits at (0, 40) in the dialog, so its point (10, 20) is the dialog's (10, 60).
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 60);
    RECT wr;
    GetWindowRect(img, &wr);
    // The client area starts at the window's own corner, so taking the 10 off the converted point
    // gives the window's left edge.
    EXPECT_EQ(wr.left, p.x - 10);
    EXPECT_EQ(wr.bottom - wr.top, 260);

    SetWindowPos(img, nullptr, 5, 45, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(img, &rc);
    EXPECT_EQ(rc.right, 300);
    EXPECT_TRUE(t.image->Saw(WM_SIZE));

    EXPECT_TRUE(SetWindowTextW(dlg, L"Frame (1:2)"));
    EXPECT_EQ(TextOf(dlg), L"Frame (1:2)");
    EXPECT_EQ(t.dialog->windowTitle(), QString("Frame (1:2)"));
    EXPECT_EQ(GetWindowTextLengthW(dlg), 11);

    EXPECT_TRUE(IsWindowEnabled(img));
    EnableWindow(img, FALSE);
    EXPECT_FALSE(IsWindowEnabled(img));
    EXPECT_TRUE(t.image->Saw(WM_ENABLE));

    SetLastError(0);
    // A handle that was never given out must be looked up and refused, not followed as a pointer.
    HWND bogus = reinterpret_cast<HWND>(0x7);
    EXPECT_FALSE(IsWindow(bogus));
    EXPECT_EQ(GetParent(bogus), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // Destroying a window destroys its children with it, parent first.
    std::vector<std::string> log;
    Hook::log = &log;
    SetWindowSubclass(img, Hook::After, 1, 0);
    SetWindowSubclass(tb, Hook::After, 2, 0);
    EXPECT_TRUE(DestroyWindow(img));
    // The log ends before the tree does, so the hooks must stop writing to it here.
    Hook::log = nullptr;
    EXPECT_FALSE(IsWindow(img));
    EXPECT_FALSE(IsWindow(tb));
    EXPECT_EQ(log.front(), "before1:" + std::to_string(WM_DESTROY));
    // Of the child's destruction only its presence is checked; the parent's entry has to be the
    // very first.
    EXPECT_NE(std::find(log.begin(), log.end(), "before2:" + std::to_string(WM_DESTROY)), log.end());
    kids.clear();
    EnumChildWindows(dlg, CollectProc, reinterpret_cast<LPARAM>(&kids));
    EXPECT_EQ(kids, (std::vector<HWND>{ra, rb}));
    // processEvents does not carry out deferred deletions, so those still waiting are run
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WindowRegistry, HooksSwallowRewriteAndPostProcess) {
    Tree t;
    HWND dlg = t.H(t.dialog), img = t.H(t.image);
    std::vector<std::string> log;
    // The host and the hooks write into one vector, so the entries show the order in which they
    // ran.
    t.dialog->log = &log;
    Hook::log = &log;

    // Rewriting the title: the host only ever sees ours.
    ASSERT_TRUE(SetWindowSubclass(dlg, Hook::Title, 1, 0));
    SetWindowTextW(dlg, L"Host title (1:1)");
    EXPECT_EQ(TextOf(dlg), L"Our title");
    EXPECT_EQ(t.dialog->windowTitle(), QString("Our title"));
    RemoveWindowSubclass(dlg, Hook::Title, 1);
    SetWindowTextW(dlg, L"Host title (1:1)");
    EXPECT_EQ(TextOf(dlg), L"Host title (1:1)");

    // The last installed runs first; post-processing runs after the host.
    log.clear();
    // A hook is identified by procedure and id together, so the same function installed with ids 1
    // and 2 makes two entries, each removed separately.
    SetWindowSubclass(dlg, Hook::After, 1, 0);
    SetWindowSubclass(dlg, Hook::After, 2, 0);
    SendMessageW(dlg, WM_USER + 5, 0, 0);
    std::string m = std::to_string(WM_USER + 5);
    // The calls nest: the newest hook is outermost, with the first entry before the host and the
    // last one after it.
    EXPECT_EQ(log, (std::vector<std::string>{"before2:" + m, "before1:" + m, "host:" + m, "after1:" + m,
                                             "after2:" + m}));
    DWORD_PTR ref = 0;
    EXPECT_TRUE(GetWindowSubclass(dlg, Hook::After, 2, &ref));
    RemoveWindowSubclass(dlg, Hook::After, 1);
    RemoveWindowSubclass(dlg, Hook::After, 2);
    EXPECT_FALSE(GetWindowSubclass(dlg, Hook::After, 2, &ref));

    // A hook that removes itself while handling a message still passes it on.
    log.clear();
    SetWindowSubclass(dlg, Hook::RemoveSelf, 7, 0);
    SendMessageW(dlg, WM_USER + 5, 0, 0);
    // RemoveSelf writes no entry, so a single host line shows that the message arrived once and
    // was not lost with the hook.
    EXPECT_EQ(log, (std::vector<std::string>{"host:" + m}));
    EXPECT_FALSE(GetWindowSubclass(dlg, Hook::RemoveSelf, 7, &ref));

    // Swallowing a close message keeps the window; without the hook it goes.
    t.dialog->show();
    SetWindowSubclass(dlg, Hook::Swallow, 3, WM_CLOSE);
    t.dialog->close();  // a Qt close becomes WM_CLOSE
    EXPECT_TRUE(IsWindow(dlg));
    EXPECT_TRUE(t.dialog->isVisible());
    SendMessageW(dlg, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dlg));
    RemoveWindowSubclass(dlg, Hook::Swallow, 3);

    // Swallowing wheel messages: the host never sees the wheel.
    t.image->lastWheel = 0;
    SetWindowSubclass(img, Hook::Swallow, 4, WM_MOUSEWHEEL);
    // 120 is one wheel notch. The same event is sent twice, first with the hook in place and then
    // without it.
    QWheelEvent up(QPointF(20, 20), QPointF(t.image->mapToGlobal(QPoint(20, 20))), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(t.image, &up);
    EXPECT_EQ(t.image->lastWheel, 0);
    RemoveWindowSubclass(img, Hook::Swallow, 4);
    QApplication::sendEvent(t.image, &up);
    EXPECT_EQ(t.image->lastWheel, 120);
    // The image window does not handle the wheel itself, so it goes up to the dialog.
    EXPECT_TRUE(t.dialog->Saw(WM_MOUSEWHEEL));

    // Closing the dialog and taking down the tree send more messages, and the log is destroyed
    // before the tree, so both pointers are dropped now.
    Hook::log = nullptr;
    t.dialog->log = nullptr;
    t.dialog->close();  // unhooked: the host's close destroys the dialog
    EXPECT_FALSE(IsWindow(dlg));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WindowRegistry, QtEventsBecomeMessages) {
    Tree t;
    HWND img = t.H(t.image);
    t.dialog->show();
    struct Seen {
        // The reference data is the address of the test's vector. Each message is copied and then
        // passed on, so the window behaves as if it were not watched.
        static LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
            auto* v = reinterpret_cast<std::vector<std::tuple<UINT, WPARAM, LPARAM>>*>(ref);
            v->emplace_back(msg, w, l);
            return DefSubclassProc(h, msg, w, l);
        }
    };
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> seen;
    SetWindowSubclass(img, Seen::Proc, 1, reinterpret_cast<DWORD_PTR>(&seen));
    // Gives the first message of its kind since the hook went in. The pointer leads into the
    // vector, which may move when it grows, so each result is read before the next event is sent.
    auto find = [&](UINT msg) -> const std::tuple<UINT, WPARAM, LPARAM>* {
        for (auto& s : seen)
            if (std::get<0>(s) == msg) return &s;
        return nullptr;
    };

    t.image->resize(320, 200);
    auto* size = find(WM_SIZE);
    ASSERT_NE(size, nullptr);
    // WM_SIZE packs the new width into the low word and the height into the high word.
    EXPECT_EQ(LOWORD(std::get<2>(*size)), 320);
    EXPECT_EQ(HIWORD(std::get<2>(*size)), 200);

    QTest::mousePress(t.image, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 40));
    auto* down = find(WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(GET_X_LPARAM(std::get<2>(*down)), 30);
    EXPECT_EQ(GET_Y_LPARAM(std::get<2>(*down)), 40);
    EXPECT_TRUE(std::get<1>(*down) & MK_CONTROL);
    // No key event was sent: the state of Ctrl comes from the modifiers of the mouse event. The
    // high bit means that the key is down.
    EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
    QTest::mouseRelease(t.image, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    EXPECT_NE(find(WM_LBUTTONUP), nullptr);
    // A pool thread reads the cursor where the last mouse message had it.
    POINT cursor{};
    // The main thread is blocked in join, so GetCursorPos has to answer from stored state; waiting
    // for the main thread would never end.
    std::thread([&] { GetCursorPos(&cursor); }).join();
    ScreenToClient(img, &cursor);
    EXPECT_EQ(cursor.x, 30);
    EXPECT_EQ(cursor.y, 40);
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);

    QPoint g = t.image->mapToGlobal(QPoint(5, 6));
    QWheelEvent down120(QPointF(5, 6), QPointF(g), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(t.image, &down120);
    auto* wheel = find(WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(std::get<1>(*wheel)), -120);
    EXPECT_EQ(GET_X_LPARAM(std::get<2>(*wheel)), g.x());  // screen coordinates

    // The keypad modifier makes this the numeric pad's plus key, which has a virtual key code of
    // its own.
    QTest::keyClick(t.image, Qt::Key_Plus, Qt::KeypadModifier);
    auto* key = find(WM_KEYDOWN);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::get<1>(*key), static_cast<WPARAM>(VK_ADD));

    t.dialog->hide();
    // The dialog was shown before the hook was installed, so the first WM_SHOWWINDOW on record is
    // the one from hiding. It reaches the image although only its parent was hidden.
    auto* show = find(WM_SHOWWINDOW);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(std::get<1>(*show), static_cast<WPARAM>(FALSE));
    // The vector ends before the tree does, so the hook that writes to it is removed first.
    RemoveWindowSubclass(img, Seen::Proc, 1);
}

TEST(WindowRegistry, MessagesFromOtherThreadsRunOnTheMainThread) {
    Tree t;
    HWND dlg = t.H(t.dialog);
    // Static because the procedure is a plain function and cannot reach the test's automatic
    // variables.
    static QThread* handledOn = nullptr;
    static int posted = 0;
    struct Proc {
        static LRESULT P(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
            if (msg == 0x9793) {
                handledOn = QThread::currentThread();
                ++posted;
                // The result must not be 0: the wait loop below takes 0 to mean that the send has
                // not returned yet.
                return 42;
            }
            return DefSubclassProc(h, msg, w, l);
        }
    };
    SetWindowSubclass(dlg, Proc::P, 1, 0);
    std::thread worker([dlg] {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(PostMessageW(dlg, 0x9793, 0, 0));
    });
    worker.join();
    EXPECT_EQ(posted, 0);  // nothing runs until the event loop does
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(handledOn, QThread::currentThread());

    // A send from a worker waits while the main thread handles it.
    handledOn = nullptr;
    LRESULT result = 0;
    std::thread sender([&] { result = SendMessageW(dlg, 0x9793, 0, 0); });
    // The main thread has to run its event loop here. Joining first would wait for a worker that
    // is itself waiting for the main thread. The loop gives up after 200 waits of 5 ms, about a
    // second.
    for (int i = 0; i < 200 && result == 0; ++i) QTest::qWait(5);
    sender.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handledOn, QThread::currentThread());

    // A message posted to a window destroyed before it arrives is dropped.
    posted = 0;
    PostMessageW(dlg, 0x9793, 0, 0);
    DestroyWindow(dlg);
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, 0);
    // Once the window is gone a post fails at once, unlike the earlier one, which was accepted and
    // then dropped.
    EXPECT_FALSE(PostMessageW(dlg, 0x9793, 0, 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What another thread invalidates while the window paints (a renderer's bucket
// finishing) stays invalid, and the next paint shows it.
TEST(WindowRegistry, InvalidatedDuringAPaintStaysForTheNextPaint) {
    Tree t;
    HWND img = t.H(t.image);
    t.dialog->show();
    // Gets the first paint out of the way, so that the rectangle set below is the only invalid
    // part.
    QCoreApplication::processEvents();
    t.image->fill = Qt::green;
    // The join keeps the paint from ending before the worker has invalidated its part.
    // InvalidateRect must therefore not wait for the main thread, which is blocked here.
    t.image->onPaint = [img] {
        std::thread([img] {
            RECT late{100, 100, 140, 140};
            InvalidateRect(img, &late, FALSE);
        }).join();
    };
    RECT r{10, 10, 60, 60};
    InvalidateRect(img, &r, FALSE);
    UpdateWindow(img);
    // Left in place, it would invalidate the same part on each paint, and the update rectangle
    // would not become empty.
    t.image->onPaint = nullptr;
    RECT u;
    ASSERT_TRUE(GetUpdateRect(img, &u, FALSE));
    // The left edge is that of the late rectangle: the first one, which began at 10, has been
    // validated by the paint.
    EXPECT_EQ(u.left, 100);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(GetUpdateRect(img, &u, FALSE));
    // The first paint filled the window with red, so green inside the late rectangle proves that
    // it was painted again.
    EXPECT_EQ(hostwin::WindowSurface(img).pixelColor(110, 110), QColor(Qt::green));
}

TEST(WindowRegistry, PaintingValidatesAndRepaintsOnlyTheInvalidPart) {
    Tree t;
    HWND img = t.H(t.image);
    t.dialog->show();
    QCoreApplication::processEvents();
    t.image->painted = QRect();
    t.image->fill = Qt::green;
    // The hook keeps the top 30 rows for itself, as a toolbar band would.
    struct Band {
        static LRESULT P(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
            if (msg != WM_PAINT) return DefSubclassProc(h, msg, w, l);
            RECT top{0, 0, 400, 30};
            // Validating the band before passing WM_PAINT on takes it out of what the host paints.
            // The band is drawn only after the host has finished.
            ValidateRect(h, &top);
            LRESULT r = DefSubclassProc(h, msg, w, l);
            HDC dc = GetDC(h);
            QPainter p(hostwin::DCImage(dc));
            p.fillRect(0, 0, 400, 30, Qt::blue);
            // The painter draws on the context's image, so it has to end before the context is
            // released; its destructor would run too late.
            p.end();
            ReleaseDC(h, dc);
            return r;
        }
    };
    SetWindowSubclass(img, Band::P, 1, 0);
    RECT r{10, 10, 60, 60};
    InvalidateRect(img, &r, FALSE);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(img, &u, FALSE));
    EXPECT_EQ(u.left, 10);
    UpdateWindow(img);
    EXPECT_FALSE(GetUpdateRect(img, &u, FALSE));
    // The rectangle covers rows 10 to 59. Without the band's 30 rows, rows 30 to 59 remain: 50
    // wide and 30 high.
    EXPECT_EQ(t.image->painted, QRect(10, 30, 50, 30));  // the host painted only below the band
    QImage s = hostwin::WindowSurface(img);
    EXPECT_EQ(s.pixelColor(20, 40), QColor(Qt::green));
    EXPECT_EQ(s.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(s.pixelColor(100, 100), QColor(Qt::red));  // not invalidated since the first paint

    // An invalidation with erase sends the erase message first, from the paint.
    struct Erase {
        static LRESULT P(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
            if (msg != WM_ERASEBKGND) return DefSubclassProc(h, msg, w, l);
            ++*reinterpret_cast<int*>(ref);
            // The WPARAM of WM_ERASEBKGND is a device context that must have an image to draw on.
            EXPECT_NE(hostwin::DCImage(reinterpret_cast<HDC>(w)), nullptr);
            return 1;  // erased: the host does not fill
        }
    };
    int erased = 0;
    SetWindowSubclass(img, Erase::P, 2, reinterpret_cast<DWORD_PTR>(&erased));
    RECT e{300, 200, 310, 210};
    InvalidateRect(img, &e, TRUE);
    UpdateWindow(img);
    EXPECT_EQ(erased, 1);
    // The same part without the erase flag is painted again, but the count stays at 1.
    InvalidateRect(img, &e, FALSE);
    UpdateWindow(img);
    EXPECT_EQ(erased, 1);
    RemoveWindowSubclass(img, Erase::P, 2);

    // An invalidation from a worker thread reaches the window through the event loop.
    t.image->painted = QRect();
    std::thread worker([img] {
        RECT b{200, 100, 264, 164};
        InvalidateRect(img, &b, FALSE);
    });
    worker.join();
    // Waits up to 50 times 10 ms and stops as soon as something has been painted. The part lies
    // below the band, so the host paints it whole.
    for (int i = 0; i < 50 && t.image->painted.isNull(); ++i) QTest::qWait(10);
    EXPECT_EQ(t.image->painted, QRect(200, 100, 64, 64));

    // Redraw off: invalidations wait until it is on again.
    t.image->painted = QRect();
    SendMessageW(img, WM_SETREDRAW, FALSE, 0);
    RECT c{100, 100, 110, 110};
    InvalidateRect(img, &c, FALSE);
    // Gives the event loop time to paint, so that an empty result means that the paint was held
    // back.
    QTest::qWait(20);
    EXPECT_TRUE(t.image->painted.isNull());
    SendMessageW(img, WM_SETREDRAW, TRUE, 0);
    for (int i = 0; i < 50 && t.image->painted.isNull(); ++i) QTest::qWait(10);
    EXPECT_EQ(t.image->painted, QRect(100, 100, 10, 10));
    RemoveWindowSubclass(img, Band::P, 1);
}

TEST(WindowRegistry, ScrollInfoAndMouseTracking) {
    Tree t;
    HWND img = t.H(t.image);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 99;
    si.nPage = 20;
    si.nPos = 95;
    // The last position that still shows a full page is 99 - 20 + 1 = 80, so the 95 asked for
    // becomes 80, and the call returns the position actually set.
    EXPECT_EQ(SetScrollInfo(img, SB_HORZ, &si, TRUE), 80);  // clamped to max - page + 1
    SCROLLINFO got;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(img, SB_HORZ, &got));
    EXPECT_EQ(got.nPos, 80);
    EXPECT_EQ(got.nPage, 20u);
    // Each bar has its own state: setting the horizontal one leaves the vertical one at 0.
    EXPECT_EQ(GetScrollPos(img, SB_VERT), 0);
    ShowScrollBar(img, SB_BOTH, TRUE);
    EXPECT_TRUE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    ShowScrollBar(img, SB_HORZ, FALSE);
    EXPECT_FALSE(GetWindowLongPtrW(img, GWL_STYLE) & WS_HSCROLL);
    EXPECT_TRUE(GetWindowLongPtrW(img, GWL_STYLE) & WS_VSCROLL);

    t.dialog->show();
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_HOVER | TME_LEAVE;
    tme.hwndTrack = img;
    tme.dwHoverTime = 30;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // No mouse moves here, so the hover has to come from the 30 ms timer that TrackMouseEvent
    // started.
    t.image->seen.clear();
    for (int i = 0; i < 50 && !t.image->Saw(WM_MOUSEHOVER); ++i) QTest::qWait(10);
    EXPECT_TRUE(t.image->Saw(WM_MOUSEHOVER));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(t.image, &leave);
    EXPECT_TRUE(t.image->Saw(WM_MOUSELEAVE));
    t.image->seen.clear();
    QApplication::sendEvent(t.image, &leave);  // tracking ended with the first leave
    EXPECT_FALSE(t.image->Saw(WM_MOUSELEAVE));
}

TEST(WindowRegistry, AdoptedWidgetsAndPlainWindows) {
    Tree t;
    auto* plain = new QWidget(t.dialog);
    HWND h = hostwin::Adopt(plain, L"Button");
    // Adopting a widget again returns the handle it already has, and the second class name is
    // ignored.
    EXPECT_EQ(hostwin::Adopt(plain, L"Other"), h);
    EXPECT_EQ(GetParent(h), t.H(t.dialog));
    EXPECT_EQ(ClassOf(h), L"Button");
    delete plain;
    // Deleting the widget directly, without DestroyWindow, retires its handle as well.
    EXPECT_FALSE(IsWindow(h));

    HWND made = CreateWindowExW(0, L"msctls_progress32", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 10,
                                t.H(t.dialog), nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetParent(made), t.H(t.dialog));
    // A new child goes to the end of its siblings, after the second rollup, which was last until
    // now.
    EXPECT_EQ(GetWindow(t.H(t.rollB), GW_HWNDNEXT), made);
    int before = hostwin::WindowCount();
    DestroyWindow(made);
    // The count drops as soon as the window is destroyed, before the deferred deletions below are
    // run.
    EXPECT_EQ(hostwin::WindowCount(), before - 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WindowRegistry, TimersAndActivation) {
    Tree t;
    HWND dlg = t.H(t.dialog);
    ASSERT_EQ(SetTimer(dlg, 7, 5, nullptr), 7u);
    // WM_TIMER carries the timer's id as its WPARAM, so only ticks of timer 7 are counted.
    for (int i = 0; i < 100 && !t.dialog->Count(WM_TIMER, 7); ++i) QTest::qWait(5);
    EXPECT_GE(t.dialog->Count(WM_TIMER, 7), 1);
    EXPECT_TRUE(KillTimer(dlg, 7));
    EXPECT_FALSE(KillTimer(dlg, 7));
    // Ticks from before KillTimer are forgotten first; the 30 ms that follow would otherwise have
    // room for about six more.
    t.dialog->params.clear();
    QTest::qWait(30);
    EXPECT_EQ(t.dialog->Count(WM_TIMER, 7), 0);

    // The application's deactivation reaches each top-level window once per change.
    t.dialog->params.clear();
    t.image->params.clear();
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive), active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &inactive);
    // The second deactivation changes nothing, so three events make two messages.
    QCoreApplication::sendEvent(qApp, &inactive);
    QCoreApplication::sendEvent(qApp, &active);
    EXPECT_EQ(t.dialog->Count(WM_ACTIVATEAPP, FALSE), 1);
    EXPECT_EQ(t.dialog->Count(WM_ACTIVATEAPP, TRUE), 1);
    EXPECT_EQ(t.image->Count(WM_ACTIVATEAPP, FALSE), 0);  // children are not told

    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(t.dialog, &activate);
    QCoreApplication::sendEvent(t.dialog, &deactivate);
    EXPECT_EQ(t.dialog->Count(WM_ACTIVATE, WA_ACTIVE), 1);
    EXPECT_EQ(t.dialog->Count(WM_ACTIVATE, WA_INACTIVE), 1);

    // Minimising from Qt reaches the subclasses as the system command.
    t.dialog->show();
    t.dialog->params.clear();
    t.dialog->showMinimized();
    EXPECT_EQ(t.dialog->Count(WM_SYSCOMMAND, SC_MINIMIZE), 1);
    EXPECT_TRUE(IsIconic(dlg));
    // Restoring goes the other way: the system command is sent as a message, and the Qt window has
    // to follow it.
    SendMessageW(dlg, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(dlg));

    // Into the topmost band and out again, neither moved nor hidden.
    RECT before, after;
    GetWindowRect(dlg, &before);
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros irrelevant. In Qt, setWindowFlags hides a
    // shown widget, which the visibility checks after each switch would catch.
    SetWindowPos(dlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongPtrW(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(dlg));
    GetWindowRect(dlg, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom, before.bottom);
    SetWindowPos(dlg, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(GetWindowLongPtrW(dlg, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(dlg));
}

TEST(WindowRegistry, BitBltCopiesASelectedBitmapIntoAWindow) {
    Tree t;
    HWND img = t.H(t.image);
    t.dialog->show();
    // Lets the first paint happen now, so that it cannot cover the copied pixels later.
    QCoreApplication::processEvents();
    QImage back(3, 2, QImage::Format_ARGB32);
    back.fill(QColor(10, 200, 30));
    HDC windowDC = GetDC(img);
    HDC memory = CreateCompatibleDC(windowDC);
    HBITMAP bm = hostwin::CreateBitmapFromImage(back);
    ASSERT_NE(bm, nullptr);
    // SelectObject returns the bitmap that was selected until now. It is kept so that it can be
    // put back before bm is deleted.
    HGDIOBJ stock = SelectObject(memory, bm);
    EXPECT_NE(stock, nullptr);  // a new context holds a stock bitmap, as on Windows
    // Copies 3 x 2 pixels to (7, 9), so columns 7 to 9 and rows 9 to 10 change. The checks at the
    // end take the first and last of these pixels and the one just right of the copy.
    EXPECT_TRUE(BitBlt(windowDC, 7, 9, 3, 2, memory, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(windowDC, 0, 0, 3, 2, memory, 0, 0, 0x00EE0086));  // only SRCCOPY
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(BitBlt(windowDC, 0, 0, 3, 2, windowDC, 0, 0, SRCCOPY));  // the source is no memory DC
    EXPECT_EQ(SelectObject(memory, stock), bm);
    EXPECT_TRUE(DeleteObject(bm));
    EXPECT_FALSE(DeleteObject(stock));             // the stock bitmap is never deleted
    EXPECT_EQ(SelectObject(memory, bm), nullptr);  // a deleted bitmap is refused
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_FALSE(DeleteDC(memory));
    ReleaseDC(img, windowDC);
    const QImage s = hostwin::WindowSurface(img);
    EXPECT_EQ(s.pixelColor(7, 9), QColor(10, 200, 30));
    EXPECT_EQ(s.pixelColor(9, 10), QColor(10, 200, 30));
    EXPECT_NE(s.pixelColor(10, 9), QColor(10, 200, 30));
}
