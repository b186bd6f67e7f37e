// The base of every subclassed host window: attaches to an existing window
// handle and sees its messages before the host does. While inactive every
// message goes to the host unchanged.
#pragma once

#include <QPoint>
#include <QRect>

#include "platform/win32/win32.h"

namespace Keldra2 {

class OverridenWindow {
public:
    OverridenWindow() = default;
    virtual ~OverridenWindow();
    OverridenWindow(const OverridenWindow&) = delete;
    OverridenWindow& operator=(const OverridenWindow&) = delete;

    virtual bool Active() const { return active && hwnd_ != nullptr; }
    virtual void SetActive(bool on) { active = on; }
    virtual bool Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
    HWND Hwnd() const { return hwnd_; }
    // Releases the old window (and its mouse tracking), attaches the new one.
    virtual void SetHwnd(HWND h);
    virtual void Invalidate();
    virtual void Invalidate(const QRect& r);
    virtual void UpdateClientRect();

    QRect clientRect;
    // A window's rectangle in screen coordinates; empty (and logged) on failure.
    static QRect GetWindowRect(HWND h);
    // A child window's rectangle relative to this window's client area.
    QRect GetControlWindowRect(HWND child) const;
    QPoint ClientToScreen(const QPoint& p) const;
    QPoint ScreenToClient(const QPoint& p) const;
    void BringToFrontWithoutActivation();

protected:
    // The message handler while active; the default gives the message to the host.
    virtual LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) { return CallHost(msg, w, l); }
    // Sees each message that passes while inactive, before the host handles it.
    virtual void OnInactiveMessage(UINT) {}
    // The host's own handling (the next subclass, then the window's procedure).
    LRESULT CallHost(UINT msg, WPARAM w, LPARAM l);

    bool active = false;
    // Hover and leave tracking, prepared for the window (the toolbar issues it).
    TRACKMOUSEEVENT trackMouseEvent;

private:
    static LRESULT SubclassProc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref);
    HWND hwnd_ = nullptr;
    HWND dispatching_ = nullptr;  // the handle whose message is being handled
};

}  // namespace Keldra2
