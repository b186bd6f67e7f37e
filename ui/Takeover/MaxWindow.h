// The host main window: while a modal host dialog disables it, the frame
// dialog and its forms leave the topmost band.
#pragma once

#include "ui/Takeover/OverridenWindow.h"

namespace Keldra2 {

class MaxWindow : public OverridenWindow {
public:
    bool mainWindowEnabled = true;

protected:
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;
};

}  // namespace Keldra2
