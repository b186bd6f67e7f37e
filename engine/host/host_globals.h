// Values the plug-in takes from the host once, when it loads.
#pragma once

#include <string>

#include "platform/sdk/core_interface.h"

namespace Keldra2 {

Interface14* CoreInterface14();
Interface11* CoreInterface11();
// The host's main window, asked once.
HWND MaxMainWindow();
// "EditRenderRegion.UpdateRegion()"
const std::wstring& UpdateRegionScript();
// Tests that link the plug-in before the host has its windows: takes the
// load-time values again.
void RetakeLoadTimeValuesForTests();
// The plug-in's module handle (for its resources).
HMODULE ThisModule();
// Makes the library's resources findable through ThisModule() (once).
void AnnounceLibraryResources();

}  // namespace Keldra2
