// Image cache files, and live records over the host's render and bake bitmaps.
#pragma once

#include "engine/api/types.h"

// Creates record `id` from an existing cache file (`filename` UTF-8) and reports
// its size, depth (bits a channel), the gamma it was written with, its element
// type and name (`elementName`: 32 bytes). 1 on success, 0 on failure (nothing
// is created then).
KELDRA_API int LoadFromCache(int id, const char* filename, int& width, int& height, int& depth,
                             float& originalGamma, int& elementType, char* elementName);

// Creates live record `id` over the host's last rendered image and reports its
// size and the render pixel aspect; without a rendered image nothing changes.
KELDRA_API void InitLiveBuffer(int id, const char* cachePath, int& width, int& height, float& pixelAspect);
// Detaches live record `id` into a copy with its cache file (not on a network
// render node); anything else is left alone.
KELDRA_API void CloseLiveBuffer(int id);
// Render elements of the current manager (enabled or not); 0 without one or when switched off.
KELDRA_API int GetNumActiveRenderElements();
// Record `newID` over element `index` (type 1); `name` (32 bytes) gets its name. 1 when made.
KELDRA_API int GetRenderElement(int index, int newID, const char* cachePath, char* name, bool asCopy);
// Enabled bake elements of the single selected node.
KELDRA_API int GetNumActiveBakeElements();
// Whether the single selected node's first bake element has a bitmap.
KELDRA_API bool AreBakeElementsAvailable();
// Record `newID` over bake element `index` (type 3), with its size. 1 when made.
KELDRA_API int GetBakeElement(int index, int newID, const char* cachePath, char* name, bool asCopy,
                              int& width, int& height);
// Live record `id` (type 3, "Main") over the bitmap the render-to-texture script hands over.
KELDRA_API bool InitBakeBuffer(int id, const char* cachePath, int& width, int& height, float& pixelAspect);
