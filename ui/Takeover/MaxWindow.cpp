/*
 * Passes each message to the host and, after WM_ENABLE, records the new state and moves the frame
 * dialog into or out of the topmost band.
 */
#include "ui/Takeover/MaxWindow.h"

#include "ui/Root.h"
#include "ui/Takeover/MainWindow.h"

namespace Keldra2 {

LRESULT MaxWindow::WndProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_ENABLE) return CallHost(msg, w, l);
    const LRESULT r = CallHost(msg, w, l);
    mainWindowEnabled = w != 0;
    if (MainWindow* m = Root::GetMainWindow()) m->SetChildrenTopmost(mainWindowEnabled);
    return r;
}

}  // namespace Keldra2
