// Takes over a frame dialog the host shows: the first suitable one becomes
// the main frame dialog, every other one a toggle window.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace Keldra2 {

class WindowGrabber {
public:
    // Throws std::runtime_error, changing nothing, for a dialog that cannot be
    // taken over (not exactly one image window, no toolbar, fewer than two
    // rollouts for the main one).
    static void GetQuonHandles(HWND dialog);
    // The direct children of a window, in the order the system enumerates them.
    static std::vector<HWND> GetChildWindows(HWND h);
    static std::vector<HWND> FilterByClass(const std::vector<HWND>& list, const std::wstring& className);
};

}  // namespace Keldra2
