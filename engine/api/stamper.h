// The stamp's services of the library.
#pragma once

#include "engine/api/types.h"

// Has the start-up script read the renderer values the stamp's current image
// asks for ("Keldra2Rol.ResolveStamperParameters()"); whether the script ran.
KELDRA_API bool ResolveStamperParameters();
