/*
 * Watches a frame dialog that the frame buffer isn't using and, when its toggle bar is pressed,
 * swaps it with the one in use. DoToggle gives this dialog and its toolbar to MainWindow and
 * Toolbar, and wraps their former pair in a new ToggleWindow. The objects are owned by the root's
 * list, and one that has done its work leaves it through RetireLater. Until a swap, the window
 * only repaints its background when shown and cleans up when destroyed.
 */
#include "ui/Takeover/ToggleWindow.h"

#include <QCoreApplication>
#include <QPainter>

#include "engine/exports.h"
#include "platform/win32/hostwin.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Takeover/WindowGrabber.h"
#include "ui/Toolbar/Toolbar.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

// Takes a toggle window out of the root's list; it is deleted once the
// message being handled (its own, often) has returned.
void RetireLater(ToggleWindow* w) {
    auto& list = Root::ToggleWindows();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == w) {
            // Released from its owner first, since erasing the entry would otherwise delete the
            // object at once.
            ToggleWindow* p = it->release();
            list.erase(it);
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [p] { delete p; }, Qt::QueuedConnection);
            else
                delete p;
            return;
        }
}

}  // namespace

ToggleWindow::ToggleWindow(HWND dialog, HWND toolbar)
    : toggleBar_(std::make_unique<ToggleBar>()), toolbarHwnd_(toolbar) {
    SetHwnd(dialog);
    SetActive(dialog != nullptr);
    toggleBar_->SetHwnd(toolbar);
    // DoToggle runs inside a call from toggleBar_, so neither the bar nor this object may be
    // deleted before it returns.
    toggleBar_->TogglePressed = [this] { DoToggle(); };
}

ToggleWindow::~ToggleWindow() {
    if (toggleBar_) toggleBar_->Dispose();
}

void ToggleWindow::OnSizeChanged() {
    UpdateClientRect();
    std::vector<HWND> rollouts =
        WindowGrabber::FilterByClass(WindowGrabber::GetChildWindows(Hwnd()), L"RollupWindow");
    const QRect first =
        rollouts.size() > 0 && IsWindowVisible(rollouts[0]) ? GetControlWindowRect(rollouts[0]) : QRect();
    const QRect second =
        rollouts.size() > 1 && IsWindowVisible(rollouts[1]) ? GetControlWindowRect(rollouts[1]) : QRect();
    if (first.isNull() && second.isNull()) {
        rolloutBand_ = QRect();
        return;
    }
    // The band fills the gap between the rollouts. A first one at the origin, 162 wide and 100
    // high, and a second at x 600 give x 162, width 439 and height 101. A missing rollout extends
    // the band to that side of the client area.
    const int left = first.isNull() ? 0 : first.x() + first.width();
    const int right = second.isNull() ? clientRect.width() : second.x() + 1;
    const QRect& basis = first.isNull() ? second : first;
    rolloutBand_ = QRect(left, 0, std::max(right - left, 0), basis.y() + basis.height() + 1);
}

void ToggleWindow::PaintBG() {
    if (!Hwnd()) return;
    HDC dc = GetDC(Hwnd());
    if (QImage* surface = hostwin::DCImage(dc)) {
        QPainter p(surface);
        p.setClipRegion(hostwin::DCClip(dc));
        if (!rolloutBand_.isEmpty()) p.fillRect(rolloutBand_.adjusted(0, 0, 0, 1), Root::BackColor);
        p.setPen(Root::BackPen);
        p.drawRect(clientRect.adjusted(0, 0, -1, -1));
    }
    ReleaseDC(Hwnd(), dc);
}

LRESULT ToggleWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_SHOWWINDOW: {
            const LRESULT r = CallHost(msg, w, l);
            OnSizeChanged();
            PaintBG();
            return r;
        }
        case WM_DESTROY: {
            // Kept because SetHwnd(nullptr) clears the handle, which the host's own handling still
            // needs at the end.
            HWND h = Hwnd();
            RemoveQuonHWnd(h);
            active = false;
            SetHwnd(nullptr);
            toggleBar_->Dispose();
            RetireLater(this);
            return DefSubclassProc(h, msg, w, l);
        }
        default: return CallHost(msg, w, l);
    }
}

bool ToggleWindow::DoToggle() {
    Logger::Log(QStringLiteral("DoToggle"));
    // Copied now, as the dialog's handle is cleared below, before MainWindow takes it over.
    const HWND dialog = Hwnd(), toolbar = toolbarHwnd_;
    MainWindow* main = Root::GetMainWindow();
    Toolbar* bar = Root::GetToolbar();
    // Everything the swap needs is checked before anything changes.
    const std::vector<HWND> children = WindowGrabber::GetChildWindows(dialog);
    // The swap uses children 0 to 2, so fewer than three ends it here with both dialogs untouched.
    if (!main || !bar || !dialog || !IsWindow(dialog) || !toolbar || !IsWindow(toolbar) ||
        children.size() < 3) {
        Logger::Log(
            QStringLiteral("DoToggle: the frame dialog no longer has its image window, toolbar and "
                           "rollouts; nothing changed."));
        return false;
    }
    active = false;
    SetHwnd(nullptr);
    // This object lives until the message that pressed the toggle has returned.
    RetireLater(this);

    if (main->Hwnd() && IsWindow(main->Hwnd())) {
        bar->HandBack();
        main->HideChildren();
        // Deactivated before its handle changes, so that the wheel messages sent by SetHwnd below
        // reach the host, which then writes its own title on the old dialog.
        main->SetActive(false);
        Root::ToggleWindows().push_back(std::make_unique<ToggleWindow>(main->Hwnd(), bar->Hwnd()));
    }

    main->SetHwnd(dialog);
    // Child 0 is the image window, child 1 the first rollout and child 2 the second, which
    // SetRolloutHandles takes first.
    main->SetRolloutHandles(children[2], children[1]);
    main->SetImageWindow(children[0]);
    if (Quon* viewer = Root::GetQuon()) viewer->SetHwnd(children[0]);
    main->ShowChildren();
    main->UpdateDockedWindows();

    const std::vector<HWND> controls = WindowGrabber::GetChildWindows(toolbar);
    const std::vector<HWND> buttons = WindowGrabber::FilterByClass(controls, L"CustButton");
    bar->SetHwnd(toolbar);
    // The buttons are found by their position among the CustButton controls. A toolbar with
    // exactly eleven gives the first of the two and null for the other.
    bar->ShowOverlaysButton = buttons.size() > 10 ? buttons[10] : nullptr;
    bar->ShowUIButton = buttons.size() > 11 ? buttons[11] : nullptr;
    bar->OriginalControls = controls;
    bar->SetActive(true);
    bar->SetKeldraActive(true);

    toggleBar_->Dispose();
    return true;
}

}  // namespace Keldra2
