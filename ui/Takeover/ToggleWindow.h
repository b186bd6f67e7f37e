// A frame dialog that is not the main one: it gets a toggle button on its
// toolbar that makes it the main one.
#pragma once

#include <memory>

#include "ui/Takeover/OverridenWindow.h"
#include "ui/Toolbar/ToggleBar.h"

namespace Keldra2 {

class ToggleWindow : public OverridenWindow {
public:
    ToggleWindow(HWND dialog, HWND toolbar);
    ~ToggleWindow() override;

    // Makes this dialog the main one (the old main one becomes a toggle
    // window). Checked first: a dialog that lost its windows changes nothing
    // and gives false.
    bool DoToggle();
    ToggleBar* toggleBar() const { return toggleBar_.get(); }
    HWND ToolbarHwnd() const { return toolbarHwnd_; }
    void PaintBG();

protected:
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void OnSizeChanged();
    std::unique_ptr<ToggleBar> toggleBar_;
    HWND toolbarHwnd_;
    QRect rolloutBand_;
};

}  // namespace Keldra2
