// The glare kernel.
#pragma once

#include "engine/api/types.h"

// Makes the glare kernel from built-in preset `id` (1 "Sun", 2 to 6 "4 Blades"
// to "8 Blades", 7 "Random rays"); an unknown id is logged and leaves the
// kernel as it was.
KELDRA_API void SetGlarePreset(int id);
// Makes the glare kernel from record `id` (restored from its cache file for the
// copy when it is unloaded); 0, an unknown id or a record that cannot be read
// leave no kernel (the last two logged).
KELDRA_API void SetGlareImage(int id);
