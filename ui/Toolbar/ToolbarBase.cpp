/*
 * Runs a row of items inside a host window by handling that window's messages. Layout places the
 * items inward from both edges, painting draws them over what the host has just painted, and a
 * mouse press begins in Press and ends in Release. The held item and button carry the press
 * between those two; a left press held long enough opens the fly-off menu, and the release then
 * picks its entry. Changing the window drops the press and the hover state.
 */
#include "ui/Toolbar/ToolbarBase.h"

#include <stdexcept>

#include "engine/exports.h"
#include "ui/Dpi.h"
#include "ui/Root.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Takeover/PaintHelper.h"
#include "ui/Toolbar/FlyoffMenu.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/Toolbar/ToolbarButton.h"
#include "ui/Toolbar/ToolbarDropdown.h"
#include "ui/history/Logger.h"

namespace Keldra2 {

// Scaled distances are cut to whole pixels: at a factor of 1.5 the paddings become 1 and 7 and the
// spacing 3.
ToolbarBase::ToolbarBase()
    : xPadding(static_cast<int>(1 * Dpi::DpiScalingFactor())),
      yPadding(static_cast<int>(5 * Dpi::DpiScalingFactor())),
      spacing(static_cast<int>(2 * Dpi::DpiScalingFactor())),
      toolTip_(std::make_unique<ToolTip>()) {
    clickTimer.setSingleShot(true);
    clickTimer.setInterval(std::max(GetFlyoffTime(), 0));
    // The timer is its own context object, so the connection ends with it and the captured pointer
    // is not used afterwards.
    QObject::connect(&clickTimer, &QTimer::timeout, &clickTimer, [this] { FlyoffDelayElapsed(); });
}

// During destruction the virtual SetHwnd called by Dispose resolves to this class's version; an
// override in a derived class does not run.
ToolbarBase::~ToolbarBase() { Dispose(); }

void ToolbarBase::Dispose() {
    clickTimer.stop();
    mouseUpTimer.Stop();
    SetHwnd(nullptr);
    if (toolTip_) toolTip_->ClearTip();
}

void ToolbarBase::SetHwnd(HWND h) {
    OverridenWindow::SetHwnd(h);
    // Press and hover belong to the previous window, whose release or leave message may not come
    // here any more, so both timers stop as well.
    heldControl = mouseOverControl = nullptr;
    heldMouseButton = 0;
    mouseInClient = false;
    clickTimer.stop();
    mouseUpTimer.Stop();
    if (h) OnSizeChanged();
}

void ToolbarBase::PerformLayout() {
    OnLayout();
    Invalidate();
}

// The client rectangle is refreshed before the layout reads it; PerformLayout reuses the stored
// one and asks for a repaint instead.
void ToolbarBase::OnSizeChanged() {
    UpdateClientRect();
    OnLayout();
}

// Left items advance from the left edge and right items from the right edge, so the first right
// item in the list ends up outermost. With padding 1, spacing 2 and width 100, two left items of
// 40 bring left to 85, while a right item of 20 starts at 79 and leaves right at 77. The right
// group then shifts by 8, starting at 87 and running past the edge.
void ToolbarBase::OnLayout() {
    QRect client = clientRect;
    if (MainWindow* m = Root::GetMainWindow(); m && m->Hwnd()) {
        m->UpdateClientRect();
        client = client.intersected(QRect(QPoint(), m->clientRect.size()));
    }
    int left = xPadding, right = client.width() - xPadding;
    std::vector<ToolbarControl*> rightItems;
    for (auto& c : controls) {
        if (!c->Visible()) continue;
        const int w = c->Size.width();
        switch (c->Alignment) {
            case ToolbarAlignment::Left:
                c->SetBounds(QRect(left, yPadding, w, c->Size.height()));
                left += w + spacing;
                break;
            case ToolbarAlignment::Right:
                c->SetBounds(QRect(right - w, yPadding, w, c->Size.height()));
                right -= w + spacing;
                rightItems.push_back(c.get());
                break;
            default: throw std::invalid_argument("Invalid alignment");
        }
    }
    // Too narrow: the right items give way rather than overlap the left ones.
    if (right < left)
        for (ToolbarControl* c : rightItems) c->SetBounds(c->Bounds().translated(left - right, 0));
}

// The first match in list order wins. With enabledOnly set, a disabled item is passed over rather
// than ending the search.
ToolbarControl* ToolbarBase::ControlAt(const QPoint& p, bool enabledOnly) {
    for (auto& c : controls)
        if (ShouldPaintControl(c.get()) && (!enabledOnly || c->Enabled()) && c->Bounds().contains(p))
            return c.get();
    return nullptr;
}

void ToolbarBase::PaintControl(ToolbarControl* c) {
    if (c->Bounds().isEmpty()) return;
    QImage& buffer = c->BackBuffer();
    if (buffer.size() != c->Bounds().size()) c->SetBounds(c->Bounds());
    c->OnPaint(buffer);
    PaintHelper::DoBitBlt(c->Bounds().topLeft(), buffer, Hwnd());
}

void ToolbarBase::OnPaint(const QRect& update) {
    for (auto& c : controls)
        if (ShouldPaintControl(c.get()) && c->Bounds().intersects(update)) PaintControl(c.get());
}

void ToolbarBase::OnMouseHover() {
    if (mouseOverControl) {
        const QString tip = mouseOverControl->ActiveTooltip();
        toolTip_->SetTip(tip);
        toolTip_->Show(ClientToScreen(mouseOverControl->Bounds().bottomLeft() + QPoint(0, 1 + xPadding)));
    }
}

void ToolbarBase::MouseMove(const QPoint& p) {
    if (!mouseInClient) {
        mouseInClient = true;
        // Windows drops the tracking request once the leave message is posted, so it is made again
        // on the first move after each entry.
        TrackMouseEvent(&trackMouseEvent);
    }
    FlyoffMenu* menu = Root::GetFlyoffMenu();
    const bool menuOpen = menu && menu->Visible();
    // A held press keeps the mouse here while it moves over the menu below.
    if (menuOpen && heldControl) menu->OnMouseMove(p.x(), p.y() - Root::ToolbarHeight());
    ToolbarControl* over = ControlAt(p, false);
    // While the menu is open no item is highlighted, though the item under the pointer is still
    // recorded below.
    for (auto& c : controls) c->SetMouseOver(!menuOpen && c.get() == over);
    if (over != mouseOverControl) {
        if (!menuOpen) toolTip_->hide();
        mouseOverControl = over;
    }
    if (menuOpen) return;
    if (!over) {
        toolTip_->ClearTip();
    } else if (toolTip_->isVisible()) {
        toolTip_->move(ClientToScreen(over->Bounds().bottomLeft() + QPoint(0, 1 + xPadding)));
    }
}

// Both buttons hold an item, but only the left one can open the fly-off: at once for an immediate
// item, otherwise when the delay runs out.
void ToolbarBase::Press(const QPoint& p, int button) {
    ToolbarControl* c = ControlAt(p, true);
    if (!c) return;
    heldControl = c;
    heldMouseButton = button;
    c->SetMouseOver(true);
    c->Repaint();
    mouseUpTimer.Start(Hwnd(), static_cast<unsigned>(button));
    if (button != MK_LBUTTON) return;
    if (c->ImmediateFlyoff)
        ShowFlyoff();
    else if (c->IsFlyoff())
        clickTimer.start();
}

void ToolbarBase::FlyoffDelayElapsed() {
    clickTimer.stop();
    FlyoffMenu* menu = Root::GetFlyoffMenu();
    // The press is checked again here because the menu opens only for a left press that is still
    // held.
    if (heldControl && heldMouseButton == MK_LBUTTON && heldControl->IsFlyoff() && menu && !menu->Visible())
        ShowFlyoff();
}

void ToolbarBase::ShowFlyoff() {
    FlyoffMenu* menu = Root::GetFlyoffMenu();
    if (!heldControl || !menu) return;
    if (auto* b = qobject_cast<ToolbarButton*>(heldControl))
        menu->SetImages(b->EnabledImages);
    else if (auto* d = qobject_cast<ToolbarDropdown*>(heldControl))
        menu->SetStrings(d->Titles());
    else
        return;
    heldControl->SetMouseOver(false);
    menu->SetSelectedIndex(heldControl->SelectedIndex());
    menu->Show(heldControl->Bounds().x(), 0);
}

void ToolbarBase::Release(const QPoint& p, int button, WPARAM keys) {
    ToolbarControl* c = heldControl;
    if (!c || heldMouseButton != button) return;
    // The press is cleared before the command runs, so messages handled during the command find
    // nothing held.
    heldControl = nullptr;
    heldMouseButton = 0;
    clickTimer.stop();
    mouseUpTimer.Stop();
    const bool inside = c->Bounds().contains(p);
    if (button == MK_LBUTTON) {
        FlyoffMenu* menu = Root::GetFlyoffMenu();
        if (menu && menu->Visible()) {
            menu->Hide();
            toolTip_->hide();
            // A release over the menu chooses its entry; anywhere else changes nothing.
            const int chosen = menu->SelectedIndex();
            // Menu coordinates start below the toolbar: with a toolbar height of 30, a pointer at
            // y 40 is tested at 10.
            if (menu->Bounds().contains(p.x(), p.y() - Root::ToolbarHeight()) && chosen >= 0)
                c->InvokeFlyoff(chosen);
        } else if (inside) {
            toolTip_->hide();
            // Ctrl, and only Ctrl.
            const bool ctrl = (keys & MK_CONTROL) && !(keys & MK_SHIFT) && GetKeyState(VK_MENU) >= 0;
            // The message's key flags carry no Alt state, hence the separate key query; a
            // non-negative result means Alt is up.
            c->InvokeClick(ctrl);
        }
    } else if (inside) {
        c->InvokeRightClick();
    }
    c->Repaint();
}

LRESULT ToolbarBase::WndProc(UINT msg, WPARAM w, LPARAM l) {
    const QPoint p(GET_X_LPARAM(l), GET_Y_LPARAM(l));
    switch (msg) {
        case WM_MOUSEMOVE: MouseMove(p); return 0;
        case WM_MOUSEHOVER:
            OnMouseHover();
            // A delivered hover ends the tracking, so it is requested again for the next one.
            TrackMouseEvent(&trackMouseEvent);
            return 0;
        case WM_MOUSELEAVE: {
            const LRESULT r = CallHost(msg, w, l);
            mouseInClient = false;
            for (auto& c : controls) c->SetMouseOver(false);
            mouseOverControl = nullptr;
            toolTip_->hide();
            return r;
        }
        case WM_KILLFOCUS: toolTip_->hide(); return CallHost(msg, w, l);
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click; treating it as a press makes
        // rapid clicks count one by one.
        case WM_LBUTTONDBLCLK: Press(p, MK_LBUTTON); return 0;
        case WM_LBUTTONUP: Release(p, MK_LBUTTON, w); return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: Press(p, MK_RBUTTON); return 0;
        case WM_RBUTTONUP: Release(p, MK_RBUTTON, w); return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK: return 0;
        case WM_PAINT: {
            RECT rc;
            // Read before the host paints, because its painting validates the window and would
            // leave an empty update area.
            const bool any = GetUpdateRect(Hwnd(), &rc, FALSE);
            const QRect update =
                any ? QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top) : QRect();
            OnPrePaint();
            const LRESULT r = CallHost(msg, w, l);
            if (!update.isEmpty()) OnPaint(update);
            return r;
        }
        case WM_SIZE: {
            const LRESULT r = CallHost(msg, w, l);
            OnSizeChanged();
            return r;
        }
        case WM_DESTROY: {
            active = false;
            const LRESULT r = CallHost(msg, w, l);
            // Runs after the host has handled the message, since the default handler detaches from
            // the window.
            OnDestroy();
            return r;
        }
        default: return CallHost(msg, w, l);
    }
}

}  // namespace Keldra2
