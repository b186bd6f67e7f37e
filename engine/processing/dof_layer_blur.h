// The blur and front-to-back compositing of one depth-of-field layer. The blur
// is a scatter of every source pixel through the kernel, with each kernel row
// stored as its horizontal differences: the scatter adds the differences and a
// running sum along each target row turns them back into the full kernel, so a
// flat aperture costs two additions a kernel row. Edge rows and columns are
// replicated outside the image.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

class DoFRenderer;

struct KernelDelta {
    int32_t dx;   // column offset from the source pixel where the difference starts
    int32_t dy;   // row offset (kernel row - half)
    float value;  // kernel(dx) - kernel(dx - 1)
};

// One bit a target row: set while the accumulator's row is still open.
using RowFlags = std::vector<bool>;

// Kernel rows in increasing order, within a row in increasing dx.
std::vector<KernelDelta> BuildKernelDeltas(const PlaneBuffer& kernel);

// Adds the deltas of the source rows firstRow ... lastRow into `target` (the
// source's size); rows whose flag is clear receive nothing. With `countedOnly`
// only pixels whose alpha is not 0 spread. Colour channels that are not finite
// count as 0.
void SplatKernelDeltas(const RGBABuffer& source, RGBABuffer& target, const PlaneBuffer& kernel,
                       const RowFlags& flags, int32_t firstRow, int32_t lastRow, bool countedOnly);

// pixel(x) += pixel(x - 1) for x = 1 ... width - 1.
void PrefixSumRow(RGBAPixel* row, int32_t width);

// Composites `layer` (null: a row of zeros) under row `y` of the accumulator.
// True unless some pixel it changed was left with alpha below 1.
bool CompositeRowUnder(RGBABuffer& accumulator, const RGBAPixel* layer, int32_t y, int32_t width);

// Blurs `layer` with the kernel of the depth range's nearer radius and
// composites it under the accumulator, clearing the flags of rows that become
// opaque. `scratch` is any RGBA image of the layer's size (its pixels are
// overwritten).
void BlurAndCompositeLayer(DoFRenderer& renderer, const RGBABuffer& layer, RGBABuffer& accumulator,
                           RowFlags& flags, int32_t firstRow, int32_t lastRow, float zMin, float zMax,
                           bool countedOnly, RGBABuffer& scratch);

}  // namespace Keldra2
