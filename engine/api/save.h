// Saving an image element through the display pipeline, and the layered PSD
// export of several elements.
#pragma once

#include <cstdint>

#include "engine/api/types.h"

// Writes record settings->id, processed as the viewer shows it (effects, colour
// pipeline, the stamp over it), to `filename` (UTF-8; null asks the user with the
// host's save dialog). The stamp is 8-bit premultiplied B, G, R, A of the
// record's size, rows `stampStride` bytes apart; stride 0 for none. `quiet`
// keeps the host's own dialogs closed while writing. 1 when the file was
// written, else 0; a failed write leaves any earlier file as it was.
KELDRA_API int SaveToFile(const Keldra2::ImageSaveSettings* settings, const uint8_t* stampFirstPixel,
                          int stampStride, bool quiet, const char* filename);
// Writes one layer for each of the `numLayers` records (first = bottom) and,
// with a stamp, a top layer "Stamper" into the PSD (or PSB) `filename`.
// `alphaAsMask` puts each alpha into a user mask instead of the transparency;
// `quiet` has no effect. 1 when the file was written, else 0.
KELDRA_API int SaveToPsd(const Keldra2::ImageSaveSettings* layers, int numLayers, bool alphaAsMask,
                         const uint8_t* stampFirstPixel, int stampStride, bool quiet,
                         const wchar_t* filename);
