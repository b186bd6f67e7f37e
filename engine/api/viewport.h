// Exports of the viewport grab: the active viewport's picture as a history
// image at the render output size.
#pragma once

#include "engine/api/types.h"

// Resizes the host's viewport panel until the active viewport's drawing area
// has the render output size, runs the start-up script's
// "Keldra2Rol.history.AddViewportGrab maxFileName" (whose entry calls
// GetViewportImage), and puts the panel, the viewport's grid and safe frame and
// the selection back. 1 when that made a record; -1 when the host has no
// viewport panel, the viewport is collapsed (zero size), a host call or the
// script failed, or the script made no record.
KELDRA_API int GrabViewport();
// Captures the active viewport's drawing area into a copy record `id` (type 7,
// element "Main") with cache file `filename`; has-alpha when `alpha`. `width`
// and `height` receive its size, both 0 when nothing was captured.
KELDRA_API void GetViewportImage(int id, const char* filename, bool alpha, int& width, int& height);
