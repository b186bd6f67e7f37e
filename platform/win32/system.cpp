// Last error, timers, keyboard and mouse state, screens, memory blocks.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/sdk/host_ui.h"
#include "platform/win32/window_registry.h"

namespace hostwin {
unsigned LastMouseButtons();
unsigned LastModifiers();
}

using namespace hostwin;

namespace {

thread_local DWORD t_lastError = 0;
// Zero point for timeGetTime; the steady clock is monotonic, so setting the wall clock cannot make
// the ticks jump or run backwards.
const auto g_start = std::chrono::steady_clock::now();

// A RECT's right and bottom lie one past the last pixel, while QRect::right() is left + width - 1.
// Adding the size keeps the Win32 meaning: a screen at 0 that is 1920 wide gives right = 1920, not
// 1919.
RECT ToRECT(const QRect& q) { return RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()}; }

QScreen* ScreenOr(QScreen* s) { return s ? s : QGuiApplication::primaryScreen(); }

struct GlobalBlock {
    std::vector<BYTE> bytes;
};
// Guards g_blocks. It is not recursive, so ValidBlock, which takes it itself, must be called
// without it held.
std::mutex g_memMutex;
std::set<GlobalBlock*> g_blocks;

// Looks the handle up by address and never dereferences it, so a null, foreign or already freed
// handle yields null.
GlobalBlock* ValidBlock(HGLOBAL m) {
    std::lock_guard<std::mutex> lock(g_memMutex);
    auto* b = static_cast<GlobalBlock*>(m);
    return g_blocks.count(b) ? b : nullptr;
}

}  // namespace

extern "C" {

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD timeGetTime() {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
    // Keeps the low 32 bits, so the count wraps after about 49.7 days: 4294967301 ms comes out as
    // 5. Unsigned subtraction of two readings stays right across one wrap.
    return static_cast<DWORD>(static_cast<uint64_t>(ms.count()));
}

DWORD GetTickCount() { return timeGetTime(); }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// On the main thread the platform's cursor; elsewhere (the mouse-up timers run
// on pool threads) the position of the last mouse message, without waiting.
BOOL GetCursorPos(POINT* p) {
    // The cast gives null both with no application object and with a plain QCoreApplication; in
    // either case *p is left untouched.
    if (!p || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return FALSE;
    QPoint c;
    if (OnMainThread()) {
        c = QCursor::pos();
        NoteCursor(c);
    } else {
        c = LastCursor();
    }
    *p = {c.x(), c.y()};
    return TRUE;
}

// The state of the keys and buttons as of the last input message.
short GetKeyState(int vk) {
    unsigned buttons = LastMouseButtons();
    auto mods = Qt::KeyboardModifiers::fromInt(static_cast<int>(LastModifiers()));
    bool down = false;
    switch (vk) {
        case VK_LBUTTON: down = buttons & MK_LBUTTON; break;
        case VK_RBUTTON: down = buttons & MK_RBUTTON; break;
        case VK_MBUTTON: down = buttons & MK_MBUTTON; break;
        case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
        case VK_CONTROL: down = mods & Qt::ControlModifier; break;
        case VK_MENU: down = mods & Qt::AltModifier; break;
        // Any other key, VK_ESCAPE for example, reads as up.
        default: break;
    }
    // Only the high bit is reported, which makes the short negative (-32768), so callers may test
    // either < 0 or & 0x8000. The low toggle bit stays clear.
    return down ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int vk) { return GetKeyState(vk); }

UINT GetDoubleClickTime() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 500;
    return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

HMONITOR MonitorFromWindow(HWND h, DWORD flags) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    QScreen* s = nullptr;
    // The lambda fills `s` by reference, so the result depends on RunOnMain returning only after
    // it has run.
    RunOnMain([&] {
        QWidget* w = WidgetOf(h);
        s = w ? w->screen() : nullptr;
        // Every flag except MONITOR_DEFAULTTONULL falls back to the primary screen,
        // MONITOR_DEFAULTTONEAREST included.
        if (!s && flags != MONITOR_DEFAULTTONULL) s = QGuiApplication::primaryScreen();
    });
    return s;
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    QScreen* s = QGuiApplication::screenAt(QPoint(p.x, p.y));
    if (!s && flags != MONITOR_DEFAULTTONULL) s = QGuiApplication::primaryScreen();
    return s;
}

BOOL GetMonitorInfoW(HMONITOR m, MONITORINFO* info) {
    if (!m || !info || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return FALSE;
    auto* s = static_cast<QScreen*>(m);
    // The handle is a bare QScreen pointer. Comparing it with the current screens before any use
    // rejects one whose screen has since been removed.
    if (!QGuiApplication::screens().contains(s)) return FALSE;
    info->rcMonitor = ToRECT(s->geometry());
    info->rcWork = ToRECT(s->availableGeometry());
    info->dwFlags = s == QGuiApplication::primaryScreen() ? 1 : 0;
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, void* value, UINT) {
    if (action != SPI_GETWORKAREA || !value || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return FALSE;
    // The work area is the primary screen's; with no screen at all the call fails and `value` is
    // not written.
    QScreen* s = ScreenOr(nullptr);
    if (!s) return FALSE;
    *static_cast<RECT*>(value) = ToRECT(s->availableGeometry());
    return TRUE;
}

int GetSystemMetrics(int index) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    QScreen* s = ScreenOr(nullptr);
    switch (index) {
        case SM_CXSCREEN: return s ? s->geometry().width() : 0;
        case SM_CYSCREEN: return s ? s->geometry().height() : 0;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            // Style metrics need a QApplication; under a plain QGuiApplication the fixed 16 stands
            // in.
            return qobject_cast<QApplication*>(QCoreApplication::instance())
                       ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                       : 16;
        default: return 0;
    }
}

// The handle is the address of the GlobalBlock, not of its bytes; callers reach those through
// GlobalLock. The block lives until GlobalFree.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    auto* b = new (std::nothrow) GlobalBlock;
    if (!b) return nullptr;
    try {
        // The nothrow new covers only the block object; the vector still throws when it cannot get
        // its bytes, hence the catch.
        b->bytes.assign(bytes, 0);  // always zeroed; GMEM_ZEROINIT costs nothing extra
    } catch (...) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    (void)flags;
    std::lock_guard<std::mutex> lock(g_memMutex);
    g_blocks.insert(b);
    return b;
}

void* GlobalLock(HGLOBAL m) {
    GlobalBlock* b = ValidBlock(m);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An empty vector's data() may be null, which a caller would take for failure, so a zero-byte
    // block returns its own address as a non-null token. Otherwise the pointer stays put until
    // GlobalFree, because the vector is never resized after GlobalAlloc.
    return b->bytes.empty() ? static_cast<void*>(b) : b->bytes.data();
}

// No lock count is kept, so unlocking only checks the handle, and extra or missing unlocks change
// nothing.
BOOL GlobalUnlock(HGLOBAL m) { return ValidBlock(m) ? TRUE : FALSE; }

size_t GlobalSize(HGLOBAL m) {
    GlobalBlock* b = ValidBlock(m);
    // 0 means either an empty block or an invalid handle; GlobalLock tells them apart, as it
    // returns null only for the latter.
    return b ? b->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL m) {
    GlobalBlock* b = ValidBlock(m);
    // Returning the handle itself signals failure; null is success.
    if (!b) return m;
    {
        std::lock_guard<std::mutex> lock(g_memMutex);
        g_blocks.erase(b);
    }
    delete b;
    return nullptr;
}

}  // extern "C"

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Stands as the answer unless the dialog service supplies another.
    int answer = IDCANCEL;
    const std::wstring t = text ? text : L"", c = caption ? caption : L"Error";
    RunOnMain([&] { answer = GetHostDialogService()->ShowMessage(owner, t, c, type); });
    return answer;
}
