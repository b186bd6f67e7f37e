// The host's message boxes, through its dialog service (MessageBoxW where the
// host has windows), so that a host without a display never waits for a person.
#pragma once

#include "platform/sdk/max_types.h"

namespace Keldra2 {

// `owner` null: the host's main window. `type` as MessageBoxW takes it; the
// button pressed.
int HostMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

}  // namespace Keldra2
