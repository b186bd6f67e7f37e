/*
 * Implements small controls that answer Win32 messages in WndProc and paint themselves with Qt in
 * PaintWindow. The two buttons remember a press in `pressed_` and call `onClick` when the release
 * lands inside them; BM_CLICK reaches the same handler without the mouse. The progress bar keeps
 * its range and position in atomics and holds the position inside the range. State changes do not
 * draw directly: they invalidate the window, and the next PaintWindow reads the state afresh.
 */
#include "platform/app/windows/controls.h"

#include <QMetaObject>
#include <QPainter>
#include <algorithm>

#include "platform/sdk/host_ui.h"

namespace hostapp {

namespace {

// The count returned by GetWindowTextW bounds the copy, so an empty caption or a failed call gives
// an empty string. Captions longer than 255 characters are cut to fit the buffer and its
// terminator.
QString WindowText(HWND h) {
    wchar_t buf[256];
    int n = GetWindowTextW(h, buf, 256);
    return QString::fromWCharArray(buf, n);
}

bool Inside(QWidget* w, LPARAM l) { return w->rect().contains(GET_X_LPARAM(l), GET_Y_LPARAM(l)); }

void PaintFrame(QPainter& p, const QRect& r, bool sunken, const QColor& face) {
    p.fillRect(r, face);
    p.setPen(sunken ? face.darker(160) : face.lighter(140));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(sunken ? face.lighter(140) : face.darker(160));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

// The SDK object is found by this window's handle, so it is created here and configured before
// anything can ask for the check state, which the methods below read from it without a null check.
CustButton::CustButton(QWidget* parent, const QString& label, bool checkButton)
    : HostWindow(L"CustButton", parent), label_(label) {
    button_ = CreateCustButton(Handle());
    button_->SetType(checkButton ? TRUE : FALSE);
    button_->SetCheck(FALSE);
    setToolTip(label);
}

// Runs before the HostWindow base is destroyed, while Handle() can still be used to name the SDK
// object.
CustButton::~CustButton() { DestroyCustButton(Handle()); }

bool CustButton::IsCheckButton() const { return button_->IsCheckButton() != 0; }
bool CustButton::IsChecked() const { return button_->IsChecked() != 0; }

void CustButton::SetChecked(bool on) {
    button_->SetCheck(on ? TRUE : FALSE);
    InvalidateRect(Handle(), nullptr, FALSE);
}

// Flips a check button first, so `onClick` receives the new state. A plain button keeps its state
// and passes it on unchanged. SetChecked alone does not call `onClick`, so code may set the state
// without causing a click.
void CustButton::Click() {
    if (IsCheckButton()) SetChecked(!IsChecked());
    if (onClick) onClick(IsChecked());
}

LRESULT CustButton::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_LBUTTONDOWN:
            pressed_ = true;
            InvalidateRect(Handle(), nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            // The press must be read before it is cleared, and both the clearing and the repaint
            // request come before Click, so a handler that runs for long does not leave `pressed_`
            // set.
            bool click = pressed_ && Inside(this, l);
            pressed_ = false;
            InvalidateRect(Handle(), nullptr, FALSE);
            if (click) Click();
            return 0;
        }
        case BM_GETCHECK: return IsChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK: SetChecked(w == BST_CHECKED); return 0;
        case BM_CLICK: Click(); return 0;
        default: return HostWindow::WndProc(msg, w, l);
    }
}

void CustButton::PaintWindow(QPainter& p, const QRect&) {
    QColor face = palette().color(QPalette::Button);
    // A checked button stays sunken after the mouse is released; the label moves one pixel right
    // and down with it.
    bool down = pressed_ || IsChecked();
    PaintFrame(p, rect().adjusted(0, 0, -1, -1), down, down ? face.darker(115) : face);
    p.setPen(palette().color(QPalette::ButtonText));
    QFont f = font();
    // Half the button's height, but at least 8 pixels: a height of 24 gives 12, a height of 10
    // gives 8. Qt needs a pixel size above zero.
    f.setPixelSize(std::max(8, height() / 2));
    p.setFont(f);
    // Only two characters are drawn, so "Overlays" shows as "Ov"; the tooltip set in the
    // constructor carries the whole label.
    p.drawText(rect().translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, label_.left(2));
}

PushButton::PushButton(QWidget* parent, const QString& text) : HostWindow(L"Button", parent) {
    SetWindowTextW(Handle(), text.toStdWString().c_str());
}

LRESULT PushButton::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_LBUTTONDOWN:
            pressed_ = true;
            InvalidateRect(Handle(), nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            bool click = pressed_ && Inside(this, l);
            pressed_ = false;
            InvalidateRect(Handle(), nullptr, FALSE);
            if (click && onClick) onClick();
            return 0;
        }
        case BM_CLICK:
            if (onClick) onClick();
            return 0;
        case WM_SETTEXT: {
            // The base class handles the new text first, because PaintWindow fetches the caption
            // from the window each time it draws.
            LRESULT r = HostWindow::WndProc(msg, w, l);
            InvalidateRect(Handle(), nullptr, FALSE);
            return r;
        }
        default: return HostWindow::WndProc(msg, w, l);
    }
}

void PushButton::PaintWindow(QPainter& p, const QRect&) {
    PaintFrame(p, rect().adjusted(0, 0, -1, -1), pressed_, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(rect(), Qt::AlignCenter, WindowText(Handle()));
}

ProgressBar::ProgressBar(QWidget* parent) : HostWindow(L"msctls_progress32", parent) {}

// Swaps in the clamped position and returns the one before it, which is also the reply to
// PBM_SETPOS and PBM_DELTAPOS. The upper bound is never below the lower one, as std::clamp
// requires: with a minimum of 10 and a maximum of 5, every position becomes 10. An unchanged
// position asks for no repaint.
int ProgressBar::SetPos(int pos) {
    int old = pos_.exchange(std::clamp(pos, min_.load(), std::max(min_.load(), max_.load())));
    if (old != pos_.load()) InvalidateRect(Handle(), nullptr, FALSE);
    return old;
}

// Clamps as SetPos does, but repaints even when the position is unchanged and reports no old
// value. The new position can be read at once, before the bar is redrawn.
void ProgressBar::PostPosition(int pos) {
    pos_ = std::clamp(pos, min_.load(), std::max(min_.load(), max_.load()));
    InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT ProgressBar::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case PBM_SETPOS: return SetPos(static_cast<int>(w));
        // The cast restores the sign of a negative step, so the bar can move back; SetPos stops it
        // at either end.
        case PBM_DELTAPOS: return SetPos(pos_.load() + static_cast<int>(w));
        case PBM_GETPOS: return pos_.load();
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            LRESULT old = MAKELPARAM(min_.load(), max_.load());
            // PBM_SETRANGE packs two unsigned 16-bit limits into `l`: 0x00C8000A means 10 to 200.
            // PBM_SETRANGE32 passes full integers in `w` and `l`.
            if (msg == PBM_SETRANGE) {
                min_ = LOWORD(static_cast<uintptr_t>(l));
                max_ = HIWORD(static_cast<uintptr_t>(l));
            } else {
                min_ = static_cast<int>(w);
                max_ = static_cast<int>(l);
            }
            // Brings the position into the new range: 80 becomes 50 when the range shrinks to 0 to
            // 50.
            SetPos(pos_.load());
            return old;
        }
        case PBM_GETRANGE: return w ? min_.load() : max_.load();
        default: return HostWindow::WndProc(msg, w, l);
    }
}

void ProgressBar::PaintWindow(QPainter& p, const QRect&) {
    QRect r = rect().adjusted(0, 0, -1, -1);
    PaintFrame(p, r, true, palette().color(QPalette::Base));
    // At least 1, so an empty or reversed range cannot divide by zero below.
    int span = std::max(1, max_.load() - min_.load());
    // Multiplies in 64 bits before dividing, which avoids overflow and keeps the fraction: 100
    // usable pixels at position 25 of 0 to 100 fill 25.
    int fill = static_cast<int>(static_cast<long long>(r.width() - 2) * (pos_.load() - min_.load()) / span);
    p.fillRect(QRect(r.left() + 1, r.top() + 1, fill, r.height() - 1), palette().color(QPalette::Highlight));
}

RollupWindow::RollupWindow(QWidget* parent, const QString& title)
    : HostWindow(L"RollupWindow", parent), title_(title) {}

void RollupWindow::PaintWindow(QPainter& p, const QRect&) {
    p.fillRect(rect(), BackgroundColor());
    p.setPen(palette().color(QPalette::Mid));
    // The top edge at y = 8 runs through the middle of the 16-pixel title strip, and the title is
    // drawn after it.
    p.drawRect(rect().adjusted(2, 8, -3, -3));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(8, 0, width() - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, title_);
}

}  // namespace hostapp
