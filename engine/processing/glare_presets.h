// The built-in glare kernels: 1024 x 1024 images of streaks, rainbow rays and
// soft discs, drawn additively with Bresenham lines whose colour changes along
// the line. Every drawing keeps its end points inside the image, so the
// primitives check nothing.
//   1 "Sun"  2-6 "4 Blades" ... "8 Blades"  7 "Random rays"
#pragma once

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

class IBresenhamLineRenderer {
public:
    explicit IBresenhamLineRenderer(RGBABuffer& target) : target_(&target) {}
    virtual ~IBresenhamLineRenderer() = default;
    // The colour added at (x, y) of the current line.
    virtual RGBAPixel ColorAt(int x, int y) const = 0;
    // Adds ColorAt to the max(|dx|, |dy|) + 1 pixels of the line, both ends
    // included; the colour always counts from (x0, y0).
    void DrawLine(int x0, int y0, int x1, int y1);

protected:
    // Distance from the line's first end point.
    float Distance(int x, int y) const;

    RGBABuffer* target_;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    float length_ = 0;
};

// colorA + (colorB - colorA) * (d / length)^exponent.
class BresenhamLineRenderer : public IBresenhamLineRenderer {
public:
    BresenhamLineRenderer(RGBABuffer& target, float exponent, RGBAPixel colorA, RGBAPixel colorB)
        : IBresenhamLineRenderer(target), exponent_(exponent), colorA_(colorA), colorB_(colorB) {}
    RGBAPixel ColorAt(int x, int y) const override;

private:
    float exponent_;
    RGBAPixel colorA_, colorB_;
};

// intensity * the hue 1 - d / length at full saturation and value, alpha too.
class BresenhamSpectralLineRenderer : public IBresenhamLineRenderer {
public:
    BresenhamSpectralLineRenderer(RGBABuffer& target, float intensity)
        : IBresenhamLineRenderer(target), intensity_(intensity) {}
    RGBAPixel ColorAt(int x, int y) const override;

private:
    float intensity_;
};

// hue, saturation and value 0 ... 1 (hue 1 wraps to 0); alpha 1.
RGBAPixel HsvToRgb(float hue, float saturation, float value);

// Three fading lines (blue, green, red, each a little shorter and offset) from
// the centre at `angleDegrees`, L long, of intensity p.
void AddStreak(RGBABuffer& image, float angleDegrees, float L, float p);
// One rainbow line from radius `inner` to `outer` at `angleDegrees`.
void AddSpectralRay(RGBABuffer& image, float angleDegrees, float outer, float inner, float intensity);
// colour * (1 - sqrt(d / r)) added inside radius r of (cx, cy).
void AddDisc(RGBABuffer& image, int cx, int cy, int r, RGBAPixel colour);

RGBABuffer MakeBladesPreset(int n);
RGBABuffer MakeSunPreset(int n);
RGBABuffer MakeRandomRaysPreset();
// The preset image for id 1 to 7; std::invalid_argument "Unknown preset id" else.
RGBABuffer MakeGlarePreset(int id);

}  // namespace Keldra2
