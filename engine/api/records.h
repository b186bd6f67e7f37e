// Image records.
#pragma once

#include "engine/api/types.h"

// 1, or 0 when no record has `id`.
KELDRA_API int KeldraUnloadImage(int id);
KELDRA_API void KeldraDeleteImage(int id);
// Bits per channel of the record's type (8, 16, 32; 0 for an unknown type or id).
KELDRA_API int GetDepth(int id);
