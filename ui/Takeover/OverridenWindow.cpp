/*
 * Attaches an object to an existing window as a subclass, so that its messages pass through
 * SubclassProc first. An active object gets them in WndProc and reaches the host through CallHost;
 * an inactive one only looks on. The handle being dispatched is kept apart from the attached one,
 * so a handler can let go of its window and still pass the message on. The rectangle helpers turn
 * Win32 edges into Qt positions and sizes.
 */
#include "ui/Takeover/OverridenWindow.h"

#include <exception>

#include "ui/Format.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

constexpr UINT_PTR kSubclassId = 0x4B32;  // one subclass per object: the object is the reference
constexpr DWORD kHoverTime = 750;

QString HandleText(HWND h) { return QString::number(reinterpret_cast<quintptr>(h)); }

}  // namespace

OverridenWindow::~OverridenWindow() {
    if (hwnd_) RemoveWindowSubclass(hwnd_, &OverridenWindow::SubclassProc, reinterpret_cast<UINT_PTR>(this));
}

void OverridenWindow::SetHwnd(HWND h) {
    if (h == hwnd_) return;
    if (hwnd_) {
        TRACKMOUSEEVENT cancel;
        cancel.dwFlags = TME_CANCEL | TME_HOVER | TME_LEAVE;
        cancel.hwndTrack = hwnd_;
        cancel.dwHoverTime = kHoverTime;
        if (IsWindow(hwnd_)) TrackMouseEvent(&cancel);
        RemoveWindowSubclass(hwnd_, &OverridenWindow::SubclassProc, reinterpret_cast<UINT_PTR>(this));
    }
    hwnd_ = h;
    if (!h) return;
    // The object's address is the subclass id, so two objects can sit on one window at once, as
    // happens while DoToggle swaps dialogs.
    SetWindowSubclass(h, &OverridenWindow::SubclassProc, reinterpret_cast<UINT_PTR>(this),
                      reinterpret_cast<DWORD_PTR>(this));
    trackMouseEvent = TRACKMOUSEEVENT();
    trackMouseEvent.dwFlags = TME_HOVER | TME_LEAVE;
    trackMouseEvent.hwndTrack = h;
    trackMouseEvent.dwHoverTime = kHoverTime;
}

LRESULT OverridenWindow::SubclassProc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<OverridenWindow*>(ref);
    if (!self->Active()) {
        self->OnInactiveMessage(msg);
        return DefSubclassProc(h, msg, w, l);
    }
    // Handling a message can send another to this object, so the outer handle is put back when the
    // inner call ends.
    HWND outer = self->dispatching_;
    self->dispatching_ = h;
    try {
        // The object is used again after WndProc returns, so a handler mustn't delete it directly;
        // ToggleWindow puts its deletion off for this reason.
        const LRESULT r = self->WndProc(msg, w, l);
        self->dispatching_ = outer;
        return r;
    } catch (const std::exception& e) {
        self->dispatching_ = outer;
        Logger::Log(Format(QStringLiteral("Exception in window procedure of {0}: {1}"), HandleText(h),
                           QString::fromStdString(e.what())));
        return DefSubclassProc(h, msg, w, l);
    }
}

LRESULT OverridenWindow::CallHost(UINT msg, WPARAM w, LPARAM l) {
    // The handle the message came for, even when the object has let go of it meanwhile.
    HWND h = dispatching_ ? dispatching_ : hwnd_;
    if (!h) return 0;
    // DefSubclassProc works only inside a subclass callback. Sending the message again from there
    // would re-enter SubclassProc without end; outside a dispatch, SendMessageW starts the whole
    // chain.
    if (dispatching_) return DefSubclassProc(h, msg, w, l);
    return SendMessageW(h, msg, w, l);
}

void OverridenWindow::Invalidate() {
    if (Visible()) InvalidateRect(hwnd_, nullptr, TRUE);
}

void OverridenWindow::Invalidate(const QRect& r) {
    if (!Visible()) return;
    // Win32 right and bottom edges are exclusive: left 10 and width 5 give 15, where
    // QRect::right() is 14.
    RECT rc{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    InvalidateRect(hwnd_, &rc, TRUE);
}

void OverridenWindow::UpdateClientRect() {
    RECT rc;
    // On failure clientRect keeps its last good value.
    if (!hwnd_ || !GetClientRect(hwnd_, &rc)) {
        Logger::Log(Format(QStringLiteral("GetClientRect for handle {0} failed with code: {1}"),
                           HandleText(hwnd_), static_cast<qint64>(GetLastError())));
        return;
    }
    clientRect = QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

QRect OverridenWindow::GetWindowRect(HWND h) {
    RECT rc;
    if (!h || !::GetWindowRect(h, &rc)) {
        Logger::Log(Format(QStringLiteral("GetWindowRect for handle {0} failed with code: {1}"),
                           HandleText(h), static_cast<qint64>(GetLastError())));
        return QRect();
    }
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

QRect OverridenWindow::GetControlWindowRect(HWND child) const {
    const QRect r = GetWindowRect(child);
    if (r.isNull()) return r;
    // Only the corner is converted, since moving to client coordinates leaves the size unchanged.
    return QRect(ScreenToClient(r.topLeft()), r.size());
}

QPoint OverridenWindow::ClientToScreen(const QPoint& p) const {
    POINT pt{p.x(), p.y()};
    ::ClientToScreen(hwnd_, &pt);
    return QPoint(pt.x, pt.y);
}

QPoint OverridenWindow::ScreenToClient(const QPoint& p) const {
    POINT pt{p.x(), p.y()};
    ::ScreenToClient(hwnd_, &pt);
    return QPoint(pt.x, pt.y);
}

void OverridenWindow::BringToFrontWithoutActivation() {
    if (hwnd_) SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace Keldra2
