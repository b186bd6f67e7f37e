/*
 * Arranges the frame dialog: two rollouts side by side above the image window, which takes the
 * remaining height. The toolbar's show-interface button is the only record of whether the rollouts
 * show, so Layout and FitImage both ask InterfaceShown instead of keeping a flag. Zoom changes
 * from the image window rewrite the title.
 */
#include "platform/app/windows/frame_window.h"

#include <QResizeEvent>
#include <algorithm>

namespace hostapp {

FrameWindow::FrameWindow(QWidget* owner, int buttons) : HostWindow(L"#32770", owner, true, Qt::Dialog) {
    // Must come first, since Toolbar() goes through `image_`.
    image_ = new BitmapWindow(this, buttons);
    rollA_ = new RollupWindow(this, "Render");
    rollB_ = new RollupWindow(this, "Region");
    connect(image_, &BitmapWindow::ZoomChanged, this, &FrameWindow::UpdateTitle);
    if (CustButton* ui = Toolbar()->Button(HostToolbar::kShowInterface)) {
        ui->SetChecked(true);
        connect(ui, &CustButton::Clicked, this, &FrameWindow::SetInterfaceShown);
    }
    resize(700, 520);
    UpdateTitle();
}

std::wstring FrameWindow::ZoomText(int level) {
    // Shifts one side of the ratio and leaves the other at 1, so -3 gives "(1:8)". Levels beyond
    // 30 either way do not fit the int shift.
    int a = level >= 0 ? 1 << level : 1, b = level < 0 ? 1 << -level : 1;
    return L"(" + std::to_wstring(a) + L":" + std::to_wstring(b) + L")";
}

void FrameWindow::SetTitleBase(const std::wstring& base) {
    titleBase_ = base;
    UpdateTitle();
}

void FrameWindow::UpdateTitle() {
    std::wstring t = titleBase_ + L" " + ZoomText(image_->ZoomLevel());
    SetWindowTextW(Handle(), t.c_str());
}

bool FrameWindow::InterfaceShown() const {
    CustButton* ui = Toolbar()->Button(HostToolbar::kShowInterface);
    return !ui || ui->IsChecked();
}

void FrameWindow::SetInterfaceShown(bool on) {
    // SetChecked emits no Clicked, so this slot does not call itself. Without the button only the
    // layout runs, and the rollouts stay visible.
    if (CustButton* ui = Toolbar()->Button(HostToolbar::kShowInterface)) ui->SetChecked(on);
    Layout();
}

void FrameWindow::FitImage(QSize image, QSize limit) {
    // The rollouts and the toolbar need their room even beside a small image.
    constexpr int kMinWidth = 400;
    const int top = InterfaceShown() ? kRollupHeight : 0;
    QSize want(std::max(image.width(), kMinWidth), top + HostToolbar::kHeight + image.height());
    // Bounds each side separately: 1920 by 1200 within 1600 by 1400 becomes 1600 by 1200.
    if (!limit.isEmpty()) want = want.boundedTo(limit);
    resize(want);
}

void FrameWindow::Layout() {
    bool ui = InterfaceShown();
    int top = ui ? kRollupHeight : 0;
    // Leaves a gap of 4 pixels in the middle; at width 701 the panels are 348 and 349 wide, the
    // right one taking the odd pixel.
    rollA_->setGeometry(0, 0, width() / 2 - 2, kRollupHeight);
    rollB_->setGeometry(width() / 2 + 2, 0, width() - width() / 2 - 2, kRollupHeight);
    rollA_->setVisible(ui);
    rollB_->setVisible(ui);
    image_->setGeometry(0, top, width(), std::max(height() - top, 0));
}

void FrameWindow::resizeEvent(QResizeEvent* e) {
    Layout();
    HostWindow::resizeEvent(e);
}

LRESULT FrameWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_MOUSEWHEEL:
            // From the image window: it has zoomed already. From anywhere else: zoom there.
            if (image_->PassingWheel()) return 0;
            return SendMessageW(image_->Handle(), msg, w, l);
        case WM_CLOSE:
            if (closeDestroys_) return HostWindow::WndProc(msg, w, l);
            // Skips the base class, so the dialog and its children remain for the next showing.
            ShowWindow(Handle(), SW_HIDE);
            return 0;
        default: return HostWindow::WndProc(msg, w, l);
    }
}

}  // namespace hostapp
