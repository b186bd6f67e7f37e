// The host's user-interface services.
#pragma once

#include <cstdint>
#include <cwchar>

#include "engine/api/types.h"

// The host's interface colour `colorID` (ColorManID) as bytes; black without a
// colour manager.
KELDRA_API void GetMaxUIColor(int colorID, uint8_t& R, uint8_t& G, uint8_t& B);
// The checked state of a host custom button (false for a window that is none).
KELDRA_API bool GetButtonChecked(void* hwnd);
// The host's fly-off delay in milliseconds.
KELDRA_API int GetFlyoffTime();
// Registers a window with the host as a modeless dialog (or undoes it); the host's answer.
KELDRA_API bool RegisterDialog(void* hwnd);
KELDRA_API bool UnregisterDialog(void* hwnd);
// Switches the host's keyboard accelerators on and off.
KELDRA_API void EnableAccel();
KELDRA_API void DisableAccel();
// The host's modal HSV dialog at (x, y) (both -1: placed by the host), titled
// `title` (UTF-8). True on OK, with the colour written back; else r, g, b stay.
KELDRA_API bool DoMaxColorPicker(uint8_t& r, uint8_t& g, uint8_t& b, int x, int y, const char* title,
                                 KeldraColorCallback callback);
// Puts a colour on the host's colour clipboard (nothing when it is not loaded).
KELDRA_API void SetClipboardColor(uint8_t r, uint8_t g, uint8_t b);
// The interface's scaling factor: always 1.0.
KELDRA_API float GetDpiScalingFactor();
// A message box of the host (its dialog service: a real box in the host
// application, answered by the scripted service when headless) over `owner`
// (null: the host's main window). `type` is as MessageBoxW takes it: the button
// set (0 OK, 1 OK Cancel, 2 Abort Retry Ignore, 3 Yes No Cancel, 4 Yes No,
// 5 Retry Cancel, 6 Cancel Try-again Continue), the icon (0x10 error, 0x20
// question, 0x30 warning, 0x40 information) and the default button (0x100 the
// second, 0x200 the third). Returns the button pressed (1 OK, 2 Cancel, 3 Abort,
// 4 Retry, 5 Ignore, 6 Yes, 7 No, 10 Try again, 11 Continue); 0 on failure.
KELDRA_API int ShowHostMessage(void* owner, const wchar_t* text, const wchar_t* caption, uint32_t type);
