// The blur and front-to-back compositing of one depth-of-field layer. Each
// kernel row is kept as its horizontal differences: a source pixel spreads only
// the differences, and a running sum along each target row turns them back
// into the full kernel, so a flat aperture costs two additions a kernel row.
// Edge rows and columns are replicated outside the image. Every target row is
// gathered, summed and composited by one worker on its own, so the rows need
// no locks and rows that are already opaque cost nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/processing/dof_fft_blur.h"
#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

class DoFRenderer;

struct KernelDelta {
    int32_t dx;   // column offset from the source pixel where the difference starts
    int32_t dy;   // row offset (kernel row - half)
    float value;  // kernel(dx) - kernel(dx - 1)
};

// One byte a target row: 1 while the accumulator's row is still open.
using RowFlags = std::vector<uint8_t>;

// Kernel rows in increasing order, within a row in increasing dx.
std::vector<KernelDelta> BuildKernelDeltas(const PlaneBuffer& kernel);

// The source rows of one blur, ready to spread: colour channels that are not
// finite (and, when only counted pixels spread, pixels of alpha 0) as 0, and
// the replicated edge pixels as virtual columns where a row's counted span
// reaches the image's edge. Kept between blurs so its storage is reused.
class SpreadSource {
public:
    struct RowInfo {
        int32_t first = 0, last = -1;  // counted span
        int32_t cLo = 0, cHi = -1;     // columns held, virtual ones included
    };
    void Prepare(const RGBABuffer& source, int32_t firstRow, int32_t lastRow, bool countedOnly, int32_t half);
    // Column c (cLo ... cHi) of prepared row y.
    const RGBAPixel* Row(int32_t y) const { return data_.get() + static_cast<ptrdiff_t>(y) * stride_ + pad_; }
    const RowInfo& Info(int32_t y) const { return info_[static_cast<size_t>(y)]; }
    int32_t firstSource = 0, lastSource = -1;  // source rows, virtual ones included
    FftBlurScratch fft;                        // the FFT path's spectra

private:
    struct Free {
        void operator()(RGBAPixel* p) const { AlignedFree(p); }
    };
    // Rows of stride_ pixels, column 0 at pad_; made for the widest kernel the
    // apertures give, so that the blurs of one call share it. Not initialised:
    // only what Prepare writes is read.
    std::unique_ptr<RGBAPixel[], Free> data_;
    size_t capacity_ = 0;
    std::vector<RowInfo> info_;
    int32_t stride_ = 0, pad_ = 0;
};

// How BlurRows sums: by kernel deltas, by FFT (the same sums to float
// rounding), or by whichever of the two costs less work for this blur.
enum class BlurPath { Deltas, Fft, Cheaper };

// For every target row whose flag is set, in parallel: `emit(y, row)` with the
// w pixels of row y of the blurred source rows firstRow ... lastRow, or a null
// row when nothing reached it. `emit` runs on the workers, once a row.
void BlurRows(const RGBABuffer& source, const PlaneBuffer& kernel, const RowFlags& flags, int32_t firstRow,
              int32_t lastRow, bool countedOnly, SpreadSource& scratch,
              const std::function<void(int32_t, const RGBAPixel*)>& emit, BlurPath path = BlurPath::Deltas);

// pixel(x) += pixel(x - 1) for x = 1 ... width - 1.
void PrefixSumRow(RGBAPixel* row, int32_t width);

// Composites `layer` (null: a row of zeros) under row `y` of the accumulator.
// True unless some pixel it changed was left with alpha below 1.
bool CompositeRowUnder(RGBABuffer& accumulator, const RGBAPixel* layer, int32_t y, int32_t width);

// Blurs `layer` with the kernel of the depth range's nearer radius and
// composites it under the accumulator, clearing the flags of rows that become
// opaque.
void BlurAndCompositeLayer(DoFRenderer& renderer, const RGBABuffer& layer, RGBABuffer& accumulator,
                           RowFlags& flags, int32_t firstRow, int32_t lastRow, float zMin, float zMax,
                           bool countedOnly, SpreadSource& scratch);

}  // namespace Keldra2
