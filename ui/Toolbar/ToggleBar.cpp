/*
 * Builds a toolbar with a single right-aligned button and passes its clicks on to the
 * TogglePressed callback, which the owner has to set.
 */
#include "ui/Toolbar/ToggleBar.h"

#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Toolbar/IconProvider.h"
#include "ui/Toolbar/ToolTip.h"
#include "ui/Toolbar/Toolbar.h"

namespace Keldra2 {

ToggleBar::ToggleBar() {
    IconProvider* icons = Root::GetIconProvider();
    const QImage icon = icons ? icons->GetIcon(24) : QImage();
    const int size = Toolbar::ButtonSize();
    btnToggle =
        AddControl(std::make_unique<ToolbarButton>(this, QSize(size, size), icon, std::vector<QImage>{icon}));
    btnToggle->Alignment = ToolbarAlignment::Right;
    btnToggle->toolTips = {Resources::btnToggleTT()};
    QObject::connect(btnToggle, &ToolbarControl::Click, [this](int) {
        // A click before the callback is set does nothing.
        if (TogglePressed) TogglePressed();
    });
}

void ToggleBar::SetHwnd(HWND h) {
    ToolbarBase::SetHwnd(h);
    // A null handle goes no further than the base class, as there is no window to activate or lay
    // out.
    if (!h) return;
    SetActive(true);
    PerformLayout();
}

void ToggleBar::OnMouseHover() {
    if (mouseOverControl == btnToggle) toolTip()->SetTip(btnToggle->ActiveTooltip());
}

}  // namespace Keldra2
