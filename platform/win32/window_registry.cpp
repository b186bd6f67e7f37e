// The window registry: handles, the window tree, queries, setters, messages and
// subclass chains.
#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <map>

#include "platform/win32/window_registry.h"

namespace hostwin {

// The state is created on first use and never deleted. Its one mutex guards the maps, the
// top-level list and the changing fields of each record. That mutex is not recursive, so code
// holding it must use FindLocked rather than Find, and must release it before running window
// procedures or callbacks, which may come back in here.
WindowRegistryState& WindowRegistry() {
    static WindowRegistryState* state = new WindowRegistryState;  // outlives every widget
    return *state;
}

namespace {

// Handles are made-up numbers, not pointers: the first is 0x10010, the next 0x10020. A number is
// not handed out again, so a handle kept after its window has gone fails the lookup instead of
// reaching a newer window.
std::atomic<uintptr_t> g_nextHandle{0x10010};
std::atomic<HWND> g_cursorWindow{nullptr};

// The caller must hold the registry mutex. A null or unknown handle gives null and leaves the last
// error alone.
std::shared_ptr<WindowRecord> FindLocked(HWND h) {
    if (!h) return nullptr;
    auto it = WindowRegistry().byHandle.find(h);
    return it == WindowRegistry().byHandle.end() ? nullptr : it->second;
}

// Takes the mutex through Find, so it must not be called with the mutex held.
std::shared_ptr<WindowRecord> FindOrFail(HWND h) {
    auto r = Find(h);
    if (!r) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return r;
}

// One message being handled: its subclass chain and how far it has come.
struct Frame {
    HWND hwnd;
    UINT msg;
    std::vector<std::shared_ptr<Subclass>> chain;  // the one to run first at 0
    // Moves past an entry before that entry's procedure runs, so a nested DefSubclassProc
    // continues with the following one.
    size_t next = 0;
    // The Qt event behind the message, or null when it was sent or posted by code.
    QEvent* origin;
    // The parameters as first dispatched; DefWindowProcW compares them with what reaches it to see
    // whether a procedure changed them.
    WPARAM originW;
    LPARAM originL;
    // Set once the event has gone to Qt, so a second default call in the same frame cannot deliver
    // it again.
    bool delivered = false;
};
// Messages in progress on this thread, newest last. The pointers refer to locals of Dispatch,
// which removes each one before returning.
thread_local std::vector<Frame*> t_frames;

// Searches from the newest frame, because a handler may send further messages. With frames for A,
// B and A again, asking for A gives the last one, and asking for B skips over it.
Frame* InnermostFrame(HWND h) {
    for (auto it = t_frames.rbegin(); it != t_frames.rend(); ++it)
        if ((*it)->hwnd == h) return *it;
    return nullptr;
}

// The host is read under the lock but called after its release, since its procedure may call
// functions that lock again. A window without a host gets the default handling directly.
LRESULT OwnProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    HostWindow* host = nullptr;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        auto r = FindLocked(h);
        if (r) host = r->host;
    }
    if (host) return host->WndProc(msg, w, l);
    return DefWindowProcW(h, msg, w, l);
}

// Runs one procedure, not the whole chain: each procedure decides whether to go on by calling
// DefSubclassProc, which comes back here. With two entries, the first call runs entry 0, the
// second runs entry 1 and the third reaches the window's own procedure.
LRESULT CallNext(Frame& f, WPARAM w, LPARAM l, UINT msg) {
    while (f.next < f.chain.size()) {
        auto sc = f.chain[f.next++];
        if (sc->removed) continue;
        return sc->proc(f.hwnd, msg, w, l, sc->id, sc->ref);
    }
    return OwnProc(f.hwnd, msg, w, l);
}

// Appends descendants depth first, each parent before its children, without h itself. If A has
// children B and C, and B has D, the result is B, D, C. The caller must hold the mutex.
void CollectDescendants(HWND h, std::vector<HWND>& out) {
    auto r = FindLocked(h);
    if (!r) return;
    for (HWND c : r->children) {
        if (!FindLocked(c)) continue;
        out.push_back(c);
        CollectDescendants(c, out);
    }
}

// Timers by window and id; touched on the main thread only.
std::map<std::pair<HWND, UINT_PTR>, QTimer*>& Timers() {
    static auto* timers = new std::map<std::pair<HWND, UINT_PTR>, QTimer*>;
    return *timers;
}

// Picks out the messages that can be turned back into a Qt event from their parameters alone. The
// mouse test is a range, so it takes in the button messages between move and wheel.
bool MessageIsInput(UINT msg) {
    return (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) || msg == WM_KEYDOWN || msg == WM_KEYUP;
}

}  // namespace

// The returned pointer keeps the record alive even if the window is unregistered meanwhile, so
// holding a record does not prove that the window still exists.
std::shared_ptr<WindowRecord> Find(HWND h) {
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    return FindLocked(h);
}

namespace {
// The library is loaded with the program, on its main thread. Comparing native
// ids keeps other threads (the renderer's worker) from getting Qt thread data
// that outlives them, which QThread::currentThread() would give them.
const Qt::HANDLE mainThreadId = QThread::currentThreadId();
}  // namespace

// Without an application object the answer is true, so RunOnMain then calls directly instead of
// queueing to a null object.
bool OnMainThread() { return !QCoreApplication::instance() || QThread::currentThreadId() == mainThreadId; }

// Returns only when f has finished, which is why callers can capture locals by reference and read
// results afterwards. Calling this with the registry mutex held can deadlock: the main thread
// would wait for the mutex while this thread waits for the main thread.
void RunOnMain(const std::function<void()>& f) {
    if (OnMainThread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::BlockingQueuedConnection);
}

// Links a child into its parent's list, and any other window into the top-level list with an
// optional owner. An unknown parent or owner is stored as null. The links and both maps change
// under one lock, so other threads do not see a half-registered window.
HWND Register(QWidget* w, HostWindow* host, const std::wstring& cls, HWND parent, HWND owner, bool child) {
    auto rec = std::make_shared<WindowRecord>();
    rec->hwnd = reinterpret_cast<HWND>(g_nextHandle.fetch_add(0x10));
    rec->className = cls;
    rec->child = child;
    rec->widget = w;
    rec->host = host;
    if (w) rec->text = w->windowTitle().toStdWString();
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        auto& st = WindowRegistry();
        if (child) {
            auto p = FindLocked(parent);
            rec->parent = p ? parent : nullptr;
            if (p) p->children.push_back(rec->hwnd);
        } else {
            rec->owner = FindLocked(owner) ? owner : nullptr;
            st.topLevel.push_back(rec->hwnd);
        }
        st.byHandle.emplace(rec->hwnd, rec);
        if (w) st.byWidget[w] = rec->hwnd;
    }
    return rec->hwnd;
}

// With quiet set, no WM_DESTROY is sent; DestroyWindow uses this because it has already sent its
// own. Only this window's record goes: descendants have to be unregistered separately.
void Unregister(HWND h, bool quiet) {
    if (!Find(h)) return;
    // Sent before locking, because the handlers may use the registry. They may even unregister
    // this window, hence the second lookup below.
    if (!quiet) Dispatch(h, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto& st = WindowRegistry();
    auto r = FindLocked(h);
    if (!r) return;
    if (auto p = FindLocked(r->parent)) std::erase(p->children, h);
    std::erase(st.topLevel, h);
    // The map is keyed by widget, so the entry is found by its value, without needing the widget
    // pointer.
    for (auto it = st.byWidget.begin(); it != st.byWidget.end();)
        it = it->second == h ? st.byWidget.erase(it) : std::next(it);
    st.byHandle.erase(h);
}

// Runs a message through the subclass chain and then the window's own procedure, on the calling
// thread. SendMessageW and PostMessageW bring it to the main thread first. For an unknown window
// it returns 0 and leaves *delivered untouched.
LRESULT Dispatch(HWND h, UINT msg, WPARAM w, LPARAM l, QEvent* origin, bool* delivered) {
    // SetCursor acts on the window under the mouse: the one its messages go to.
    if (msg == WM_SETCURSOR || (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL)) g_cursorWindow = h;
    Frame f{h, msg, {}, 0, origin, w, l, false};
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        auto r = FindLocked(h);
        if (!r) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The newest subclass runs first: after installing P1 and then P2, the chain is P2, P1. It
        // is a snapshot, so a subclass added during this message first runs with the next one, and
        // the list can change without disturbing this walk.
        f.chain.assign(r->subclasses.rbegin(), r->subclasses.rend());
    }
    t_frames.push_back(&f);
    // Takes the frame off the stack however the call ends, and reports whether Qt already got the
    // event, so the caller can tell if it still has to be handled.
    struct Pop {
        Frame& f;
        bool* delivered;
        ~Pop() {
            t_frames.pop_back();
            if (delivered) *delivered = f.delivered;
        }
    } pop{f, delivered};
    return CallNext(f, w, l, msg);
}

// Copies positions and sizes from the widgets into the records, where other threads can read them.
// Descendants are included because moving a window also moves their screen origins. Off the main
// thread it does nothing, and callers get the last stored values.
void RefreshGeometry(HWND h) {
    if (!OnMainThread()) return;
    std::vector<HWND> all{h};
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        CollectDescendants(h, all);
    }
    for (HWND x : all) {
        auto r = Find(x);
        if (!r || !r->widget) continue;
        QWidget* wd = r->widget;
        QPoint origin = wd->mapToGlobal(QPoint(0, 0));
        // A top-level window is measured with its frame, a child by its own area in screen
        // coordinates.
        QRect outer = wd->isWindow() ? wd->frameGeometry() : QRect(origin, wd->size());
        // Locked only after the widget has been asked, so no Qt call runs under the mutex.
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        r->clientOrigin = {origin.x(), origin.y()};
        r->clientSize = {wd->width(), wd->height()};
        // Right and bottom lie one past the last pixel, as in a Windows RECT: left 10 and width
        // 100 give 110, where QRect::right() would give 109.
        r->windowRect = {outer.left(), outer.top(), outer.left() + outer.width(),
                         outer.top() + outer.height()};
    }
}

// The counterpart of RefreshGeometry for the state flags. Descendants are included because hiding
// or disabling a parent also changes what Qt reports for its children.
void RefreshState(HWND h) {
    if (!OnMainThread()) return;
    std::vector<HWND> all{h};
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        CollectDescendants(h, all);
    }
    for (HWND x : all) {
        auto r = Find(x);
        if (!r || !r->widget) continue;
        QWidget* wd = r->widget;
        bool vis = wd->isVisible(), en = wd->isEnabled();
        bool mn = wd->isMinimized(), mx = wd->isMaximized();
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        r->visible = vis;
        r->enabled = en;
        r->minimized = mn;
        r->maximized = mx;
    }
}

int WindowCount() {
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    return static_cast<int>(WindowRegistry().byHandle.size());
}

HWND HandleOf(const QWidget* w) {
    if (!w) return nullptr;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto it = WindowRegistry().byWidget.find(w);
    return it == WindowRegistry().byWidget.end() ? nullptr : it->second;
}

// The pointer may be used only on the main thread. Code that switches threads looks it up again
// there, since the window may have gone in between.
QWidget* WidgetOf(HWND h) {
    auto r = Find(h);
    return r ? r->widget : nullptr;
}

HostWindow* HostWindowOf(HWND h) {
    auto r = Find(h);
    return r ? r->host : nullptr;
}

HWND CursorWindow() { return g_cursorWindow.load(); }

}  // namespace hostwin

using namespace hostwin;

namespace {

// The nearest registered window at or above a widget.
HWND NearestHandle(QWidget* w) {
    // Qt can report an inner widget that has no handle of its own; walking up finds the window it
    // belongs to.
    while (w) {
        if (HWND h = HandleOf(w)) return h;
        w = w->parentWidget();
    }
    return nullptr;
}

// Works on a copy of the handles with no lock held, so the callback may create or destroy windows.
// Those destroyed during the walk are skipped, and a zero result from the callback ends it.
bool EnumList(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM lParam) {
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!proc(h, lParam)) break;
    }
    return true;
}

}  // namespace

extern "C" {

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        list = WindowRegistry().topLevel;
    }
    return EnumList(list, proc, lParam);
}

// Lists descendants at every depth, not just direct children. A null parent means the top-level
// windows.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!parent) return EnumWindows(proc, lParam);
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        CollectDescendants(parent, list);
    }
    return EnumList(list, proc, lParam);
}

// A child answers with its parent, any other window with its owner; either may be null.
HWND GetParent(HWND h) {
    auto r = FindOrFail(h);
    if (!r) return nullptr;
    return r->child ? r->parent : r->owner;
}

// Siblings are the parent's children for a child window, and the top-level list otherwise, both in
// order of registration. For the middle one of A, B, C, next is C and previous is A; stepping past
// either end gives null.
HWND GetWindow(HWND h, UINT cmd) {
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto r = FindLocked(h);
    if (!r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (cmd == GW_OWNER) return r->child ? nullptr : r->owner;
    if (cmd == GW_CHILD) return r->children.empty() ? nullptr : r->children.front();
    const std::vector<HWND>* siblings = &WindowRegistry().topLevel;
    // Keeps the parent's record alive while siblings points into it.
    std::shared_ptr<WindowRecord> p;
    if (r->child) {
        p = FindLocked(r->parent);
        if (!p) return nullptr;
        siblings = &p->children;
    }
    if (siblings->empty()) return nullptr;
    auto it = std::find(siblings->begin(), siblings->end(), h);
    switch (cmd) {
        case GW_HWNDFIRST: return siblings->front();
        case GW_HWNDLAST: return siblings->back();
        case GW_HWNDNEXT: return (it == siblings->end() || it + 1 == siblings->end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV: return (it == siblings->end() || it == siblings->begin()) ? nullptr : *(it - 1);
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

// Null stands for the screen here: MapWindowPoints takes it as screen coordinates and
// EnumChildWindows as the list of top-level windows.
HWND GetDesktopWindow() { return nullptr; }

int GetClassNameW(HWND h, LPWSTR name, int maxCount) {
    auto r = FindOrFail(h);
    if (!r || !name || maxCount <= 0) return 0;
    // One place is kept for the terminator. A six-letter name with maxCount 4 yields three letters
    // and returns 3.
    int n = std::min<int>(static_cast<int>(r->className.size()), maxCount - 1);
    std::wmemcpy(name, r->className.data(), n);
    name[n] = L'\0';
    return n;
}

BOOL IsWindow(HWND h) { return Find(h) != nullptr; }

namespace {
// A window's state flag: the widget's own on the main thread, else the copy the
// registry keeps for other threads.
BOOL QueryState(HWND h, bool (QWidget::*fromWidget)() const, bool WindowRecord::*kept) {
    // A window registered without a widget also falls back to the kept copy, and an unknown handle
    // counts as false.
    auto r = Find(h);
    if (!r) return FALSE;
    if (OnMainThread() && r->widget) return (r->widget->*fromWidget)();
    return (*r).*kept;
}
}  // namespace

BOOL IsWindowVisible(HWND h) { return QueryState(h, &QWidget::isVisible, &WindowRecord::visible); }
BOOL IsWindowEnabled(HWND h) { return QueryState(h, &QWidget::isEnabled, &WindowRecord::enabled); }

// Follows parent links upwards, so a grandchild counts but the window itself does not. The walk
// ends at the first non-child window, so ownership is not taken as parenthood.
BOOL IsChild(HWND parent, HWND h) {
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto r = FindLocked(h);
    while (r && r->child) {
        if (r->parent == parent) return TRUE;
        r = FindLocked(r->parent);
    }
    return FALSE;
}

BOOL IsIconic(HWND h) { return QueryState(h, &QWidget::isMinimized, &WindowRecord::minimized); }
BOOL IsZoomed(HWND h) { return QueryState(h, &QWidget::isMaximized, &WindowRecord::maximized); }

// Returns whether the window was visible before the call, not whether showing it worked, so the
// flag is read before anything changes.
BOOL ShowWindow(HWND h, int cmd) {
    auto r = FindOrFail(h);
    if (!r || !r->widget) return FALSE;
    BOOL was = IsWindowVisible(h);
    RunOnMain([&] {
        // Looked up anew because the window may have been destroyed while this call waited for the
        // main thread.
        QWidget* w = WidgetOf(h);
        if (!w) return;
        bool noActivate =
            cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE;
        // Set or cleared on every call, because the attribute stays on the widget and would
        // otherwise carry over from an earlier show.
        w->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        switch (cmd) {
            case SW_HIDE: w->hide(); break;
            case SW_SHOWMINIMIZED:
            // Minimizing, maximizing and restoring apply to top-level widgets; an embedded one is
            // simply shown.
            case SW_MINIMIZE: w->isWindow() ? w->showMinimized() : w->show(); break;
            case SW_SHOWMAXIMIZED: w->isWindow() ? w->showMaximized() : w->show(); break;
            case SW_RESTORE: w->isWindow() ? w->showNormal() : w->show(); break;
            default: w->show(); break;
        }
        // Other threads read the records, so these are brought up to date before the call returns.
        RefreshState(h);
        RefreshGeometry(h);
    });
    return was;
}

// Returns nonzero if the window was disabled before the call.
BOOL EnableWindow(HWND h, BOOL enable) {
    auto r = FindOrFail(h);
    if (!r || !r->widget) return FALSE;
    BOOL wasDisabled = !IsWindowEnabled(h);
    RunOnMain([&] {
        if (QWidget* w = WidgetOf(h)) w->setEnabled(enable != 0);
        RefreshState(h);
    });
    return wasDisabled;
}

// Goes through WM_SETTEXT so that subclass procedures can see or change the text; DefWindowProcW
// does the storing. Null counts as empty text.
BOOL SetWindowTextW(HWND h, LPCWSTR text) {
    if (!FindOrFail(h)) return FALSE;
    return SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) != 0;
}

// Reads the registry's copy without sending WM_GETTEXT. DefWindowProcW answers that message by
// calling this function, so sending it from here would recurse.
int GetWindowTextW(HWND h, LPWSTR text, int maxCount) {
    auto r = FindOrFail(h);
    if (!r || !text || maxCount <= 0) return 0;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    int n = std::min<int>(static_cast<int>(r->text.size()), maxCount - 1);
    std::wmemcpy(text, r->text.data(), n);
    text[n] = L'\0';
    return n;
}

int GetWindowTextLengthW(HWND h) {
    auto r = FindOrFail(h);
    if (!r) return 0;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    return static_cast<int>(r->text.size());
}

// The client area starts at 0,0, so right and bottom are its width and height. Off the main thread
// the size is the last one stored.
BOOL GetClientRect(HWND h, RECT* rc) {
    auto r = FindOrFail(h);
    if (!r || !rc) return FALSE;
    RefreshGeometry(h);
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    *rc = RECT{0, 0, r->clientSize.cx, r->clientSize.cy};
    return TRUE;
}

BOOL GetWindowRect(HWND h, RECT* rc) {
    auto r = FindOrFail(h);
    if (!r || !rc) return FALSE;
    RefreshGeometry(h);
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    *rc = r->windowRect;
    return TRUE;
}

// With the client origin at (100, 50), the screen point (130, 70) becomes (30, 20). ClientToScreen
// is the reverse.
BOOL ScreenToClient(HWND h, POINT* p) {
    auto r = FindOrFail(h);
    if (!r || !p) return FALSE;
    RefreshGeometry(h);
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    p->x -= r->clientOrigin.x;
    p->y -= r->clientOrigin.y;
    return TRUE;
}

BOOL ClientToScreen(HWND h, POINT* p) {
    auto r = FindOrFail(h);
    if (!r || !p) return FALSE;
    RefreshGeometry(h);
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    p->x += r->clientOrigin.x;
    p->y += r->clientOrigin.y;
    return TRUE;
}

// Converts by way of the screen: with from at (100, 50) and to at (40, 20), each point shifts by
// (60, 30). A null window has origin 0,0, so its coordinates are screen coordinates.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT o1{0, 0}, o2{0, 0};
    if (from && !ClientToScreen(from, &o1)) return 0;
    if (to && !ClientToScreen(to, &o2)) return 0;
    LONG dx = o1.x - o2.x, dy = o1.y - o2.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of zero also returns 0, so clearing the last error lets the caller tell it from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    // The shift is packed with x in the low word and y in the high word: (60, 30) gives 0x1E003C.
    // Going through uint16_t stops a negative x from spreading its sign bits into y.
    return static_cast<int>(static_cast<uint16_t>(dx) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16));
}

// Applies the parts in a fixed order: move, size, stacking, show or hide, then activation.
// Activation comes last because it depends on whether the window ended up visible.
BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    auto r = FindOrFail(h);
    if (!r || !r->widget) return FALSE;
    RunOnMain([&] {
        QWidget* w = WidgetOf(h);
        if (!w) return;
        if (!(flags & SWP_NOMOVE)) w->move(x, y);
        // Negative sizes are treated as zero.
        if (!(flags & SWP_NOSIZE)) w->resize(std::max(cx, 0), std::max(cy, 0));
        if (!(flags & SWP_NOZORDER)) {
            if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
                bool on = after == HWND_TOPMOST;
                {
                    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
                    r->topmost = on;
                }
                // Changed only when it differs, since setting the flag hides the window, which
                // would have to be shown again for nothing.
                if (w->isWindow() && bool(w->windowFlags() & Qt::WindowStaysOnTopHint) != on) {
                    bool vis = w->isVisible();
                    w->setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window
                    if (vis) {
                        // This show only undoes the hiding; whether to activate is decided by the
                        // caller's flags further down.
                        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
                        w->show();
                    }
                }
            } else if (after == HWND_BOTTOM) {
                w->lower();
            } else {
                w->raise();
            }
        }
        if (flags & SWP_SHOWWINDOW) {
            w->setAttribute(Qt::WA_ShowWithoutActivating, (flags & SWP_NOACTIVATE) != 0);
            w->show();
        }
        if (flags & SWP_HIDEWINDOW) w->hide();
        if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_HIDEWINDOW) && w->isWindow() && w->isVisible())
            w->activateWindow();
        RefreshState(h);
        RefreshGeometry(h);
    });
    return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Also activates a visible top-level window, since SWP_NOACTIVATE is not passed.
BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL SetForegroundWindow(HWND h) {
    auto r = FindOrFail(h);
    if (!r || !r->widget) return FALSE;
    RunOnMain([&] {
        if (QWidget* w = WidgetOf(h)) {
            w->raise();
            w->activateWindow();
        }
    });
    return TRUE;
}

// No style bits are stored: both values are put together from the current state, so they reflect
// later changes such as disabling. Other indexes set an error and return 0.
LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    auto r = FindOrFail(h);
    if (!r) return 0;
    // Asked before locking, because both functions take the mutex themselves.
    BOOL vis = IsWindowVisible(h), en = IsWindowEnabled(h);
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    if (index == GWL_STYLE) {
        DWORD s = r->child ? WS_CHILD : WS_POPUP;
        if (vis) s |= WS_VISIBLE;
        if (!en) s |= WS_DISABLED;
        if (r->scrollShown[SB_HORZ]) s |= WS_HSCROLL;
        if (r->scrollShown[SB_VERT]) s |= WS_VSCROLL;
        return static_cast<LONG_PTR>(s);
    }
    if (index == GWL_EXSTYLE) return r->topmost ? static_cast<LONG_PTR>(WS_EX_TOPMOST) : 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// Sends WM_DESTROY while all the windows are still registered, so handlers can still query them,
// then removes the records and finally lets go of the widget.
BOOL DestroyWindow(HWND h) {
    if (!FindOrFail(h)) return FALSE;
    RunOnMain([&] {
        std::vector<HWND> all{h};
        {
            std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
            CollectDescendants(h, all);
        }
        // Parent first, then its children, as the messages arrive on Windows.
        for (HWND x : all)
            if (IsWindow(x)) Dispatch(x, WM_DESTROY, 0, 0);
        // Fetched after the handlers ran, as one may have destroyed the window, and before
        // unregistering, after which the lookup would give null.
        QWidget* w = WidgetOf(h);
        // Children go before their parents.
        for (auto it = all.rbegin(); it != all.rend(); ++it) Unregister(*it, true);
        if (w) {
            w->hide();
            // Deletion waits for the event loop, because this call may come from inside one of the
            // widget's own event handlers. Qt deletes its child widgets along with it.
            w->deleteLater();
        }
    });
    return TRUE;
}

// Returns the window that had the focus before, even when h is unknown and nothing changes.
HWND SetFocus(HWND h) {
    HWND old = GetFocus();
    auto r = Find(h);
    if (!r || !r->widget) return old;
    RunOnMain([&] {
        if (QWidget* w = WidgetOf(h)) w->setFocus(Qt::OtherFocusReason);
    });
    return old;
}

// Answers with the registered window around the focused widget, or null if there is none.
HWND GetFocus() {
    HWND out = nullptr;
    RunOnMain([&] { out = NearestHandle(QApplication::focusWidget()); });
    return out;
}

HWND GetActiveWindow() {
    HWND out = nullptr;
    RunOnMain([&] { out = NearestHandle(QApplication::activeWindow()); });
    return out;
}

HWND WindowFromPoint(POINT p) {
    HWND out = nullptr;
    RunOnMain([&] { out = NearestHandle(QApplication::widgetAt(QPoint(p.x, p.y))); });
    return out;
}

// Needs a full QApplication, since a plain QCoreApplication cannot have widgets. A child must name
// a registered parent, while for other windows the parent argument is optional.
HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, void*, HINSTANCE, void*) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !className) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    bool child = (style & WS_CHILD) != 0;
    if (child && !FindOrFail(parent)) return nullptr;
    HWND out = nullptr;
    RunOnMain([&] {
        auto* w = new HostWindow(className, WidgetOf(parent), !child);
        w->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
        out = w->Handle();
        // The text goes in as a message once the handle exists, and before the window is first
        // shown.
        if (windowName) SetWindowTextW(out, windowName);
        // Shown only after geometry and text are set, so it does not first appear with defaults.
        if (style & WS_VISIBLE) w->show();
        RefreshState(out);
        RefreshGeometry(out);
    });
    return out;
}

// Waits for the result from whichever thread it is called. On the main thread the message is
// handled at once, ahead of posted ones.
LRESULT SendMessageW(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (!FindOrFail(h)) return 0;
    LRESULT out = 0;
    RunOnMain([&] { out = Dispatch(h, msg, w, l); });
    return out;
}

// Returns before the message is handled, even on the main thread. Anything w or l points to must
// therefore stay valid until then. A window destroyed in the meantime just drops the message.
BOOL PostMessageW(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* app = QCoreApplication::instance();
    if (!app || !FindOrFail(h)) return FALSE;
    QMetaObject::invokeMethod(
        app,
        [h, msg, w, l] {
            if (IsWindow(h)) Dispatch(h, msg, w, l);
        },
        Qt::QueuedConnection);
    return TRUE;
}

// A subclass is identified by its procedure and id together, so one procedure can be installed
// several times under different ids.
BOOL SetWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref) {
    if (!proc) return FALSE;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto r = FindLocked(h);
    if (!r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    for (auto& sc : r->subclasses)
        if (sc->proc == proc && sc->id == id) {
            sc->ref = ref;  // a second install only updates the reference data
            return TRUE;
        }
    r->subclasses.push_back(std::make_shared<Subclass>(Subclass{proc, id, ref}));
    return TRUE;
}

BOOL GetWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* ref) {
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto r = FindLocked(h);
    if (!r) return FALSE;
    for (auto& sc : r->subclasses)
        if (sc->proc == proc && sc->id == id) {
            if (ref) *ref = sc->ref;
            return TRUE;
        }
    return FALSE;
}

// Both steps are needed: erasing keeps it out of later messages, while the flag stops frames that
// already copied it into their chain.
BOOL RemoveWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    auto r = FindLocked(h);
    if (!r) return FALSE;
    for (auto it = r->subclasses.begin(); it != r->subclasses.end(); ++it)
        if ((*it)->proc == proc && (*it)->id == id) {
            (*it)->removed = true;  // a message on its way through skips it
            r->subclasses.erase(it);
            return TRUE;
        }
    return FALSE;
}

// Goes on from where the innermost message for this window stands, with whatever message and
// parameters the procedure passes. Outside such a message it goes straight to the window's own
// procedure.
LRESULT DefSubclassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Frame* f = InnermostFrame(h);
    if (!f) return OwnProc(h, msg, w, l);
    return CallNext(*f, w, l, msg);
}

// Ends the chain in one of two ways. A message that came from a Qt event is handed back to Qt,
// once per frame; any other gets the Windows default behaviour from the switch below.
LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto r = Find(h);
    if (!r) return 0;
    QWidget* widget = r->widget;
    Frame* f = InnermostFrame(h);
    // The message must match the frame's, so a procedure that passes on a different one gets that
    // message's default handling instead of Qt's.
    if (f && f->origin && f->msg == msg && !f->delivered && widget) {
        // The message came from a Qt event: Qt's own handling is the end of the chain.
        f->delivered = true;
        if (msg == WM_CLOSE && r->host) {
            DestroyWindow(h);  // a host window goes with its close, as on Windows
            return 0;
        }
        // Accepted beforehand, so that afterwards an unaccepted event means the widget chose to
        // ignore it.
        f->origin->setAccepted(true);
        // Untouched parameters let the original event go through with all its details. If a
        // procedure changed them, say to move a click, a new input event is built from the new
        // values. Other messages cannot be rebuilt, so they keep the original event.
        if ((w == f->originW && l == f->originL) || !MessageIsInput(msg))
            DeliverUntranslated(widget, f->origin);
        else
            DeliverSynthesized(widget, msg, w, l);
        // A wheel that Qt left unhandled goes up to the parent window.
        if (msg == WM_MOUSEWHEEL && !f->origin->isAccepted() && r->child && r->parent)
            return SendMessageW(r->parent, msg, w, l);
        return 0;
    }
    switch (msg) {
        case WM_SETTEXT: {
            // Copied before locking, and the lock is released again before the host or widget is
            // told, since either may call back into the registry.
            std::wstring text = l ? reinterpret_cast<const wchar_t*>(l) : L"";
            {
                std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
                r->text = text;
            }
            // A host handles its own text and an adopted top-level widget shows it as its title;
            // for any other widget it is kept in the record only.
            if (r->host)
                r->host->TextChanged(text);
            else if (widget && widget->isWindow())
                widget->setWindowTitle(QString::fromStdWString(text));
            return TRUE;
        }
        case WM_GETTEXT: {
            if (!l || w == 0) return 0;
            return GetWindowTextW(h, reinterpret_cast<wchar_t*>(l), static_cast<int>(w));
        }
        case WM_GETTEXTLENGTH: return GetWindowTextLengthW(h);
        case WM_CLOSE:
            // An adopted top-level widget closes the Qt way: its own close handling decides.
            if (!r->host && widget && widget->isWindow()) {
                widget->close();
                return 0;
            }
            DestroyWindow(h);
            return 0;
        case WM_SYSCOMMAND:
            if (!widget || !widget->isWindow()) return 0;
            // Windows uses the low four bits of this parameter internally, so they are masked off:
            // 0xF032 still counts as SC_MAXIMIZE, which is 0xF030.
            switch (w & 0xFFF0) {
                case SC_MINIMIZE: widget->showMinimized(); break;
                case SC_MAXIMIZE: widget->showMaximized(); break;
                case SC_RESTORE: widget->showNormal(); break;
                case SC_CLOSE: SendMessageW(h, WM_CLOSE, 0, 0); break;
                default: break;
            }
            RefreshState(h);
            RefreshGeometry(h);
            return 0;
        // The device context arrives in w. The result tells the sender whether the background was
        // filled: 1 if so, 0 if there is no image or no host.
        case WM_ERASEBKGND: {
            QImage* img = DCImage(reinterpret_cast<HDC>(w));
            if (!img || !r->host) return 0;
            QPainter p(img);
            p.setClipRegion(DCClip(reinterpret_cast<HDC>(w)));
            p.fillRect(img->rect(), r->host->BackgroundColor());
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && r->host) {
                if (QImage* img = DCImage(dc)) {
                    // Scoped inside the if, so the painter has finished with the image before
                    // EndPaint runs.
                    QPainter p(img);
                    p.setClipRegion(DCClip(dc));
                    r->host->PaintWindow(
                        p, QRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                                 ps.rcPaint.bottom - ps.rcPaint.top));
                }
            }
            // Called even when nothing was drawn, to pair with BeginPaint.
            EndPaint(h, &ps);
            return 0;
        }
        case WM_SETREDRAW:
            if (widget) widget->setUpdatesEnabled(w != 0);
            return 0;
        case WM_MOUSEWHEEL:
            // Unhandled wheel messages go up to the parent.
            if (r->child && r->parent) return SendMessageW(r->parent, msg, w, l);
            return 0;
        default:
            // Input sent by code has no Qt event behind it, so one is made for the widget to react
            // to.
            if (widget && MessageIsInput(msg)) DeliverSynthesized(widget, msg, w, l);
            return 0;
    }
}

// Timers report through WM_TIMER only; a callback procedure is refused with an error. Setting an
// existing window and id again restarts that timer with the new interval.
UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (proc || !FindOrFail(h) || !QCoreApplication::instance()) {
        if (proc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RunOnMain([&] {
        // The lookup inserts a null entry the first time, which is the sign to create and connect
        // the timer. Later calls skip that, so one timeout sends one message.
        auto& timer = Timers()[{h, id}];
        if (!timer) {
            timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, [h, id] {
                if (IsWindow(h))
                    Dispatch(h, WM_TIMER, id, 0);
                else
                    KillTimer(h, id);  // the window went without killing it
            });
        }
        // An interval of 0 is raised to 1 ms, because a zero QTimer fires on every pass of the
        // event loop.
        timer->start(static_cast<int>(std::max<UINT>(elapse, 1)));
    });
    return id;
}

// Returns FALSE if no such timer exists.
BOOL KillTimer(HWND h, UINT_PTR id) {
    BOOL found = FALSE;
    RunOnMain([&] {
        auto it = Timers().find({h, id});
        if (it == Timers().end()) return;
        it->second->stop();
        // Not deleted at once, because this may run inside the timer's own timeout, either from a
        // WM_TIMER handler or from the cleanup in SetTimer.
        it->second->deleteLater();
        Timers().erase(it);
        found = TRUE;
    });
    return found;
}

}  // extern "C"
