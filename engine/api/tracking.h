// Exports of mouse-follow rendering: the user interface keeps the tracking
// record that the library's renderer callback answers from.
#pragma once

#include "engine/api/types.h"

// The current renderer supports tracking (the start-up script decides).
KELDRA_API void SetTrackingSupported(bool state);
// The user switched tracking on or off; the renderer sees it at once.
KELDRA_API void SetTrackingActive(bool state);
// The pointer's pixel in the image being rendered.
KELDRA_API void SetTrackingCoordinates(int x, int y);
