// ICC transforms: a profile converted to sRGB by Little CMS once, when it is
// loaded, and baked into a lattice of the ICC LUT store, so that the pipeline's
// ICC stage costs one lattice lookup per pixel.
#pragma once

#include <string>

namespace Keldra2 {

// Samples per axis of a baked lattice (33 planes with the padding plane).
constexpr int kIccLatticeSize = 32;

// Selects the transform for the next processing call and sets the ICC store's
// weight (its log input and swap are always off). An id of 0, an id that names
// no transform or a transform without lattice turns the stage off. Returns
// whether the ICC stage runs.
bool SetCurrentIccTransform(int id, float weight);
// The transform handle selected for the next call, or none.
void* CurrentIccTransform();
bool IccActive();

// The id of the lattice baked for transform `id`, or 0.
int IccLatticeId(int id);

// The last error Little CMS reported (0 and empty at start).
int LastCmsErrorCode();
std::wstring LastCmsErrorText();

}  // namespace Keldra2
