// Packed device-independent bitmaps (the clipboard's image form): a 40-byte
// header, the colour table (1, 4 and 8 bits a pixel), then the rows, each
// padded to a multiple of 4 bytes, bottom-up unless the height is negative.
#pragma once

#include <cstdint>
#include <vector>

class Bitmap;

namespace Keldra2 {

using PackedDib = std::vector<uint8_t>;

// Replaces `dib` by a 32-bit uncompressed DIB of the same size and row order
// (1, 4, 8 bits through the colour table, 24 bits with a fourth byte 0; 32 bits
// stays as it is). False, leaving `dib` unchanged, for a compressed DIB, a bit
// count of 16 or above 32, no pixels, or a header, colour table, row or colour
// index that the buffer does not hold.
bool ConvertDibTo32(PackedDib& dib);

// A new type-6 bitmap from the DIB, fitted into the target size keeping the
// DIB's aspect (the DIB's own size gives an exact copy). A DIB with no alpha
// (24 bits and below, or 32 bits whose alpha bytes are all 0) is opaque. Null
// when the DIB cannot be converted.
Bitmap* BitmapFromDib(const PackedDib& dib, int targetWidth, int targetHeight);

}  // namespace Keldra2
