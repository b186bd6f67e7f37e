// 3D LUTs and ICC transforms.
#pragma once

#include "engine/api/types.h"

// Stores a lattice of `size` samples per axis (1 ... 256) read from the padded
// (size + 1)^3 RGB triples at `values`; values below 0 are stored as 0. The new
// id (never 0), or 0 when the size is out of range or the lattice cannot be made.
KELDRA_API int Create3DLUT(int size, float* values);
// Frees the lattice of `id`; an id that names no lattice is ignored.
KELDRA_API void DeleteLUT(int id);
// Builds the transform from the RGB profile `filename` (UTF-8) to sRGB with the
// Little CMS rendering intent (0 perceptual ... 3 absolute colorimetric) and
// bakes it into a lattice. The new id (never 0), or 0 on failure; the reason is
// kept for GetLastCmsError.
KELDRA_API int CreateIccTransform(const char* filename, int intent, bool compensateBlackpoint);
// Frees the transform of `id` and its lattice; an unknown id is ignored.
KELDRA_API void DeleteIccTransform(int id);
// The last error Little CMS reported: its code, and its text (UTF-8) cut to fit
// `bufferLength` bytes with the terminating zero.
KELDRA_API void GetLastCmsError(int& code, char* buffer, int bufferLength);
