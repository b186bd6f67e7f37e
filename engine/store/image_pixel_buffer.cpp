/*
 * Allocates, fills, copies and rescales the aligned pixel rows that image work runs on. Storage
 * comes from AlignedAlloc by way of Allocate, which sizes it from stride and height, so those must
 * be set first. The fills then read a host bitmap or 8-bit rows into it and set the filled flag,
 * which later decides whether an update may compare against the old pixels or must read everything
 * again. The dividing and padding functions work on buffers that already hold pixels. Columns from
 * width up to stride are padding, and the bitmap and byte fills do not set them when given regions
 * within the width.
 */
#include "engine/store/image_pixel_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/common/parallel.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

namespace Keldra2 {
namespace {
constexpr uint64_t kHugePage = 2u << 20;
}  // namespace

void* AlignedAlloc(uint64_t bytes) {
    // A zero-sized request still gets a real block, so a null result can only mean failure.
    if (bytes == 0) bytes = 32;
    void* p = nullptr;
    // Keeps the rounding below from wrapping and the casts to size_t from cutting the count short.
    if (bytes > static_cast<uint64_t>(std::numeric_limits<size_t>::max()) - kHugePage)
        throw std::runtime_error(kAllocError);
    // Whole images (a 4K one is 133 MB) in huge pages where the system offers
    // them: first touching them then costs a fault per 2 MiB, not per 4 KiB.
    if (bytes >= 4 * kHugePage) {
        // std::aligned_alloc wants a size that is a multiple of the alignment: 9 MiB becomes 10
        // MiB.
        const size_t rounded = static_cast<size_t>((bytes + kHugePage - 1) / kHugePage * kHugePage);
        p = std::aligned_alloc(kHugePage, rounded);
        if (!p) throw std::runtime_error(kAllocError);
        ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
        return p;
    }
    if (posix_memalign(&p, 32, static_cast<size_t>(bytes)) != 0 || !p) throw std::runtime_error(kAllocError);
    return p;
}

// Both allocation paths above return memory that free accepts, and null is accepted too.
void AlignedFree(void* p) { std::free(p); }

template <typename T>
void ImagePixelBuffer<T>::Allocate() {
    // The old block goes first, so a throw further down leaves data null rather than dangling.
    Release();
    if (stride < 0 || height < 0) throw std::runtime_error(kAllocError);
    // 64-bit byte count; a count that does not fit 64 bits cannot be allocated either.
    const uint64_t elems = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    // Two non-negative 32-bit factors cannot overflow 64 bits, but multiplying by the element size
    // can, hence the check by division.
    if (elems > std::numeric_limits<uint64_t>::max() / sizeof(T)) throw std::runtime_error(kAllocError);
    data = static_cast<T*>(AlignedAlloc(elems * sizeof(T)));
}

template <typename T>
ImagePixelBuffer<T>::ImagePixelBuffer(const ImagePixelBuffer& o)
    : stride(o.stride), height(o.height), width(o.width), imageId(o.imageId), filled(o.filled) {
    // data is still null here from its default initialiser, so the Release inside Allocate frees
    // nothing.
    Allocate();
    if (o.data)
        std::memcpy(data, o.data, static_cast<size_t>(stride) * static_cast<size_t>(height) * sizeof(T));
}

template <>
void ImagePixelBuffer<RGBAPixel>::FillFromBitmap(int32_t id, const Bitmap* bitmap, Rect& region,
                                                 bool update) {
    imageId = id;
    // An unfilled buffer has no old pixels to compare with, so the caller's region is replaced by
    // the whole image and written back through the reference.
    if (!filled) {
        region = Rect{0, 0, width, height};
        update = false;
    }
    // Without pixels to read the buffer holds nothing of the image.
    if (!bitmap) {
        filled = false;
        return;
    }
    const int n = region.right - region.left;
    if (n <= 0) {
        filled = true;
        return;
    }
    if (!update) {
        // Rows in parallel: a whole 4K image is read on every save and PSD layer.
        const int left = region.left;
        // Each row writes its own memory, so the rows need no locking. Nothing clips the region:
        // it must lie inside the buffer.
        ParallelRows(region.top, region.bottom,
                     [&](int y) {
                         bitmap->GetLinearPixels(left, y, n, reinterpret_cast<BMM_Color_fl*>(Row(y) + left));
                     },
                     {.grain = 8});
        filled = true;
        return;
    }
    RGBAPixel* scratch = static_cast<RGBAPixel*>(AlignedAlloc(static_cast<uint64_t>(n) * sizeof(RGBAPixel)));
    int firstRow = -1, lastRowEnd = -1, minColumn = n;
    for (int y = region.top; y < region.bottom; ++y) {
        // A row that cannot be read keeps its old pixels and does not count as changed.
        if (!bitmap->GetLinearPixels(region.left, y, n, reinterpret_cast<BMM_Color_fl*>(scratch))) continue;
        RGBAPixel* row = Row(y) + region.left;
        int c = 0;
        for (; c < n; ++c) {
            const RGBAPixel& s = scratch[c];
            const RGBAPixel& d = row[c];
            // Numeric equality: a NaN never equals itself, so it counts as changed.
            if (!(s.r == d.r && s.g == d.g && s.b == d.b && s.a == d.a)) break;
        }
        if (c == n) continue;
        if (firstRow == -1)
            firstRow = y;
        else
            lastRowEnd = y + 1;
        minColumn = std::min(minColumn, c);
        // Everything from the first difference to the row's end is copied, equal pixels included,
        // which is why region.right is never narrowed. With left 10 and first differences at
        // columns 5 and 3 in two rows, left becomes 13.
        std::memcpy(row + c, scratch + c, static_cast<size_t>(n - c) * sizeof(RGBAPixel));
    }
    AlignedFree(scratch);
    if (firstRow > -1 && lastRowEnd > -1) {
        region.left += minColumn;
        region.top = firstRow;
        region.bottom = lastRowEnd;
    }
    filled = true;
}

template <>
void ImagePixelBuffer<RGBAPixel>::FillFromBGRA(const uint8_t* bytes, int32_t rowBytes) {
    imageId = 0;
    const float k = 1.0f / 255.0f;  // 255 * k rounds to exactly 1: opaque pixels stay undivided
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = bytes + static_cast<ptrdiff_t>(y) * rowBytes;
        RGBAPixel* dst = Row(y);
        for (int x = 0; x < width; ++x) {
            float b = src[4 * x] * k, g = src[4 * x + 1] * k, r = src[4 * x + 2] * k, a = src[4 * x + 3] * k;
            // Undoes the premultiplication: red 64 with alpha 128 gives 0.5. Alpha 0 is left out
            // to avoid dividing by zero.
            if (a > 0.0f && a < 1.0f) {
                r /= a;
                g /= a;
                b /= a;
            }
            dst[x] = {r, g, b, a};
        }
    }
    filled = true;
}

template <>
void ImagePixelBuffer<RGBAPixel>::DivideByWeights(const ImagePixelBuffer<float>& weights) {
    for (int y = 0; y < height; ++y) {
        RGBAPixel* row = Row(y);
        const float* w = weights.Row(y);
        // Runs over the padding as well, up to the shorter stride; weights needs at least as many
        // rows as this buffer.
        const int n = std::min(stride, weights.stride);
        for (int x = 0; x < n; ++x) {
            if (w[x] > 0.0f) {
                row[x].r /= w[x];
                row[x].g /= w[x];
                row[x].b /= w[x];
                row[x].a /= w[x];
            }
        }
    }
}

template <>
void ImagePixelBuffer<float>::FillPlaneFromBitmap(int32_t id, const Bitmap* bitmap, Rect region) {
    imageId = id;
    if (!bitmap) {
        filled = false;
        return;
    }
    // Widens the region leftwards to a multiple of 4, so left 6 becomes 4. The region is a
    // by-value copy, so the caller does not see this.
    region.left -= region.left % 4;
    const int n = region.right - region.left;
    if (n > 0) {
        std::vector<BMM_Color_fl> scratch(n);
        for (int y = region.top; y < region.bottom; ++y) {
            if (!bitmap->GetLinearPixels(region.left, y, n, scratch.data())) continue;
            float* row = Row(y) + region.left;
            for (int x = 0; x < n; ++x) row[x] = scratch[x].a == 0.0f ? 0.0f : scratch[x].r;
        }
    }
    filled = true;
}

template <>
void ImagePixelBuffer<float>::DivideBy(const ImagePixelBuffer<float>& other) {
    for (int y = 0; y < height; ++y) {
        float* row = Row(y);
        const float* o = other.Row(y);
        for (int x = 0; x < width; ++x)
            if (o[x] > 0.0f) row[x] /= o[x];
    }
}

template <>
void ImagePixelBuffer<float>::Normalize() {
    // Summed in double so that small elements are not lost against a large running total. A row of
    // 1, 1, 2 ends as 0.25, 0.25, 0.5.
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const float* row = Row(y);
        for (int x = 0; x < width; ++x) sum += row[x];
    }
    if (sum == 0) return;
    for (int y = 0; y < height; ++y) {
        float* row = Row(y);
        for (int x = 0; x < width; ++x) row[x] = static_cast<float>(row[x] / sum);
    }
}

PaddedImagePixelBuffer MakePadded(const RGBABuffer& source) {
    PaddedImagePixelBuffer p;
    const int W = source.width, H = source.height;
    p.width = W + 4;
    p.height = H + 4;
    p.stride = StrideFor(W) + 4;
    p.border = 2;
    p.Allocate();
    p.imageId = source.imageId;
    p.filled = source.filled;
    // An empty source has no edge pixel to repeat, and std::clamp needs its upper bound not below
    // its lower one.
    if (W <= 0 || H <= 0) return p;
    for (int y = 0; y < p.height; ++y) {
        // Rows outside the source repeat the nearest edge row: with H = 3, y from 0 to 6 reads
        // rows 0, 0, 0, 1, 2, 2, 2.
        const int sy = std::clamp(y - 2, 0, H - 1);
        const RGBAPixel* s = source.Row(sy);
        RGBAPixel* d = p.Row(y);
        d[0] = d[1] = s[0];
        std::memcpy(d + 2, s, static_cast<size_t>(W) * sizeof(RGBAPixel));
        d[W + 2] = d[W + 3] = s[W - 1];
    }
    return p;
}

// Strides may differ because each buffer finds its own rows, but width and height must fit both,
// and the rows must not overlap.
void CopyRegion(RGBABuffer& target, const RGBABuffer& source, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    ParallelRows(0, height, [&](int y) {
        std::memcpy(target.Row(y), source.Row(y), static_cast<size_t>(width) * sizeof(RGBAPixel));
    });
}

template <>
ImagePixelBuffer<RGBAPixel>::ImagePixelBuffer(const ImageRecord& record)
    : stride(StrideFor(record.info.Width())),
      height(record.info.Height()),
      width(record.info.Width()),
      imageId(record.id) {
    Allocate();
    Rect all{0, 0, width, height};
    // A record whose bitmap is null, as after unloading, yields allocated storage with filled left
    // false.
    FillFromBitmap(record.id, record.bitmap, all, false);
}

template <>
ImagePixelBuffer<float>::ImagePixelBuffer(const ImageRecord& record)
    : stride(StrideFor(record.info.Width())),
      height(record.info.Height()),
      width(record.info.Width()),
      imageId(record.id) {
    Allocate();
    FillPlaneFromBitmap(record.id, record.bitmap, Rect{0, 0, width, height});
}

// Member definitions live in this file, so other files link against these two instantiations. They
// must stay below the specialisations, and a method specialised for one element type has no
// definition for the other.
template class ImagePixelBuffer<RGBAPixel>;
template class ImagePixelBuffer<float>;

}  // namespace Keldra2
