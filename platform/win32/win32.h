// The Win32 calls the plug-in and the host make, over the host's window registry
// (every host window is a widget registered with a class name, an owner or
// parent and an order among its siblings). This header has no Qt in it; the Qt
// side of the window registry is platform/win32/hostwin.h, the types and
// constants are in platform/win32/win32_types.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_types.h"

// The export attribute of the host libraries (the SDK's headers define the same).
#ifndef HOST_EXPORT
#define HOST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// ---- windows ----
HOST_EXPORT BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
HOST_EXPORT BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
HOST_EXPORT HWND GetParent(HWND h);
HOST_EXPORT HWND GetWindow(HWND h, UINT cmd);
HOST_EXPORT HWND GetDesktopWindow();
HOST_EXPORT int GetClassNameW(HWND h, LPWSTR name, int maxCount);
HOST_EXPORT BOOL IsWindow(HWND h);
HOST_EXPORT BOOL IsWindowVisible(HWND h);
HOST_EXPORT BOOL IsWindowEnabled(HWND h);
HOST_EXPORT BOOL IsChild(HWND parent, HWND h);
HOST_EXPORT BOOL IsIconic(HWND h);
HOST_EXPORT BOOL IsZoomed(HWND h);
HOST_EXPORT BOOL ShowWindow(HWND h, int cmd);
HOST_EXPORT BOOL EnableWindow(HWND h, BOOL enable);
HOST_EXPORT BOOL SetWindowTextW(HWND h, LPCWSTR text);
HOST_EXPORT int GetWindowTextW(HWND h, LPWSTR text, int maxCount);
HOST_EXPORT int GetWindowTextLengthW(HWND h);
HOST_EXPORT BOOL GetClientRect(HWND h, RECT* r);
HOST_EXPORT BOOL GetWindowRect(HWND h, RECT* r);
HOST_EXPORT BOOL ScreenToClient(HWND h, POINT* p);
HOST_EXPORT BOOL ClientToScreen(HWND h, POINT* p);
HOST_EXPORT int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HOST_EXPORT BOOL SetWindowPos(HWND h, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HOST_EXPORT BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint);
HOST_EXPORT BOOL BringWindowToTop(HWND h);
HOST_EXPORT BOOL SetForegroundWindow(HWND h);
HOST_EXPORT LONG_PTR GetWindowLongPtrW(HWND h, int index);
HOST_EXPORT BOOL DestroyWindow(HWND h);
HOST_EXPORT HWND SetFocus(HWND h);
HOST_EXPORT HWND GetFocus();
HOST_EXPORT HWND GetActiveWindow();
HOST_EXPORT HWND WindowFromPoint(POINT p);
// A plain window of `className` with the default procedure (tests and simple host windows).
HOST_EXPORT HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                 int y, int width, int height, HWND parent, void* menu, HINSTANCE instance,
                                 void* param);

// ---- messages ----
// Runs the window's procedure (its subclasses first) now; from another thread
// the call waits while the main thread runs it.
HOST_EXPORT LRESULT SendMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the main thread's event loop; safe from any thread.
// A message for a window destroyed before it arrives is dropped.
HOST_EXPORT BOOL PostMessageW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
HOST_EXPORT LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
HOST_EXPORT BOOL SetWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR refData);
HOST_EXPORT BOOL GetWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* refData);
HOST_EXPORT BOOL RemoveWindowSubclass(HWND h, SUBCLASSPROC proc, UINT_PTR id);
// Passes the message being handled on to the next subclass, and at the end of
// the chain to the window's own procedure.
HOST_EXPORT LRESULT DefSubclassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- timers (WM_TIMER to a window, on the main thread) ----
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Starts or restarts timer `id` of the window; a TIMERPROC is not supported
// (pass null). Returns `id`, or 0 on failure.
HOST_EXPORT UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc);
HOST_EXPORT BOOL KillTimer(HWND h, UINT_PTR id);

// ---- painting ----
HOST_EXPORT BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase);  // any thread
HOST_EXPORT BOOL ValidateRect(HWND h, const RECT* r);
HOST_EXPORT BOOL GetUpdateRect(HWND h, RECT* r, BOOL erase);
HOST_EXPORT BOOL UpdateWindow(HWND h);
HOST_EXPORT BOOL LockWindowUpdate(HWND h);  // null unlocks
HOST_EXPORT HDC BeginPaint(HWND h, PAINTSTRUCT* ps);
HOST_EXPORT BOOL EndPaint(HWND h, const PAINTSTRUCT* ps);
HOST_EXPORT HDC GetDC(HWND h);  // null: the desktop's
HOST_EXPORT int ReleaseDC(HWND h, HDC dc);

// ---- memory device contexts (a memory DC draws into the bitmap selected into it) ----
HOST_EXPORT HDC CreateCompatibleDC(HDC dc);
HOST_EXPORT BOOL DeleteDC(HDC dc);
// Selects a bitmap made by hostwin::CreateBitmapFromImage into a memory DC;
// the bitmap selected before (a new context holds a one-pixel stock bitmap),
// null on failure.
HOST_EXPORT HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
// Copies (SRCCOPY only) from a memory DC's bitmap into a window's surface or
// another memory DC's bitmap; FALSE with the last error set otherwise.
HOST_EXPORT BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);

// ---- scroll bars of a window ----
HOST_EXPORT int SetScrollInfo(HWND h, int bar, const SCROLLINFO* si, BOOL redraw);
HOST_EXPORT BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* si);
HOST_EXPORT BOOL ShowScrollBar(HWND h, int bar, BOOL show);
HOST_EXPORT int GetScrollPos(HWND h, int bar);
HOST_EXPORT int SetScrollPos(HWND h, int bar, int pos, BOOL redraw);
HOST_EXPORT BOOL GetScrollRange(HWND h, int bar, int* minPos, int* maxPos);

// ---- mouse, keyboard, screen ----
HOST_EXPORT BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
HOST_EXPORT BOOL GetCursorPos(POINT* p);
HOST_EXPORT short GetKeyState(int vk);
HOST_EXPORT short GetAsyncKeyState(int vk);
HOST_EXPORT UINT GetDoubleClickTime();
// A stock cursor (IDC_*, null instance); null for any other.
HOST_EXPORT HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Shows the cursor over the window whose mouse message came last (null hides
// it); returns the cursor set before.
HOST_EXPORT HCURSOR SetCursor(HCURSOR cursor);
HOST_EXPORT HCURSOR GetCursor();
HOST_EXPORT HMONITOR MonitorFromWindow(HWND h, DWORD flags);
HOST_EXPORT HMONITOR MonitorFromPoint(POINT p, DWORD flags);
HOST_EXPORT BOOL GetMonitorInfoW(HMONITOR m, MONITORINFO* info);
HOST_EXPORT BOOL SystemParametersInfoW(UINT action, UINT param, void* value, UINT winIni);
HOST_EXPORT int GetSystemMetrics(int index);

// ---- system ----
HOST_EXPORT DWORD GetLastError();
HOST_EXPORT void SetLastError(DWORD code);
HOST_EXPORT DWORD timeGetTime();  // milliseconds, wrapping at 2^32
HOST_EXPORT DWORD GetTickCount();
HOST_EXPORT void Sleep(DWORD ms);
HOST_EXPORT DWORD GetCurrentThreadId();
// The process's priority class over the nice value of all its threads. Only
// the current process (GetCurrentProcess) is known. A change the process could
// not undo (an unprivileged process cannot lower its nice value again) is
// declined with ERROR_ACCESS_DENIED and changes nothing.
HOST_EXPORT HANDLE GetCurrentProcess();
HOST_EXPORT DWORD GetPriorityClass(HANDLE process);
HOST_EXPORT BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);

// ---- modules ----
// A module loaded in the process, by its file name (no folder; letter case is
// ignored, as on Windows); null when none is. The handle counts no reference.
HOST_EXPORT HMODULE GetModuleHandleW(LPCWSTR moduleName);
// An exported symbol of a loaded module by its exact name; null when absent.
HOST_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// ---- message boxes ----
// Asks the host's dialog service (on the main thread): the scripted service
// answers headless, the host application shows a box. `type` is MB_* (buttons,
// icon, default button); returns the button pressed (IDOK ...).
HOST_EXPORT int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- memory blocks (the clipboard's currency) ----
HOST_EXPORT HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
HOST_EXPORT void* GlobalLock(HGLOBAL mem);
HOST_EXPORT BOOL GlobalUnlock(HGLOBAL mem);
HOST_EXPORT size_t GlobalSize(HGLOBAL mem);
HOST_EXPORT HGLOBAL GlobalFree(HGLOBAL mem);  // null on success

// ---- clipboard ----
HOST_EXPORT BOOL OpenClipboard(HWND owner);
HOST_EXPORT BOOL CloseClipboard();
HOST_EXPORT BOOL EmptyClipboard();
HOST_EXPORT BOOL IsClipboardFormatAvailable(UINT format);
// CF_DIB gives a packed DIB (32 bits, bottom-up), CF_BITMAP a bitmap handle,
// CF_UNICODETEXT wide text; each stays the clipboard's until it is closed.
HOST_EXPORT HANDLE GetClipboardData(UINT format);
// Takes CF_DIB (a packed DIB of 1, 4, 8, 24 or 32 bits; palettised ones stay
// palettised where the clipboard keeps the image in this process) or
// CF_UNICODETEXT; the clipboard owns the block afterwards.
HOST_EXPORT HANDLE SetClipboardData(UINT format, HANDLE data);

// ---- GDI bitmaps (as the clipboard hands them out) ----
HOST_EXPORT int GetObjectW(HGDIOBJ obj, int size, void* out);
// Rows of a bitmap as a DIB of 24 or 32 bits, or of 1, 4 or 8 bits for a
// palettised bitmap whose table fits (the 2^bits entries are written after the
// header); with null `bits` only the header is filled. Returns the number of
// rows copied, 0 on failure.
HOST_EXPORT int GetDIBits(HDC dc, HBITMAP bm, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                          UINT usage);
HOST_EXPORT BOOL DeleteObject(HGDIOBJ obj);

// ---- system menus (a window's menu of system commands) ----
// The window's system menu, made with its standard entry (Close) on first use;
// with `revert` the menu goes back to that and null is returned. Choosing an
// entry sends the window WM_SYSCOMMAND with the entry's id.
HOST_EXPORT HMENU GetSystemMenu(HWND h, BOOL revert);
// Adds a string entry (MF_STRING) or a separator (MF_SEPARATOR) at the end.
HOST_EXPORT BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);

// ---- the system's version and desktop composition ----
// The version the machine's registry names (CurrentMajorVersionNumber,
// CurrentMinorVersionNumber and CurrentBuildNumber under the machine's
// "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 6.1 build 7601 where it names none.
HOST_EXPORT BOOL GetVersionExW(OSVERSIONINFOW* info);
// Whether the desktop is composed: the user's "Software\Microsoft\Windows\DWM"
// value Composition (a DWORD, off when missing); E_FAIL when the value is not a DWORD.
HOST_EXPORT HRESULT DwmIsCompositionEnabled(BOOL* enabled);

// ---- registry store (the Win32 registry as a key/value file in the host's configuration folder) ----
HOST_EXPORT LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
HOST_EXPORT LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options,
                                    REGSAM access, void* security, HKEY* result, DWORD* disposition);
HOST_EXPORT LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                                     DWORD* bytes);
HOST_EXPORT LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD bytes);
HOST_EXPORT LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
HOST_EXPORT LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
HOST_EXPORT LSTATUS RegCloseKey(HKEY key);

}  // extern "C"
