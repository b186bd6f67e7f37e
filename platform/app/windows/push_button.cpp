/*
 * Turns mouse presses and BM_CLICK into the Clicked signal and paints the button. The caption
 * lives only in the window text, which is read again at each paint.
 */
#include "platform/app/windows/push_button.h"

#include <QPainter>

#include "platform/app/windows/control_frame.h"

namespace hostapp {

namespace {

QString WindowText(HWND h) {
    // Holds 255 characters and the terminator; a longer caption is cut.
    wchar_t buf[256];
    int n = GetWindowTextW(h, buf, 256);
    return QString::fromWCharArray(buf, n);
}

}  // namespace

PushButton::PushButton(QWidget* parent, const QString& text) : HostWindow(L"Button", parent) {
    SetWindowTextW(Handle(), text.toStdWString().c_str());
}

LRESULT PushButton::WndProc(UINT msg, WPARAM w, LPARAM l) {
    bool click = false;
    // Messages used for press tracking end here, and Clicked is emitted only when one of them
    // completes a click.
    if (TrackPress(*this, pressed_, msg, l, click)) {
        if (click) Q_EMIT Clicked();
        return 0;
    }
    switch (msg) {
        case BM_CLICK: Q_EMIT Clicked(); return 0;
        case WM_SETTEXT: {
            // The base class handles the new text first, then the repaint is requested to show it.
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

}  // namespace hostapp
