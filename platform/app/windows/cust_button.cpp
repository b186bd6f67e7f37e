/*
 * Runs a toolbar button whose press is tracked locally while its type and checked state live in an
 * SDK object tied to its window handle. Mouse messages go to TrackPress first; a finished click
 * and BM_CLICK both end in Click, which emits the signal. Painting combines the two states, so a
 * button looks sunken while held or checked.
 */
#include "platform/app/windows/cust_button.h"

#include <QPainter>
#include <algorithm>

#include "platform/app/windows/control_frame.h"
#include "platform/sdk/host_ui.h"

namespace hostapp {

CustButton::CustButton(QWidget* parent, const QString& label, bool checkButton)
    : HostWindow(L"CustButton", parent), label_(label) {
    button_ = CreateCustButton(Handle());
    button_->SetType(checkButton ? TRUE : FALSE);
    button_->SetCheck(FALSE);
    setToolTip(label);
}

CustButton::~CustButton() { DestroyCustButton(Handle()); }

bool CustButton::IsCheckButton() const { return button_->IsCheckButton() != 0; }

bool CustButton::IsChecked() const { return button_->IsChecked() != 0; }

void CustButton::SetChecked(bool on) {
    button_->SetCheck(on ? TRUE : FALSE);
    InvalidateRect(Handle(), nullptr, FALSE);
}

// Toggles before emitting, so receivers get the new state. SetChecked emits nothing, which lets a
// receiver call it without starting another click.
void CustButton::Click() {
    if (IsCheckButton()) SetChecked(!IsChecked());
    Q_EMIT Clicked(IsChecked());
}

LRESULT CustButton::WndProc(UINT msg, WPARAM w, LPARAM l) {
    bool click = false;
    if (TrackPress(*this, pressed_, msg, l, click)) {
        // TrackPress has already cleared `pressed_` and asked for a repaint by the time the
        // receivers run.
        if (click) Click();
        return 0;
    }
    switch (msg) {
        case BM_GETCHECK: return IsChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK: SetChecked(w == BST_CHECKED); return 0;
        case BM_CLICK: Click(); return 0;
        default: return HostWindow::WndProc(msg, w, l);
    }
}

void CustButton::PaintWindow(QPainter& p, const QRect&) {
    QColor face = palette().color(QPalette::Button);
    bool down = pressed_ || IsChecked();
    PaintFrame(p, rect().adjusted(0, 0, -1, -1), down, down ? face.darker(115) : face);
    p.setPen(palette().color(QPalette::ButtonText));
    QFont f = font();
    f.setPixelSize(std::max(8, height() / 2));
    p.setFont(f);
    p.drawText(rect().translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, label_.left(2));
}

}  // namespace hostapp
