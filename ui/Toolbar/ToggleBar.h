// The one-button toolbar of a frame dialog that is not the main one: its
// button makes that dialog the main one.
#pragma once

#include <functional>

#include "ui/Toolbar/ToolbarBase.h"
#include "ui/Toolbar/ToolbarButton.h"

namespace Keldra2 {

class ToggleBar : public ToolbarBase {
public:
    ToggleBar();
    void SetHwnd(HWND h) override;
    void SetToggleEnabled(bool on) { btnToggle->SetEnabled(on); }

    ToolbarButton* btnToggle;
    std::function<void()> TogglePressed;

protected:
    void OnMouseHover() override;
};

}  // namespace Keldra2
