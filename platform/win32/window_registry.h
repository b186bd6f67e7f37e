// Internal state of the window registry, shared by its source files.
#pragma once

#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/hostwin.h"
#include "platform/win32/win32.h"

class QEvent;

namespace hostwin {

class EventTranslator;

struct Subclass {
    SUBCLASSPROC proc;
    UINT_PTR id;
    DWORD_PTR ref;
    bool removed = false;
};

// One registered window. Fields other than `widget`, `host` and `translator` are
// guarded by WindowRegistry().mutex, so queries work from any thread; widgets are
// touched on the main thread only.
struct WindowRecord {
    HWND hwnd = nullptr;
    std::wstring className;
    std::wstring text;
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
    bool child = false;
    std::vector<HWND> children;  // creation order
    // Cached geometry (screen coordinates), refreshed on the main thread.
    RECT windowRect;
    POINT clientOrigin;
    SIZE clientSize;
    bool visible = false;  // effective visibility
    bool enabled = true;
    bool topmost = false;
    bool minimized = false, maximized = false;
    SCROLLINFO scroll[2];
    bool scrollShown[2] = {false, false};
    QRegion update;
    bool erase = false;
    unsigned paints = 0;  // BeginPaint calls: whether a WM_PAINT took the update region
    DWORD track = 0;
    DWORD hoverTime = 400;
    std::vector<std::shared_ptr<Subclass>> subclasses;  // installation order
    QWidget* widget = nullptr;
    HostWindow* host = nullptr;
    EventTranslator* translator = nullptr;
};

struct WindowRegistryState {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<WindowRecord>> byHandle;
    std::unordered_map<const QWidget*, HWND> byWidget;
    std::vector<HWND> topLevel;  // creation order
};

WindowRegistryState& WindowRegistry();
std::shared_ptr<WindowRecord> Find(HWND h);  // null for none
HWND Register(QWidget* w, HostWindow* host, const std::wstring& cls, HWND parent, HWND owner, bool child);
// Sends WM_DESTROY (unless `quiet`) and forgets the window.
void Unregister(HWND h, bool quiet);
// Runs a message through the window's subclasses and procedure on this thread.
// With `origin` (the Qt event the message was made from), `delivered` tells
// whether the default handling let Qt handle that event.
LRESULT Dispatch(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, QEvent* origin = nullptr,
                 bool* delivered = nullptr);
// Refreshes the cached geometry of a window and its descendants.
void RefreshGeometry(HWND h);
void RefreshState(HWND h);
bool OnMainThread();
// Runs `f` on the main thread and waits for it.
void RunOnMain(const std::function<void()>& f);
// Lets Qt handle `e` on `w` without translating it again.
void DeliverUntranslated(QWidget* w, QEvent* e);
// Makes an input event from a message that did not come from Qt and delivers it.
void DeliverSynthesized(QWidget* w, UINT msg, WPARAM wParam, LPARAM lParam);
void NoteInput(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
void NoteCursor(QPoint screenPos);
// The window that got the last mouse or set-cursor message.
HWND CursorWindow();
QPoint LastCursor();
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods);
void InstallAppFilter();
// DeleteObject for the device bitmaps of memory DCs; FALSE for anything else.
BOOL DeleteDeviceBitmap(HGDIOBJ obj);

}  // namespace hostwin
