// The base of the toolbars drawn into a host toolbar window (the main toolbar
// and the toggle bar of other frame dialogs): items laid out left and right,
// painted over the host's band after the host paints, and the press, release,
// right-click and hover rules. The host never sees the mouse messages.
#pragma once

#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "ui/MouseUpTimer.h"
#include "ui/Takeover/OverridenWindow.h"
#include "ui/Toolbar/ToolbarControl.h"

namespace Keldra2 {

class ToolTip;

class ToolbarBase : public OverridenWindow {
public:
    ToolbarBase();
    ~ToolbarBase() override;

    void PerformLayout();
    void Dispose();
    // The fly-off delay in milliseconds (the host's fly-off time at first).
    int FlyoffTime() const { return clickTimer.interval(); }
    void SetFlyoffTime(int ms) { clickTimer.setInterval(std::max(ms, 0)); }
    // The items, in layout order; the toolbar owns them.
    const std::vector<std::unique_ptr<ToolbarControl>>& Controls() const { return controls; }
    template <typename T>
    T* AddControl(std::unique_ptr<T> c) {
        T* raw = c.get();
        controls.push_back(std::move(c));
        return raw;
    }
    // The first item drawn under a client point (enabled ones only when asked):
    // an item the toolbar does not paint now takes no mouse.
    ToolbarControl* ControlAt(const QPoint& p, bool enabledOnly);
    ToolTip* toolTip() const { return toolTip_.get(); }
    void SetHwnd(HWND h) override;

    ToolbarControl* heldControl = nullptr;
    int heldMouseButton = 0;  // MK_LBUTTON or MK_RBUTTON
    ToolbarControl* mouseOverControl = nullptr;
    bool mouseInClient = false;
    const int xPadding, yPadding, spacing;

protected:
    virtual void OnLayout();
    virtual bool ShouldPaintControl(ToolbarControl* c) { return c->Visible(); }
    virtual void OnPaint(const QRect& update);
    virtual void OnSizeChanged();
    virtual void OnMouseHover();
    virtual void OnDestroy() { SetHwnd(nullptr); }
    virtual void OnPrePaint() {}
    // Opens the fly-off menu of the held item below it.
    virtual void ShowFlyoff();
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;
    // Paints one item through its back buffer into the window.
    void PaintControl(ToolbarControl* c);

    std::vector<std::unique_ptr<ToolbarControl>> controls;
    QTimer clickTimer;  // the fly-off delay
    // Ends a press released outside the window.
    MouseUpTimer mouseUpTimer;

private:
    void MouseMove(const QPoint& p);
    void Press(const QPoint& p, int button);
    void Release(const QPoint& p, int button, WPARAM keys);
    void FlyoffDelayElapsed();
    std::unique_ptr<ToolTip> toolTip_;
};

}  // namespace Keldra2
