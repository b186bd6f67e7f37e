// The depth-of-field aperture: a regular polygon (sides, rotation, roundness
// bowing the edges towards a circle, a border making the rim brighter than the
// inside) drawn at 256 x 256, a pyramid of halved copies of it, and the
// normalised blur kernels of any radius made from them, cached by radius.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

struct ApertureShape {
    float innerScale = 0;  // border x 0.9: the inner polygon's size against the outer one
    float outerValue = 1;  // value of the ring between the two polygons
    float innerValue = 1;  // 1 - border: value inside the inner polygon
    int32_t sides = 5;
    float angle = 0;  // degrees, clockwise on the screen
    float roundness = 0;
};

struct OutlinePoint {
    float x = 0, y = 0;  // column, row
};

using Kernel = PlaneBuffer;

class DoFAperture {
public:
    static constexpr int32_t kSize = 256;
    // The largest kernel radius: kernels of up to 251 x 251 resample a level of
    // at most 256 pixels.
    static constexpr float kMaxRadius = 125;

    // Raises the pixel buffer's allocation error when the images cannot be made.
    DoFAperture(int32_t sides, float angle, float roundness, float border);
    DoFAperture(const DoFAperture&) = delete;
    DoFAperture& operator=(const DoFAperture&) = delete;

    int32_t size = kSize;
    // Keyed by (int)(radius x 10); the first radius of a key makes its kernel.
    std::map<int32_t, std::unique_ptr<Kernel>> normalCache;
    std::map<int32_t, std::unique_ptr<Kernel>> highQualityCache;
    // 256 x 256, then 128, 64 ... 2.
    std::vector<PlaneBuffer> levels;
    ApertureShape shape;

    // A kernel of odd side whose values sum to 1, owned by the aperture. A
    // radius that is negative or not a number counts as 0; radii above
    // kMaxRadius as kMaxRadius.
    const Kernel& GetKernel(float radius, bool highQuality);
    // The 64 x 64 level as grey bytes, 3 bytes a pixel, rows `stride` bytes apart.
    void WritePreview(uint8_t* data, int32_t stride) const;

    // Kernels between two whole radii blend the two neighbouring odd sizes.
    Kernel BlendKernel(float radius) const;
    // The aperture at s x s, sampled bilinearly from the smallest level that is
    // at least s wide.
    PlaneBuffer Resample(int32_t s) const;
};

// The polygon's outline around `centre` with the circumradius `radius`; with
// angle 0 the first vertex is at the top centre.
std::vector<OutlinePoint> RoundedPolygonOutline(int32_t sides, float angle, float roundness, float centre,
                                                double radius);
// Sets every pixel strictly inside the convex outline to `value`.
void FillConvexPolygon(PlaneBuffer& image, const std::vector<OutlinePoint>& outline, float value);
// The aperture drawn at n x n.
PlaneBuffer RasterizeAperture(int32_t n, const ApertureShape& shape);

}  // namespace Keldra2
