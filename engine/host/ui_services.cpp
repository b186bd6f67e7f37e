// The host's user-interface services as the user-interface module calls them.
#include "engine/exports.h"

KELDRA_API float GetDpiScalingFactor() { return 1.0f; }
