// Exports of the render capture: the current render type, the render progress
// and the rendered view's name, and the hand-back of frame windows.
#pragma once

#include "engine/api/types.h"

// The render type of the last render that was not a material-editor render.
KELDRA_API int GetCurRenderType();
// The position of the batch frame-progress bar during a batch render, else of
// the standard progress bar; 0xFFFFFFFF while that bar was never found.
KELDRA_API unsigned GetRenderProgress();
// The view's name into `name` (64 bytes, cut to 63 and terminated): the render
// view (or the current batch view's camera) with `useRendView`, else the
// active view. Returns the camera node's handle for a camera view, else 0.
KELDRA_API int GetActiveViewportName(char* name, bool useRendView);
// The user interface gave `window` back: a later frame-window notification
// may hand it over again.
KELDRA_API void RemoveQuonHWnd(void* window);
