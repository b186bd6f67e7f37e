/*
 * Keeps the state that the toolbar's items have in common and turns input into signals. Setters
 * store a value and hand the item's bounds to the parent's Invalidate; PaintFace then draws from
 * what was stored. Range checks and refusals come from the virtual SetSelectedIndex and Enabled,
 * which the kinds of item override.
 */
#include "ui/Toolbar/ToolbarControl.h"

#include <QMetaMethod>
#include <QPainter>

#include "ui/Root.h"

#include "ui/Toolbar/ToolbarBase.h"

namespace Keldra2 {

ToolbarControl::ToolbarControl(ToolbarBase* p, QSize size) : parent(p), Size(size) {
    SetBounds(QRect(QPoint(), size));
}

// Both content rectangles are relative to the item: a 24 by 24 item gets 22 by 22 at (0, 0), and
// the same size at (1, 1) for the pressed look.
void ToolbarControl::SetBounds(const QRect& r) {
    bounds_ = r;
    content_ = QRect(0, 0, r.width() - 2, r.height() - 2);
    pressedContent_ = QRect(1, 1, r.width() - 2, r.height() - 2);
    // A new QImage has undefined pixels, so OnPaint has to cover all of it.
    if (backBuffer_.size() != r.size() && !r.isEmpty()) backBuffer_ = QImage(r.size(), QImage::Format_RGB32);
}

void ToolbarControl::Repaint() {
    if (parent) parent->Invalidate(bounds_);
}

void ToolbarControl::SetSelectedIndex(int i) {
    if (i == selectedIndex_) return;
    selectedIndex_ = i;
    Repaint();
}

void ToolbarControl::SetIsFlyoff(bool on) {
    isFlyoff_ = on;
    if (!on) SetSelectedIndex(0);
    Repaint();
}

void ToolbarControl::SetIsChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    Repaint();
}

void ToolbarControl::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    // SetMouseOver ignores a disabled item, so a hover left on here could not be cleared until the
    // item is enabled again.
    if (!on) mouseOver_ = false;
    Repaint();
}

void ToolbarControl::SetVisible(bool on) {
    if (on == visible_) return;
    visible_ = on;
    Repaint();
}

void ToolbarControl::SetMouseOver(bool on) {
    if (!Enabled() || on == mouseOver_) return;
    mouseOver_ = on;
    Repaint();
}

QString ToolbarControl::ActiveTooltip() const {
    if (toolTips.isEmpty()) return QString();
    const int i = SelectedIndex();
    return i >= 0 && i < toolTips.size() ? toolTips[i] : toolTips.first();
}

void ToolbarControl::PaintFace(QPainter& p, const QSize& size) const {
    const bool pressed = Pressed();
    p.fillRect(QRect(QPoint(), size), IsChecked() || pressed ? Root::CheckedBrush : Root::BackBrush);
    if (!(MouseOver() || pressed) || !Enabled()) return;
    const int w = size.width(), h = size.height();
    // Raised while hovered, sunk while pressed.
    p.setPen(pressed ? Root::FrameHighPen : Root::FrameLowPen);
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(pressed ? Root::FrameLowPen : Root::FrameHighPen);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
}

bool ToolbarControl::Pressed() const { return parent && parent->heldControl == this && mouseOver_; }

void ToolbarControl::InvokeClick(bool ctrl) {
    if (!Enabled()) return;
    if (ctrl) {
        // An item without a Ctrl handler ignores Ctrl-clicks.
        static const QMetaMethod ctrlSignal = QMetaMethod::fromSignal(&ToolbarControl::CtrlClick);
        if (isSignalConnected(ctrlSignal)) Q_EMIT CtrlClick(SelectedIndex());
        return;
    }
    // The check flips before Click goes out, so a slot that reads IsChecked gets the new state.
    if (checkButton)
        SetIsChecked(!checked_);
    else
        Repaint();
    Q_EMIT Click(SelectedIndex());
}

void ToolbarControl::InvokeRightClick() {
    if (Enabled()) Q_EMIT RightClick(SelectedIndex());
}

void ToolbarControl::InvokeFlyoff(int index) {
    SetSelectedIndex(index);
    // Read back because an override may have refused the index: a dropdown with three titles turns
    // 5 into -1, and no Flyoff follows.
    if (SelectedIndex() == -1) return;
    if (checkButton) SetIsChecked(true);
    Q_EMIT Flyoff(SelectedIndex());
}

}  // namespace Keldra2
