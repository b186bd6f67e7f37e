// The host's progress windows and rendered-frame windows, found by their
// window classes among the host's windows.
#pragma once

#include <vector>

#include "platform/sdk/max_types.h"

namespace Keldra2 {

class ProgressWindowFinder {
public:
    // The standard render progress window: a visible dialog owned by `mainWindow`
    // with exactly 2 progress bars, 1 to 3 buttons and 1 rollup window among its
    // direct children. Every candidate examined leaves its first progress bar as
    // the standard bar, found or not.
    static bool FindStandard(HWND mainWindow);
    // The Batch Render progress window: any visible dialog with exactly 3 direct
    // progress bars; its first two are the overall and the frame bars.
    static bool FindBatch();

    // The standard bar's position, 0xFFFFFFFF while there is none. Exported
    // under its C++ name: the user interface calls it.
    __attribute__((visibility("default"))) static unsigned GetProgBarPos();
    static unsigned BatchFrameProgress();
    static unsigned BatchOverallProgress();

    // The bars as the searches left them (tests read them).
    static HWND StandardBar();
    static HWND BatchOverallBar();
    static HWND BatchFrameBar();
    // Forgets every bar found (tests start from here).
    static void Reset();
};

// The host's rendered-frame window that the user interface does not hold yet:
// a dialog owned by `mainWindow`, not in `tracked`, whose first child is its
// image window ("BitmapWindow"). Null when there is none.
HWND FindFrameWindow(HWND mainWindow, const std::vector<HWND>& tracked);

}  // namespace Keldra2
