// ImagePixelBuffer: the 2-D float image all processing works on. Rows are padded
// to a multiple of 4 pixels and storage is 16-byte aligned, so per-pixel code can
// always take four pixels at a time with aligned loads.
//   ImagePixelBuffer<RGBAPixel>  four floats R, G, B, A a pixel (images)
//   ImagePixelBuffer<float>      one float a pixel (depth planes, weights, kernels)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/api/types.h"
#include "platform/sdk/max_types.h"

class Bitmap;

namespace Keldra2 {

struct ImageRecord;

// One pixel, laid out as the host's float pixel so that host reads go straight in.
struct alignas(16) RGBAPixel {
    float r, g, b, a;
};
static_assert(sizeof(RGBAPixel) == sizeof(BMM_Color_fl), "host float pixels are four floats");

inline constexpr const char* kAllocError = "Failed to allocate aligned memory for ImagePixelBuffer";

// Elements per row: the width rounded up to a multiple of 4 (width 0 gives 4).
inline int32_t StrideFor(int32_t width) { return ((width - 1) / 4) * 4 + 4; }

// 32-byte aligned storage (enough for the widest cell kept in it, the FFT's
// complex cells); raises the allocation error when it cannot be had.
void* AlignedAlloc(uint64_t bytes);
void AlignedFree(void* p);

template <typename T>
class ImagePixelBuffer {
public:
    int32_t stride = 0;
    int32_t height = 0;
    int32_t width = 0;
    int32_t imageId = 0;
    bool filled = false;
    T* data = nullptr;

    ImagePixelBuffer() = default;
    // Storage for width x height; the elements are not initialised.
    ImagePixelBuffer(int32_t w, int32_t h) : stride(StrideFor(w)), height(h), width(w) { Allocate(); }
    // Size from the record's description, then the whole image filled from its bitmap.
    explicit ImagePixelBuffer(const ImageRecord& record);
    ImagePixelBuffer(const ImagePixelBuffer& o);
    ImagePixelBuffer(ImagePixelBuffer&& o) noexcept { Swap(o); }
    ImagePixelBuffer& operator=(ImagePixelBuffer o) noexcept {
        Swap(o);
        return *this;
    }
    ~ImagePixelBuffer() { Release(); }

    // stride x height elements, 16-byte aligned; byte count in 64 bits. Frees any
    // storage held before.
    void Allocate();
    void Release() {
        AlignedFree(data);
        data = nullptr;
    }

    T* Row(int32_t y) { return data + static_cast<ptrdiff_t>(y) * stride; }
    const T* Row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
    T& At(int32_t x, int32_t y) { return Row(y)[x]; }
    const T& At(int32_t x, int32_t y) const { return Row(y)[x]; }

    void Swap(ImagePixelBuffer& o) noexcept {
        std::swap(stride, o.stride);
        std::swap(height, o.height);
        std::swap(width, o.width);
        std::swap(imageId, o.imageId);
        std::swap(filled, o.filled);
        std::swap(data, o.data);
    }

    // ---- RGBA form ----
    // Reads `region` of `bitmap` into the buffer; with `update` (and a filled
    // buffer) copies only the changed tail of each changed row and narrows
    // `region` to what changed.
    void FillFromBitmap(int32_t id, const Bitmap* bitmap, Rect& region, bool update);
    // Fills the whole buffer from premultiplied 8-bit B, G, R, A rows.
    void FillFromBGRA(const uint8_t* bytes, int32_t rowBytes);
    // Divides each pixel by the weight at its position where the weight is above 0.
    void DivideByWeights(const ImagePixelBuffer<float>& weights);

    // ---- plane form ----
    // The plane fill: red where alpha is not exactly 0, else 0.
    void FillPlaneFromBitmap(int32_t id, const Bitmap* bitmap, Rect region);
    void DivideBy(const ImagePixelBuffer<float>& other);
    // Divides by the sum of the image's elements (a zero sum leaves it as it is).
    void Normalize();
};

using RGBABuffer = ImagePixelBuffer<RGBAPixel>;
using PlaneBuffer = ImagePixelBuffer<float>;

// The padded copy (MakePadded): the image with a frame of `border` replicated edge pixels.
class PaddedImagePixelBuffer : public ImagePixelBuffer<RGBAPixel> {
public:
    int32_t border = 2;
};

PaddedImagePixelBuffer MakePadded(const RGBABuffer& source);
// Copies the top-left width x height pixels of `source` into `target`.
void CopyRegion(RGBABuffer& target, const RGBABuffer& source, int32_t width, int32_t height);

// Allocator of aligned growable scratch rows (the blurs' per-thread rows): 16
// bytes, or the element's own alignment when that is more.
template <typename T>
struct AlignedAllocator {
    using value_type = T;
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n == 0) return nullptr;
        if (n > (std::size_t(1) << 60) - 1)
            throw std::length_error("aligned_allocator<T>::allocate() - Integer overflow.");
        void* p = nullptr;
        if (posix_memalign(&p, std::max<std::size_t>(16, alignof(T)), n * sizeof(T)) != 0)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U>
    bool operator==(const AlignedAllocator<U>&) const {
        return true;
    }
};

}  // namespace Keldra2
