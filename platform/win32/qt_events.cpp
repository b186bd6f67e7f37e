// Qt events to window messages and back, host windows with their drawing
// surfaces, painting, scroll information and mouse tracking.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <set>

#include "platform/win32/window_registry.h"

namespace hostwin {

namespace {

// Carries input and state changes both ways between Qt widgets and window messages, and implements
// the painting, scroll and mouse-tracking calls. An EventTranslator filters a widget's events and
// hands them to Dispatch as messages; DeliverUntranslated and DeliverSynthesized send events to Qt
// past that filter. Painting runs from InvalidateRect through a Qt paint event to WM_PAINT and
// BeginPaint, and ends with paintEvent copying the surface to the screen. Window records are
// shared between threads under the registry's mutex, which is released before messages are sent,
// since handlers may take it again.
std::atomic<unsigned> g_mouseButtons{0};  // MK_ flags of the last input event
std::atomic<unsigned> g_modifiers{0};     // Qt::KeyboardModifiers of the last input event
std::atomic<int64_t> g_cursor{0};         // screen position of the last mouse event, x in the high half

UINT KeyFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    UINT k = 0;
    if (b & Qt::LeftButton) k |= MK_LBUTTON;
    if (b & Qt::RightButton) k |= MK_RBUTTON;
    if (b & Qt::MiddleButton) k |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) k |= MK_SHIFT;
    if (m & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

// Reverses KeyFlags for the buttons; the shift and control bits in the same word are left to
// ModifiersOf.
Qt::MouseButtons ButtonsOf(UINT k) {
    Qt::MouseButtons b;
    if (k & MK_LBUTTON) b |= Qt::LeftButton;
    if (k & MK_RBUTTON) b |= Qt::RightButton;
    if (k & MK_MBUTTON) b |= Qt::MiddleButton;
    return b;
}

// Only shift and control have MK_ flags, so Alt or the keypad modifier cannot come back from a
// mouse message.
Qt::KeyboardModifiers ModifiersOf(UINT k) {
    Qt::KeyboardModifiers m;
    if (k & MK_SHIFT) m |= Qt::ShiftModifier;
    if (k & MK_CONTROL) m |= Qt::ControlModifier;
    return m;
}

// Reverses VirtualKeyOf for synthesized key events. Keypad keys share the Qt key of their
// main-block twins: VK_NUMPAD0 + 5 and '5' both give Key_5, and the caller tells them apart with
// KeypadModifier.
int QtKeyOf(int vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + (vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
        case VK_LEFT: return Qt::Key_Left;
        case VK_RIGHT: return Qt::Key_Right;
        case VK_UP: return Qt::Key_Up;
        case VK_DOWN: return Qt::Key_Down;
        case VK_ADD:
        case VK_OEM_PLUS: return Qt::Key_Plus;
        case VK_SUBTRACT:
        case VK_OEM_MINUS: return Qt::Key_Minus;
        case VK_MULTIPLY: return Qt::Key_Asterisk;
        case VK_DIVIDE: return Qt::Key_Slash;
        case VK_SHIFT: return Qt::Key_Shift;
        case VK_CONTROL: return Qt::Key_Control;
        case VK_MENU: return Qt::Key_Alt;
        case VK_ESCAPE: return Qt::Key_Escape;
        case VK_RETURN: return Qt::Key_Return;
        case VK_SPACE: return Qt::Key_Space;
        case VK_TAB: return Qt::Key_Tab;
        case VK_BACK: return Qt::Key_Backspace;
        case VK_DELETE: return Qt::Key_Delete;
        case VK_INSERT: return Qt::Key_Insert;
        case VK_HOME: return Qt::Key_Home;
        case VK_END: return Qt::Key_End;
        case VK_PRIOR: return Qt::Key_PageUp;
        case VK_NEXT: return Qt::Key_PageDown;
        default: return Qt::Key_unknown;
    }
}

// The virtual keys from the keypad digits through the keypad operators are contiguous, with
// VK_DIVIDE the last, so one range covers them.
bool IsKeypadVk(int vk) { return (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE); }

// WM_ACTIVATEAPP for every top-level window when the application's state changes.
class AppFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == QCoreApplication::instance() && e->type() == QEvent::ApplicationStateChange) {
            bool active =
                static_cast<QApplicationStateChangeEvent*>(e)->applicationState() == Qt::ApplicationActive;
            // Qt reports several inactive states; only a flip between active and not active
            // counts, so windows never get the same WM_ACTIVATEAPP twice in a row.
            if (active != active_) {
                active_ = active;
                std::vector<HWND> tops;
                {
                    // The list is copied because the handlers may create or destroy windows, which
                    // would change it during the loop, and may take this mutex themselves.
                    // IsWindow then skips a window that an earlier handler destroyed.
                    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
                    tops = WindowRegistry().topLevel;
                }
                for (HWND h : tops)
                    if (IsWindow(h)) Dispatch(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
            }
        }
        return false;
    }

private:
    bool active_ = true;
};

// What an HDC from BeginPaint or GetDC points to. Its fields are set before it enters g_dcs and do
// not change afterwards; ReleaseDC deletes it. The clip is in client coordinates.
struct DeviceContext {
    HWND hwnd;
    QRegion clip;
};
std::mutex g_dcMutex;
std::set<DeviceContext*> g_dcs;
DeviceContext g_desktopDC{nullptr, {}};

// The pointer is looked up in the live set before anyone reads through it, so an unknown handle
// gives null. The desktop context is not in the set, so it counts as unknown here and has no image
// to draw into.
DeviceContext* ValidDC(HDC dc) {
    std::lock_guard<std::mutex> lock(g_dcMutex);
    auto* d = static_cast<DeviceContext*>(dc);
    return g_dcs.count(d) ? d : nullptr;
}

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// QRect::right() is the last column inside the rectangle while RECT's right lies one past it, so
// the edges are built from the width and height: x 10 with width 5 gives right 15, not 14.
RECT ToRECT(const QRect& q) { return RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }

// Asks Qt for a paint event without touching the window's invalid region. From another thread the
// request is queued, and the widget is looked up only when it runs, since the window may be gone
// by then.
void ScheduleUpdate(HWND h, const QRect& rect) {
    if (OnMainThread()) {
        if (QWidget* w = WidgetOf(h)) w->update(rect);
        return;
    }
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [h, rect] {
                if (QWidget* w = WidgetOf(h)) w->update(rect);
            },
            Qt::QueuedConnection);
}

// Runs at once on the main thread and queued from others. Callers must have released the registry
// mutex, because a ScrollBarsChanged override that calls GetScrollInfo takes it.
void NotifyScrollBars(HWND h) {
    auto run = [h] {
        if (HostWindow* w = HostWindowOf(h)) w->ScrollBarsChanged();
    };
    if (OnMainThread())
        run();
    else if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
}

}  // namespace

// Translates the events of one registered widget into messages for its window.
class EventTranslator : public QObject {
public:
    // The widget is the QObject parent, so the translator and its timer are deleted with it.
    EventTranslator(QWidget* w, HWND h) : QObject(w), widget_(w), hwnd_(h) {
        hover_.setSingleShot(true);
        QObject::connect(&hover_, &QTimer::timeout, this, [this] { HoverElapsed(); });
        w->installEventFilter(this);
    }

    // Sends an event to the widget past this translator, so that Qt's own handling sees it.
    // Without the bypass entry the filter would turn the event into a message again, and a handler
    // passing it on would recurse without end.
    void Deliver(QEvent* e) {
        bypass_.push_back(e);
        QCoreApplication::sendEvent(widget_, e);
        bypass_.pop_back();
    }

    void StartHover(DWORD ms) { hover_.start(static_cast<int>(ms)); }

    // Returns false for events without a message, which then take Qt's normal path. For the others
    // the record is refreshed first, so handlers see the new state, and the message goes out
    // through Dispatch with the event attached. True then keeps Qt from delivering the event a
    // second time.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o != widget_ || std::find(bypass_.begin(), bypass_.end(), e) != bypass_.end()) return false;
        auto rec = Find(hwnd_);
        if (!rec) return false;
        UINT msg = 0;
        WPARAM wp = 0;
        LPARAM lp = 0;
        switch (e->type()) {
            case QEvent::Resize: {
                // The surface gets its new size before the geometry is refreshed and the window
                // invalidated. InvalidateRect clips to the recorded client size, so it has to come
                // last.
                if (rec->host) rec->host->ResizeSurface();
                RefreshGeometry(hwnd_);
                RefreshState(hwnd_);
                if (rec->host) InvalidateRect(hwnd_, nullptr, TRUE);
                int kind = widget_->isMinimized()   ? SIZE_MINIMIZED
                           : widget_->isMaximized() ? SIZE_MAXIMIZED
                                                    : SIZE_RESTORED;
                msg = WM_SIZE;
                wp = static_cast<WPARAM>(kind);
                lp = MAKELPARAM(widget_->width(), widget_->height());
                break;
            }
            case QEvent::Move: {
                RefreshGeometry(hwnd_);
                // As in Win32, a top-level window reports the screen position of its client area
                // and a child its position within the parent.
                QPoint p = widget_->isWindow() ? widget_->mapToGlobal(QPoint(0, 0)) : widget_->pos();
                msg = WM_MOVE;
                lp = MAKELPARAM(p.x(), p.y());
                break;
            }
            case QEvent::Show:
            case QEvent::Hide:
                RefreshState(hwnd_);
                RefreshGeometry(hwnd_);
                if (e->type() == QEvent::Show && rec->host) InvalidateRect(hwnd_, nullptr, TRUE);
                msg = WM_SHOWWINDOW;
                wp = e->type() == QEvent::Show ? TRUE : FALSE;
                break;
            case QEvent::Close: msg = WM_CLOSE; break;
            case QEvent::EnabledChange:
                RefreshState(hwnd_);
                msg = WM_ENABLE;
                wp = widget_->isEnabled() ? TRUE : FALSE;
                break;
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                // Qt passes activation on to child widgets too, while WM_ACTIVATE is for top-level
                // windows.
                if (!widget_->isWindow()) return false;
                msg = WM_ACTIVATE;
                wp = e->type() == QEvent::WindowActivate ? WA_ACTIVE : WA_INACTIVE;
                break;
            case QEvent::WindowStateChange: {
                RefreshState(hwnd_);
                auto* sc = static_cast<QWindowStateChangeEvent*>(e);
                Qt::WindowStates now = widget_->windowState(), before = sc->oldState();
                msg = WM_SYSCOMMAND;
                // The order matters because a minimized window can keep its maximized flag.
                // Maximized to minimized gives SC_MINIMIZE; going back, the maximized flag was
                // already set before, so it gives SC_RESTORE rather than SC_MAXIMIZE. A change
                // that touches neither flag is left to Qt.
                if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
                    wp = SC_MINIMIZE;
                else if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized))
                    wp = SC_MAXIMIZE;
                else if (before & (Qt::WindowMinimized | Qt::WindowMaximized))
                    wp = SC_RESTORE;
                else
                    return false;
                break;
            }
            case QEvent::FocusIn: msg = WM_SETFOCUS; break;
            case QEvent::FocusOut: msg = WM_KILLFOCUS; break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove: {
                auto* me = static_cast<QMouseEvent*>(e);
                NoteInput(me->buttons(), me->modifiers());
                NoteCursor(me->globalPosition().toPoint());
                // The second press of a double click counts as down, so it arrives as an ordinary
                // button-down message.
                bool down = e->type() != QEvent::MouseButtonRelease;
                switch (e->type() == QEvent::MouseMove ? Qt::NoButton : me->button()) {
                    case Qt::NoButton: msg = WM_MOUSEMOVE; break;
                    case Qt::LeftButton: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
                    case Qt::RightButton: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
                    case Qt::MiddleButton: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
                    default: return false;
                }
                QPoint p = me->position().toPoint();
                lastPos_ = p;
                wp = KeyFlags(me->buttons(), me->modifiers());
                lp = MAKELPARAM(p.x(), p.y());
                if (msg == WM_MOUSEMOVE) {
                    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
                    // Each move restarts the timer, so it runs out only after the mouse has rested
                    // for the whole hover time.
                    if (rec->track & TME_HOVER) hover_.start(static_cast<int>(rec->hoverTime));
                }
                break;
            }
            case QEvent::Wheel: {
                auto* we = static_cast<QWheelEvent*>(e);
                NoteInput(we->buttons(), we->modifiers());
                NoteCursor(we->globalPosition().toPoint());
                // A purely horizontal turn is reported through the same message: an angle of
                // (-120, 0) gives a delta of -120, while any vertical part takes precedence.
                int delta = we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
                QPoint g = we->globalPosition().toPoint();
                msg = WM_MOUSEWHEEL;
                wp = MAKEWPARAM(static_cast<int>(KeyFlags(we->buttons(), we->modifiers())), delta);
                // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates.
                lp = MAKELPARAM(g.x(), g.y());
                break;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* ke = static_cast<QKeyEvent*>(e);
                // A key event says nothing about the mouse, so the stored buttons are written back
                // unchanged and only the modifiers are new.
                NoteInput(Qt::MouseButtons(ButtonsOf(g_mouseButtons.load())), ke->modifiers());
                int vk = VirtualKeyOf(ke->key(), ke->modifiers());
                if (!vk) return false;
                msg = e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
                wp = static_cast<WPARAM>(vk);
                // Bit 0 is a repeat count of one, bit 30 says the key was down before, and bit 31
                // marks a release. A first press gives 1, an auto-repeat 0x40000001 and a release
                // 0xC0000001.
                lp = 1 | (ke->isAutoRepeat() ? (1 << 30) : 0) | (msg == WM_KEYUP ? (3u << 30) : 0);
                break;
            }
            case QEvent::Leave: {
                {
                    // The lock ends with this block, because a WM_MOUSELEAVE handler may call
                    // TrackMouseEvent, which takes it. Without a request for leave, the event goes
                    // on to Qt untranslated.
                    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
                    if (!(rec->track & TME_LEAVE)) return false;
                    rec->track = 0;  // leave ends all tracking
                }
                hover_.stop();
                msg = WM_MOUSELEAVE;
                break;
            }
            default: return false;
        }
        bool delivered = false;
        QPointer<QWidget> guard(widget_);
        Dispatch(hwnd_, msg, wp, lp, e, &delivered);
        // When the event did reach Qt's handling, its accepted state is left as the widget set it,
        // so a closeEvent that refuses still keeps the window open.
        if (e->type() == QEvent::Close) {
            // Swallowed, or the window is gone already: Qt must not close it again.
            if (!delivered || !IsWindow(hwnd_)) e->ignore();
            return true;
        }
        // Qt offers unaccepted mouse, wheel and key events to the parent widget, where a second
        // translator would send the same input to the parent window.
        if (e->type() != QEvent::Leave && e->type() != QEvent::Show && e->type() != QEvent::Hide) e->accept();
        return true;
    }

private:
    // TrackMouseEvent's cancel clears the flag but lets the timer run, so the flag is checked
    // again here. The mutex is released before Dispatch because the handler may ask for the next
    // hover.
    void HoverElapsed() {
        auto rec = Find(hwnd_);
        if (!rec) return;
        {
            std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
            if (!(rec->track & TME_HOVER)) return;
            rec->track &= ~TME_HOVER;  // hover fires once a request
        }
        Dispatch(hwnd_, WM_MOUSEHOVER, KeyFlags(ButtonsOf(g_mouseButtons.load()), {}),
                 MAKELPARAM(lastPos_.x(), lastPos_.y()));
    }

    QWidget* widget_;
    HWND hwnd_;
    // Events now being sent by Deliver, innermost last. Deliveries can nest, so a single pointer
    // would lose the outer one.
    std::vector<QEvent*> bypass_;
    QTimer hover_;
    // Client position of the last mouse button or move event, reported with WM_MOUSEHOVER.
    QPoint lastPos_;
};

void NoteInput(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    g_mouseButtons = KeyFlags(buttons, {});
    g_modifiers = static_cast<unsigned>(mods.toInt());
}

// Both coordinates share one atomic so that a reader never pairs an old x with a new y. The cast
// to uint32_t stops a negative y from spreading its sign into the high half: with (100, -5) x
// would otherwise read back as -1. LastCursor restores y's sign through int32_t.
void NoteCursor(QPoint p) { g_cursor = (static_cast<int64_t>(p.x()) << 32) | static_cast<uint32_t>(p.y()); }

QPoint LastCursor() {
    int64_t v = g_cursor.load();
    return QPoint(static_cast<int>(v >> 32), static_cast<int>(static_cast<int32_t>(v & 0xFFFFFFFF)));
}

unsigned LastMouseButtons() { return g_mouseButtons.load(); }
unsigned LastModifiers() { return g_modifiers.load(); }

// Zero means no virtual key, and the translator then leaves the event to Qt. The keypad modifier
// picks between twins: Key_5 gives '5' without it and VK_NUMPAD0 + 5 with it. A slash has a code
// only on the keypad.
int VirtualKeyOf(int key, Qt::KeyboardModifiers mods) {
    bool keypad = mods & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
        case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Slash: return keypad ? VK_DIVIDE : 0;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_Tab: return VK_TAB;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Delete: return VK_DELETE;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_End: return VK_END;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        default: return 0;
    }
}

// The way back from a message to Qt's own handling. A widget without a translator has no filter to
// pass, so it gets the event directly.
void DeliverUntranslated(QWidget* w, QEvent* e) {
    auto rec = Find(HandleOf(w));
    if (rec && rec->translator)
        rec->translator->Deliver(e);
    else
        QCoreApplication::sendEvent(w, e);
}

// Builds a Qt event from an input message that has none behind it and delivers it past the
// translator, so it does not come back as the same message. Messages other than wheel, key and the
// listed mouse ones are dropped.
void DeliverSynthesized(QWidget* w, UINT msg, WPARAM wp, LPARAM lp) {
    UINT k = static_cast<UINT>(wp & 0xFFFF);
    if (msg == WM_MOUSEWHEEL) {
        // The position is in screen coordinates and has to be mapped into the widget; mouse
        // messages further down go the other way, from client to screen.
        QPoint g(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        QWheelEvent ev(QPointF(w->mapFromGlobal(g)), QPointF(g), QPoint(),
                       QPoint(0, GET_WHEEL_DELTA_WPARAM(wp)), ButtonsOf(k), ModifiersOf(k), Qt::NoScrollPhase,
                       false);
        DeliverUntranslated(w, &ev);
        return;
    }
    if (msg == WM_KEYDOWN || msg == WM_KEYUP) {
        int vk = static_cast<int>(wp);
        // Key messages carry no modifier state, so that of the last input event is used.
        Qt::KeyboardModifiers mods = Qt::KeyboardModifiers::fromInt(static_cast<int>(g_modifiers.load()));
        if (IsKeypadVk(vk)) mods |= Qt::KeypadModifier;
        QKeyEvent ev(msg == WM_KEYDOWN ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(vk), mods);
        DeliverUntranslated(w, &ev);
        return;
    }
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (msg) {
        case WM_LBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            break;
        case WM_RBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            break;
        case WM_RBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            break;
        case WM_RBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::RightButton;
            break;
        case WM_MBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::MiddleButton;
            break;
        case WM_MBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::MiddleButton;
            break;
        case WM_MBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::MiddleButton;
            break;
        case WM_MOUSEMOVE: break;
        default: return;
    }
    QPointF local(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    QMouseEvent ev(type, local, QPointF(w->mapToGlobal(local.toPoint())), button, ButtonsOf(k),
                   ModifiersOf(k));
    DeliverUntranslated(w, &ev);
}

// Called for every window attached. Until an application object exists it does nothing and a later
// call tries again; after the first success it returns early. The filter moves to the
// application's thread before it gets its parent, because Qt requires parent and child to live in
// the same thread.
void InstallAppFilter() {
    static AppFilter* filter = nullptr;
    auto* app = QCoreApplication::instance();
    if (filter || !app) return;
    filter = new AppFilter;
    filter->moveToThread(app->thread());
    filter->setParent(app);
    app->installEventFilter(filter);
}

namespace {

// Starts at w itself and climbs past widgets that are not registered, so layout containers between
// two windows do not break the parent or owner relation.
HWND NearestRegistered(QWidget* w) {
    while (w) {
        if (HWND h = HandleOf(w)) return h;
        w = w->parentWidget();
    }
    return nullptr;
}

// The handle must be registered already, or the record would not learn of its translator and
// DeliverUntranslated would send events through the filter again.
void AttachTranslator(QWidget* w, HWND h) {
    auto* b = new EventTranslator(w, h);
    if (auto rec = Find(h)) {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        rec->translator = b;
    }
    InstallAppFilter();
    RefreshState(h);
    RefreshGeometry(h);
}

}  // namespace

HostWindow::HostWindow(const std::wstring& className, QWidget* parent, bool topLevel, Qt::WindowFlags flags)
    : QWidget(parent, topLevel ? (flags | Qt::Window) : flags), className_(className) {
    // Without tracking, Qt reports moves only while a button is held, but WM_MOUSEMOVE and hover
    // need them all.
    setMouseTracking(true);
    // paintEvent covers the requested region from the surface, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    HWND up = NearestRegistered(parent);
    // The nearest registered ancestor becomes the parent of a child window or the owner of a
    // top-level one, never both.
    hwnd_ = Register(this, this, className, topLevel ? nullptr : up, topLevel ? up : nullptr, !topLevel);
    ResizeSurface();
    AttachTranslator(this, hwnd_);
}

HostWindow::~HostWindow() { Unregister(hwnd_, false); }

LRESULT HostWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

void HostWindow::PaintWindow(QPainter& p, const QRect& rcPaint) { p.fillRect(rcPaint, BackgroundColor()); }

void HostWindow::TextChanged(const std::wstring& text) {
    if (isWindow()) setWindowTitle(QString::fromStdWString(text));
}

QColor HostWindow::BackgroundColor() const { return palette().color(QPalette::Window); }

// Keeps the old picture at the top left and fills the rest with the background, so growing shows
// no garbage and shrinking crops. At least 1 by 1 pixel keeps the image non-null, since a QPainter
// cannot open a null one.
void HostWindow::ResizeSurface() {
    QSize s = size().expandedTo(QSize(1, 1));
    if (surface_.size() == s) return;
    QImage img(s, QImage::Format_RGB32);
    img.fill(BackgroundColor());
    if (!surface_.isNull()) {
        QPainter p(&img);
        p.drawImage(0, 0, surface_);
    }
    surface_ = img;
}

// Sends WM_PAINT only when the window has an invalid region, then copies the surface to the
// screen. If Qt merely wants an uncovered part again, the stored picture is shown without a
// message. inPaint_ keeps a repaint from within the handler from sending a nested WM_PAINT.
void HostWindow::paintEvent(QPaintEvent* e) {
    auto rec = Find(hwnd_);
    QRegion pending;
    unsigned paints = 0;
    if (rec) {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        pending = rec->update;
        paints = rec->paints;
    }
    if (!inPaint_ && !pending.isEmpty()) {
        inPaint_ = true;
        Dispatch(hwnd_, WM_PAINT, 0, 0);
        inPaint_ = false;
        // A paint message that never called BeginPaint still validates what was
        // pending; what other threads invalidated meanwhile stays for the next paint.
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        // BeginPaint raises the counter and takes the region itself. If it went from 3 to 4,
        // nothing is removed here, so areas invalidated after BeginPaint stay pending. If it is
        // still 3, only the region seen before the message is removed.
        if (rec->paints == paints) {
            rec->update -= pending;
            if (rec->update.isEmpty()) rec->erase = false;
        }
    }
    QPainter p(this);
    for (const QRect& r : e->region()) p.drawImage(r.topLeft(), surface_, r);
}

// A widget that is already registered keeps its handle, and the class name and owner passed here
// are ignored. A child gets its nearest registered ancestor as parent; a top-level widget gets the
// given owner, or else that ancestor.
HWND Adopt(QWidget* w, const std::wstring& className, HWND owner) {
    if (!w) return nullptr;
    if (HWND h = HandleOf(w)) return h;
    bool child = !w->isWindow();
    HWND h = Register(w, nullptr, className, child ? NearestRegistered(w->parentWidget()) : nullptr,
                      child ? nullptr : (owner ? owner : NearestRegistered(w->parentWidget())), child);
    QObject::connect(w, &QObject::destroyed, [h] {
        if (auto rec = Find(h)) {
            std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
            rec->widget = nullptr;  // half destroyed: the messages must not reach it
        }
        Unregister(h, false);
    });
    AttachTranslator(w, h);
    return h;
}

// Gives the window's own image, not a copy, so drawing into it changes what the next paint event
// shows. An adopted widget that is not a HostWindow has no surface and gives null.
QImage* DCImage(HDC dc) {
    DeviceContext* d = ValidDC(dc);
    if (!d) return nullptr;
    HostWindow* w = HostWindowOf(d->hwnd);
    return w ? &w->Surface() : nullptr;
}

QRegion DCClip(HDC dc) {
    DeviceContext* d = ValidDC(dc);
    return d ? d->clip : QRegion();
}

QImage WindowSurface(HWND h) {
    HostWindow* w = HostWindowOf(h);
    return w ? w->Surface().copy() : QImage();
}

QRegion UpdateRegion(HWND h) {
    auto r = Find(h);
    if (!r) return {};
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    return r->update;
}

// The surface has no lock, so only the main thread may draw into it.
BOOL BlitToWindow(HWND h, const QPoint& offset, const QImage& image) {
    HostWindow* w = HostWindowOf(h);
    if (!w || !OnMainThread()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        QPainter p(&w->Surface());
        // Source mode replaces the pixels instead of blending, so transparent parts of the image
        // do not let the old content through.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(offset, image);
    }
    w->update(QRect(offset, image.size()));
    return TRUE;
}

}  // namespace hostwin

using namespace hostwin;

extern "C" {

// Records the area in the window's invalid region and asks Qt for a paint event; it takes both, as
// paintEvent sends WM_PAINT only for a recorded region. The area is cut to the client: in a 100 by
// 50 window, a RECT of 90, 40, 120, 60 leaves 10 by 10 pixels at (90, 40).
BOOL InvalidateRect(HWND h, const RECT* rc, BOOL erase) {
    auto r = Find(h);
    if (!r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    QRect q;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        QRect client(0, 0, r->clientSize.cx, r->clientSize.cy);
        q = rc ? ToQRect(*rc).intersected(client) : client;
        if (q.isEmpty()) return TRUE;
        r->update += q;
        // A request to erase stays in force until painting or full validation, even when later
        // calls do not ask for it.
        r->erase = r->erase || erase;
    }
    ScheduleUpdate(h, q);
    return TRUE;
}

// A paint event Qt has already scheduled still comes, but with nothing left invalid it just copies
// the surface.
BOOL ValidateRect(HWND h, const RECT* rc) {
    auto r = Find(h);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    if (rc)
        r->update -= ToQRect(*rc);
    else
        r->update = QRegion();
    if (r->update.isEmpty()) r->erase = false;
    return TRUE;
}

// Only looks: the region stays invalid until BeginPaint or ValidateRect. With nothing pending it
// returns FALSE and an all-zero rectangle.
BOOL GetUpdateRect(HWND h, RECT* rc, BOOL) {
    auto r = Find(h);
    if (!r) return FALSE;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    QRect b = r->update.boundingRect();
    if (rc) *rc = b.isEmpty() ? RECT{} : ToRECT(b);
    return !b.isEmpty();
}

// repaint runs paintEvent, and so WM_PAINT, before it returns. A hidden window or one with updates
// switched off keeps its region for a later paint.
BOOL UpdateWindow(HWND h) {
    if (!IsWindow(h)) return FALSE;
    RunOnMain([h] {
        QWidget* w = WidgetOf(h);
        QRegion reg = UpdateRegion(h);
        if (w && !reg.isEmpty() && w->isVisible() && w->updatesEnabled()) w->repaint(reg);
    });
    return TRUE;
}

// Null unlocks. A second window is refused while one is locked, but locking the same one again
// succeeds. The QPointer clears itself when the locked widget is destroyed, so the lock does not
// outlive it. The lambda writes ok by reference, so RunOnMain must finish before this returns.
BOOL LockWindowUpdate(HWND h) {
    static QPointer<QWidget> locked;
    BOOL ok = FALSE;
    RunOnMain([&] {
        if (!h) {
            if (locked) locked->setUpdatesEnabled(true);
            locked = nullptr;
            ok = TRUE;
            return;
        }
        QWidget* w = WidgetOf(h);
        if (!w || (locked && locked != w)) return;  // one window at a time
        locked = w;
        w->setUpdatesEnabled(false);
        ok = TRUE;
    });
    return ok;
}

// Takes the invalid region and erase flag and clears them under one lock, so whatever is
// invalidated from then on belongs to the next paint. The taken region becomes the context's clip,
// and the raised counter tells paintEvent that the handler validated the window itself.
HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
    auto r = Find(h);
    if (!r || !ps) return nullptr;
    QRegion reg;
    bool erase;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        reg = r->update;
        erase = r->erase;
        r->update = QRegion();
        r->erase = false;
        ++r->paints;
    }
    auto* dc = new DeviceContext{h, reg};
    {
        std::lock_guard<std::mutex> lock(g_dcMutex);
        g_dcs.insert(dc);
    }
    ps->hdc = dc;
    ps->rcPaint = reg.isEmpty() ? RECT{} : ToRECT(reg.boundingRect());
    ps->fErase = FALSE;
    // Sent once the context is registered, so the handler can draw with it, and outside both
    // locks. A result of 0 means the background was not erased, which fErase passes on to the
    // painter.
    if (erase) ps->fErase = SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(h, ps->hdc);
    return TRUE;
}

// Null gives the one shared desktop context, which is neither allocated nor freed. For a host
// window the clip is the whole client area, not just the invalid part as in BeginPaint. An adopted
// widget has no surface and is refused.
HDC GetDC(HWND h) {
    if (!h) return &g_desktopDC;
    auto r = Find(h);
    if (!r || !r->host) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    QRegion clip;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        clip = QRect(0, 0, r->clientSize.cx, r->clientSize.cy);
    }
    auto* dc = new DeviceContext{h, clip};
    std::lock_guard<std::mutex> lock(g_dcMutex);
    g_dcs.insert(dc);
    return dc;
}

// Frees the context and schedules a Qt update of its clip area. The window's invalid region is not
// touched, so showing finished drawing does not cause another WM_PAINT, which would repeat forever
// through EndPaint.
int ReleaseDC(HWND, HDC hdc) {
    if (hdc == &g_desktopDC) return 1;
    DeviceContext* dc = ValidDC(hdc);
    if (!dc) return 0;
    {
        std::lock_guard<std::mutex> lock(g_dcMutex);
        g_dcs.erase(dc);
    }
    // What was drawn becomes visible with the next paint event.
    if (IsWindow(dc->hwnd)) ScheduleUpdate(dc->hwnd, dc->clip.boundingRect());
    delete dc;
    return 1;
}

int SetScrollInfo(HWND h, int bar, const SCROLLINFO* si, BOOL) {
    auto r = Find(h);
    if (!r || !si || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    int pos;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        SCROLLINFO& s = r->scroll[bar];
        if (si->fMask & SIF_RANGE) {
            s.nMin = si->nMin;
            s.nMax = si->nMax;
        }
        if (si->fMask & SIF_PAGE) s.nPage = si->nPage;
        if (si->fMask & SIF_POS) s.nPos = si->nPos;
        // The last position is the one where the final page ends at nMax: a range of 0 to 100 with
        // a page of 10 stops at 91, so 95 becomes 91.
        int maxPos = s.nMax - std::max(static_cast<int>(s.nPage) - 1, 0);
        // A page larger than the range would put the maximum below nMin: 0 to 5 with a page of 10
        // gives -4. Raising it to nMin keeps the bounds in order, as std::clamp requires, and pins
        // the position at nMin.
        s.nPos = std::clamp(s.nPos, s.nMin, std::max(maxPos, s.nMin));
        s.nTrackPos = s.nPos;
        pos = s.nPos;
    }
    NotifyScrollBars(h);
    return pos;
}

// Writes only the fields that fMask asks for; the others keep the caller's values.
BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* si) {
    auto r = Find(h);
    if (!r || !si || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
    std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
    const SCROLLINFO& s = r->scroll[bar];
    if (si->fMask & SIF_RANGE) {
        si->nMin = s.nMin;
        si->nMax = s.nMax;
    }
    if (si->fMask & SIF_PAGE) si->nPage = s.nPage;
    if (si->fMask & SIF_POS) si->nPos = s.nPos;
    if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.nTrackPos;
    return TRUE;
}

BOOL ShowScrollBar(HWND h, int bar, BOOL show) {
    auto r = Find(h);
    if (!r) return FALSE;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        if (bar == SB_HORZ || bar == SB_BOTH) r->scrollShown[SB_HORZ] = show != 0;
        if (bar == SB_VERT || bar == SB_BOTH) r->scrollShown[SB_VERT] = show != 0;
    }
    NotifyScrollBars(h);
    return TRUE;
}

int GetScrollPos(HWND h, int bar) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    return GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

// Returns the position from before the change, so it is read first. SetScrollInfo may clamp the
// new one.
int SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
    int old = GetScrollPos(h, bar);
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(h, bar, &si, redraw);
    return old;
}

BOOL GetScrollRange(HWND h, int bar, int* minPos, int* maxPos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    if (!GetScrollInfo(h, bar, &si)) return FALSE;
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return TRUE;
}

// Adds to or cancels the tracking kinds kept in the window's record. Leave requests need only the
// flag, which the translator checks when the mouse goes; a hover request also starts the
// translator's timer, so it can fire even if the mouse never moves again.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme) return FALSE;
    auto r = Find(tme->hwndTrack);
    if (!r) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD hoverTime;
    {
        std::lock_guard<std::mutex> lock(WindowRegistry().mutex);
        DWORD kinds = tme->dwFlags & (TME_HOVER | TME_LEAVE);
        if (tme->dwFlags & TME_CANCEL) {
            r->track &= ~kinds;
            return TRUE;
        }
        r->track |= kinds;
        if (kinds & TME_HOVER) r->hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
        hoverTime = r->hoverTime;
        if (!(kinds & TME_HOVER)) return TRUE;
    }
    HWND h = tme->hwndTrack;
    // The timer belongs to the translator's thread, so it is started there, and the record is
    // looked up afresh in case the window has gone.
    RunOnMain([h, hoverTime] {
        if (auto rec = Find(h))
            if (rec->translator) rec->translator->StartHover(hoverTime);
    });
    return TRUE;
}

}  // extern "C"
