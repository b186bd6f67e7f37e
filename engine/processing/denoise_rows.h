// The per-row filter of the noise reduction in its two builds. The SSE4.1 one
// lives in a file of its own compiled for SSE4.1, so this header shares plain
// data only: no inline code of the project may be compiled for SSE4.1 and then
// picked by the linker for the plain build.
#pragma once

#include <cstdint>

namespace Keldra2 {

struct DenoiseRows {
    const float* padded;   // the padded copy (border 2), four floats a pixel
    int64_t paddedStride;  // floats from one padded row to the next
    const float* map;      // smoothed detail map
    int64_t mapStride;     // floats from one map row to the next
    float* out;            // the buffer being changed
    int64_t outStride;     // floats from one row to the next
    int32_t width, height;
    float h;  // similarity threshold
};

// Patch positions (dx, dy), row by row; the last one's root is exact in the
// SSE4.1 build.
constexpr int kPatchSize = 21;
constexpr int kPatchDx[kPatchSize] = {-1, 0, 1, -2, -1, 0, 1, 2, -2, -1, 0, 1, 2, -2, -1, 0, 1, 2, -1, 0, 1};
constexpr int kPatchDy[kPatchSize] = {-2, -2, -2, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2};
constexpr float kDetailFloor = 0.03f;
constexpr float kSimilarityReference = 1.73f;

void DenoiseRowPlain(const DenoiseRows& job, int32_t y);
void DenoiseRowSse41(const DenoiseRows& job, int32_t y);

}  // namespace Keldra2
