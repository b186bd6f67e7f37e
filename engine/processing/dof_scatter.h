// The occlusion fill of a depth layer: where a nearer object covers part of a
// farther layer, the layer's pixels on the occlusion edge spread their colour
// and depth over a disc (their edge radius) into the layer's transparent pixels
// that are not behind the layer, so that the blurred layer does not darken
// towards the edge of what covers it. Each reached pixel ends as the
// kernel-weighted mean of what reached it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

// A byte image whose rows are a multiple of 16 bytes; zeroed when made.
struct BytePlane {
    int32_t stride = 0;
    int32_t height = 0;
    int32_t width = 0;
    std::unique_ptr<uint8_t[]> data;

    BytePlane() = default;
    BytePlane(int32_t w, int32_t h);
    uint8_t* Row(int32_t y) { return data.get() + static_cast<ptrdiff_t>(y) * stride; }
    const uint8_t* Row(int32_t y) const { return data.get() + static_cast<ptrdiff_t>(y) * stride; }
    uint8_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

// (2r + 1)^2 weights (1 - |dx|/(r + 1))^3 (1 - |dy|/(r + 1))^3, cut to the disc
// dx^2 + dy^2 <= r^2 from radius 4 on; not normalised.
PlaneBuffer MakeDiscKernel(int32_t r);

// How the fill sums: every edge pixel's disc on its own, or edge pixels that
// lie along a row as runs where that is cheaper (the same sums to float
// rounding).
enum class FillPath { Direct, Cheaper };

// L, D: the layer's colours and depths, filled in place; Z: the depth source's
// plane; E: the edge radii; `rect` the layer's bounds. `touched`, when given
// (one entry a row), gets 1 for every row that received a fill.
void ScatterDoFLayer(RGBABuffer& L, PlaneBuffer& D, const PlaneBuffer& Z, const BytePlane& E, float zMax,
                     const Rect& rect, std::vector<uint8_t>* touched = nullptr,
                     FillPath path = FillPath::Cheaper);

}  // namespace Keldra2
