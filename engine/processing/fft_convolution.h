// 2-D FFT convolution of float RGBA images (the glare step's convolution).
// Each complex cell carries the four channels in four lanes, so one transform
// does R, G, B and A at once. An image is placed into a zero-padded complex
// buffer, transformed along rows, transposed in place and transformed along the
// former columns; a forward spectrum is therefore stored transposed (W rows of H
// cells) and the inverse transform restores the normal layout.
//
// Convolution: place the image with edge padding at a non-negative offset, the
// kernel without padding at minus half its size (its centre wraps to cell 0, 0),
// transform both, MultiplySpectra, transform back, ExtractReal.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// Four real lanes (R, G, B, A) then four imaginary lanes.
struct alignas(32) ComplexCell {
    float re[4];
    float im[4];
};
static_assert(sizeof(ComplexCell) == 32);

// The smallest size >= n whose only prime factors are 2, 3 and 5.
int NextFastSize(int n);

// One-dimensional four-lane transform of a fixed length and direction:
// mixed radix (4, 2, 3, 5 and a generic odd radix), unnormalised.
class FourLaneFft {
public:
    FourLaneFft(int n, bool inverse);
    int Size() const { return n_; }
    bool Inverse() const { return inverse_; }
    // out = DFT(in); in and out must not overlap.
    void Transform(const ComplexCell* in, ComplexCell* out) const;

private:
    struct Twiddle {
        float re, im;
    };
    void Work(ComplexCell* out, const ComplexCell* in, int64_t fstride, int factorIndex) const;
    void Butterfly2(ComplexCell* out, int64_t fstride, int m) const;
    void Butterfly3(ComplexCell* out, int64_t fstride, int m) const;
    void Butterfly4(ComplexCell* out, int64_t fstride, int m) const;
    void Butterfly5(ComplexCell* out, int64_t fstride, int m) const;
    void ButterflyGeneric(ComplexCell* out, int64_t fstride, int m, int p) const;

    int n_;
    bool inverse_;
    std::vector<Twiddle> twiddles_;
    std::vector<int> factors_;  // pairs (radix p, remaining length m)
};

// width x height cells, 32-byte aligned, zeroed at creation; never row-padded.
class ComplexImageBuffer {
public:
    int32_t width = 0;
    int32_t stride = 0;
    int32_t height = 0;
    ComplexCell* cells = nullptr;

    // Raises std::bad_alloc when the cells cannot be had. Without `zero` the
    // cells are left for the caller to write, every one of them.
    ComplexImageBuffer(int32_t w, int32_t h, bool zero = true);
    ComplexImageBuffer(const ComplexImageBuffer&) = delete;
    ComplexImageBuffer& operator=(const ComplexImageBuffer&) = delete;
    ~ComplexImageBuffer();

    ComplexCell* Row(int32_t y) { return cells + static_cast<int64_t>(y) * stride; }
    const ComplexCell* Row(int32_t y) const { return cells + static_cast<int64_t>(y) * stride; }
    // In place: square buffers swap across the diagonal in parallel, others
    // follow the permutation's cycles on one thread (one bit a cell to mark them).
    void Transpose();
};

class PaddedComplexImage {
public:
    // Places `source` with its pixel (0, 0) at (offsetX, offsetY) of a W x H
    // buffer; negative offsets wrap. With `padEdges` the cells around the
    // source repeat its edge pixels (negative offsets are refused then).
    PaddedComplexImage(const RGBABuffer& source, int32_t W, int32_t H, int32_t offsetX, int32_t offsetY,
                       bool padEdges);

    ComplexImageBuffer buffer;
    int32_t offsetX = 0, offsetY = 0;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t width = 0, height = 0;
};

// In place; forward leaves the spectrum transposed, inverse (normalised by
// 1 / (W x H)) takes that layout and restores the normal one. `realSignal`
// says the signal is real (forward: imaginary parts 0; inverse: the spectrum
// of a real image): its rows then go through the transforms two at a time and
// half of the other pass follows from the spectrum's symmetry, about half the
// work for the same result.
void Fft2D(PaddedComplexImage& image, bool inverse, bool realSignal = false);
// a = a x b, cell by cell, for two spectra of the same size.
void MultiplySpectra(PaddedComplexImage& a, const PaddedComplexImage& b);
// The real lanes of the source region into `out` (sourceWidth x sourceHeight).
void ExtractReal(const PaddedComplexImage& image, RGBABuffer& out);

}  // namespace Keldra2
