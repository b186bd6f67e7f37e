// Result writers: the last step of the display call, turning four processed
// float pixels (planar R, G, B, A) into four packed display pixels
// A << 24 | R << 16 | G << 8 | B, in the channel view the flags select.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/common/vec4.h"

namespace Keldra2 {

class ImageProcessResultWriter {
public:
    virtual ~ImageProcessResultWriter() = default;
    // in: four planes R, G, B, A; out: four packed pixels (no alignment needed).
    virtual void write(void* out, const Vec4* in) const = 0;

    Vec4 clampR, clampG, clampB;  // the clamp colour / 255, set only when showClamped
    Vec4i clampPixel;             // 0xFF000000 | R << 16 | G << 8 | B
    uint8_t showClamped = 0;
    uint8_t opaque = 0;
};

class RGBAResultWriter : public ImageProcessResultWriter {
public:
    void write(void* out, const Vec4* in) const override;
};

// One channel in its own colour: 0 red, 1 green, 2 blue.
class FilterResultWriter : public ImageProcessResultWriter {
public:
    explicit FilterResultWriter(int32_t c) : channel(c) {}
    void write(void* out, const Vec4* in) const override;
    int32_t channel;
};

// One channel as grey: 0 red, 1 green, 2 blue, 3 alpha.
class IntensityResultWriter : public ImageProcessResultWriter {
public:
    explicit IntensityResultWriter(int32_t c) : channel(c) {}
    void write(void* out, const Vec4* in) const override;
    int32_t channel;
};

// The writer for the flags' view (flags without a view bit show colour), with
// the clamp colour taken from PipelineState.
std::unique_ptr<ImageProcessResultWriter> CreateResultWriter(int32_t flags);

}  // namespace Keldra2
