// The host's render region and its region editing, for the viewer's region
// display and drag-render.
#pragma once

#include "engine/api/types.h"

namespace Keldra2 {

// The region's edges as fractions of the render output's width (l, r) and
// height (t, b).
struct RECTF {
    float l = 0, t = 0, r = 0, b = 0;
};

// Broadcasts the host's notification that asks its frame window to update its
// rollouts (212). Exported under its C++ name.
__attribute__((visibility("default"))) void InvokeQuonRollupsUpdate();

}  // namespace Keldra2

// The active viewport's region as fractions of the output size. False, and
// `r` untouched, without an active viewport or with an output of no size.
KELDRA_API bool KeldraGetRegion(Keldra2::RECTF* r);
// Sets the active viewport's region to the fractions times the output size,
// each edge floor(x + 0.5), and has the host redraw it. False without an
// active viewport or with a fraction that is not a finite number.
KELDRA_API bool KeldraSetRegion(Keldra2::RECTF r);
// The host renders a region (render type 2).
KELDRA_API bool IsRegionType();
// The host's region editing is on (false before InitRegionInterface found it).
KELDRA_API bool IsRegionEditing();
// The index of the viewport a render will use; -1 when none.
KELDRA_API int GetTargetViewport();
// Switches the host's region editing on or off, then has the frame window
// update its rollouts.
KELDRA_API void InvokeEditRegion();
// Finds the host's region-editing interface (its first property tells whether
// editing is on, its first function switches it).
KELDRA_API void InitRegionInterface();
