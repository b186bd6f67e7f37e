// The layer blur by FFT: the same sums as the kernel-delta spread (every
// source row convolved with the kernel, uncounted pixels as 0, edge pixels
// replicated as virtual rows and columns), at a cost that does not grow with
// the kernel. Only the band of target rows that are still open is produced:
// the transform covers that band and the kernel's reach around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/processing/fft_convolution.h"

namespace Keldra2 {

class SpreadSource;

// Storage of one blur's half spectra, kept between blurs so that its pages are
// only faulted in once.
class FftBlurScratch {
public:
    FftBlurScratch() = default;
    FftBlurScratch(const FftBlurScratch&) = delete;
    FftBlurScratch& operator=(const FftBlurScratch&) = delete;
    ~FftBlurScratch();
    // At least n cells, contents undefined.
    ComplexCell* Cells(size_t n);

private:
    ComplexCell* cells_ = nullptr;
    size_t capacity_ = 0;
};

// The open target rows that prepared rows can reach, and the transform's size.
struct FftBlurPlan {
    int32_t firstTarget = 0, lastTarget = -1;  // band of target rows (open ends)
    int32_t width = 0, height = 0;             // transform size
    int32_t half = 0;
    int32_t sourcePairs = 0;  // pairs of transform rows that hold source pixels
    bool Empty() const { return lastTarget < firstTarget; }
    // Estimated time of the transform in nanoseconds of one thread.
    double Cost() const;
};

FftBlurPlan PlanFftBlur(const SpreadSource& src, int32_t w, int32_t h, int32_t kernelWidth,
                        const std::vector<uint8_t>& flags);

// The time of one four-lane multiply-add of the delta spread, in the units of
// FftBlurPlan::Cost.
inline constexpr double kDeltaStepNs = 0.6;

// `emit(y, row)` for every target row whose flag is set, on the workers, once a
// row: the w blurred pixels, or null for rows outside the band.
void FftBlurRows(const SpreadSource& src, int32_t w, int32_t h, const PlaneBuffer& kernel,
                 const std::vector<uint8_t>& flags, const FftBlurPlan& plan, FftBlurScratch& scratch,
                 const std::function<void(int32_t, const RGBAPixel*)>& emit);

}  // namespace Keldra2
