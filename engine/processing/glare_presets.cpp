/*
 * Draws the built-in glare kernels as square float images. MakeGlarePreset maps an id to a maker,
 * which starts from a zeroed image, adds lines and discs and sets alpha to 1. Drawing is additive,
 * so overlapping shapes grow brighter and values may pass 1. DrawLine walks the pixels and asks
 * the renderer's ColorAt for each colour, which depends on the distance from the line's start.
 * Nothing here clips, so shapes have to lie inside the image.
 */
#include "engine/processing/glare_presets.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/processing/blur.h"

namespace Keldra2 {
namespace {

constexpr int kPresetSize = 1024;
constexpr float kDegToRad = 0.017453292f;

RGBABuffer BlankPreset() {
    RGBABuffer img(kPresetSize, kPresetSize);
    std::memset(static_cast<void*>(img.data), 0,
                static_cast<size_t>(img.stride) * static_cast<size_t>(img.height) * sizeof(RGBAPixel));
    img.filled = false;
    return img;
}

void OpaqueAlpha(RGBABuffer& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.At(x, y).a = 1.0f;
}

// The presets' own generator, so that "Random rays" is the same everywhere and
// no other user of random numbers is disturbed.
struct PresetRandom {
    uint32_t state = 0;
    // Unsigned arithmetic wraps at 2^32, and bits 16 to 30 give 0 to 32767. The state starts at 0,
    // so the first result is 2531011 >> 16 = 38.
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

}  // namespace

float IBresenhamLineRenderer::Distance(int x, int y) const {
    const int32_t dx = x - x0_, dy = y - y0_;
    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

void IBresenhamLineRenderer::DrawLine(int x0, int y0, int x1, int y1) {
    x0_ = x0;
    y0_ = y0;
    x1_ = x1;
    y1_ = y1;
    // The caller's start is stored before the ends may be swapped below, and ColorAt measures from
    // it, so a line drawn right to left still fades from its own start.
    length_ = Distance(x1, y1);
    const int dx = x1 - x0, dy = y1 - y0;
    const int ax = std::abs(dx), ay = std::abs(dy);
    const int side = static_cast<int64_t>(dx) * dy > 0 ? 1 : -1;
    auto plot = [&](int x, int y) {
        const RGBAPixel c = ColorAt(x, y);
        RGBAPixel& p = target_->At(x, y);
        p.r += c.r;
        p.g += c.g;
        p.b += c.b;
        p.a += c.a;
    };
    if (ay > ax) {
        // The walk goes towards larger y, from the other end if needed. The sign in side stays
        // right after such a swap, because dx and dy change sign together.
        int x = y0 <= y1 ? x0 : x1, y = y0 <= y1 ? y0 : y1;
        int d = 2 * ax - ay;
        plot(x, y);
        for (int i = 0; i < ay; ++i) {
            ++y;
            if (d > 0) {
                x += side;
                d += 2 * (ax - ay);
            } else {
                d += 2 * ax;
            }
            plot(x, y);
        }
    } else {
        int x = x0 <= x1 ? x0 : x1, y = x0 <= x1 ? y0 : y1;
        // From (0, 0) to (4, 2) d starts at 0 and the pixels are (0, 0), (1, 1), (2, 1), (3, 2),
        // (4, 2). A tie, d = 0, steps sideways here but not in the steep branch, so exchanging x
        // and y does not always give the mirrored pixels.
        int d = 2 * ay - ax;
        plot(x, y);
        for (int i = 0; i < ax; ++i) {
            ++x;
            if (d >= 0) {
                y += side;
                d += 2 * (ay - ax);
            } else {
                d += 2 * ay;
            }
            plot(x, y);
        }
    }
}

RGBAPixel BresenhamLineRenderer::ColorAt(int x, int y) const {
    // An exponent below 1 makes the colour leave A quickly: with 0.2, halfway along the line t is
    // already 0.87.
    const float t = std::pow(Distance(x, y) / length_, exponent_);
    return {colorA_.r + (colorB_.r - colorA_.r) * t, colorA_.g + (colorB_.g - colorA_.g) * t,
            colorA_.b + (colorB_.b - colorA_.b) * t, colorA_.a + (colorB_.a - colorA_.a) * t};
}

RGBAPixel BresenhamSpectralLineRenderer::ColorAt(int x, int y) const {
    // The hue runs backwards from 1 to 0: the line starts red, is cyan halfway and ends red again.
    const RGBAPixel c = HsvToRgb(1.0f - Distance(x, y) / length_, 1.0f, 1.0f);
    return {c.r * intensity_, c.g * intensity_, c.b * intensity_, c.a * intensity_};
}

RGBAPixel HsvToRgb(float h, float s, float v) {
    if (s <= 0.0f) return {v, v, v, 1.0f};
    float hh = h * 360.0f;
    // A hue of 1 folds back to 0; otherwise i would be 6 and the default case would turn red into
    // magenta. At h = 0.5 with s = v = 1, hh is 3, f is 0 and case 3 gives (0, 1, 1).
    if (hh >= 360.0f) hh = 0.0f;
    hh /= 60.0f;
    const int i = static_cast<int>(hh);
    const float f = hh - static_cast<float>(i);
    const float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
        case 0: return {v, t, p, 1.0f};
        case 1: return {q, v, p, 1.0f};
        case 2: return {p, v, t, 1.0f};
        case 3: return {p, q, v, 1.0f};
        case 4: return {t, p, v, 1.0f};
        default: return {v, p, q, 1.0f};
    }
}

void AddStreak(RGBABuffer& image, float angleDegrees, float L, float p) {
    const float a = angleDegrees * kDegToRad;
    const int c = image.width / 2;
    const float ca = std::cos(a), sa = std::sin(a);
    const RGBAPixel black{0, 0, 0, 1};
    struct Line {
        RGBAPixel colour;
        float offset, reach;
    };
    // The lines share their start, where their colours add up to an even p, but end apart: at
    // angle 0 with L = 511 blue reaches x = 1023, green 998 and red 973, so the tip is blue.
    const Line lines[3] = {
        {{0, 0, p, 1}, 0.0f, 1.0f}, {{0, p, 0, 1}, 1.0f, 0.95f}, {{p, 0, 0, 1}, 2.0f, 0.9f}};
    for (const Line& l : lines) {
        BresenhamLineRenderer r(image, 0.2f, l.colour, black);
        const float base = static_cast<float>(c) + l.offset;
        r.DrawLine(c, c, static_cast<int>(base + ca * l.reach * L),
                   static_cast<int>(base + sa * l.reach * L));
    }
}

void AddSpectralRay(RGBABuffer& image, float angleDegrees, float outer, float inner, float intensity) {
    const float a = angleDegrees * kDegToRad;
    const float c = static_cast<float>(image.width / 2);
    const float ca = std::cos(a), sa = std::sin(a);
    BresenhamSpectralLineRenderer r(image, intensity);
    r.DrawLine(static_cast<int>(c + ca * inner), static_cast<int>(c + sa * inner),
               static_cast<int>(c + ca * outer), static_cast<int>(c + sa * outer));
}

void AddDisc(RGBABuffer& image, int cx, int cy, int r, RGBAPixel colour) {
    const float rf = static_cast<float>(r);
    for (int y = cy - r; y < cy + r; ++y) {
        for (int x = cx - r; x < cx + r; ++x) {
            const int dx = cx - x, dy = cy - y;
            // Skipping the corners of the square also keeps f above 0. The falloff is steepest at
            // the centre: a quarter of the radius already gives f = 0.5.
            if (dx * dx + dy * dy >= r * r) continue;
            const float f = 1.0f - std::sqrt(std::sqrt(static_cast<float>(dx * dx + dy * dy)) / rf);
            RGBAPixel& p = image.At(x, y);
            p.r += colour.r * f;
            p.g += colour.g * f;
            p.b += colour.b * f;
            p.a += colour.a * f;
        }
    }
}

RGBABuffer MakeBladesPreset(int n) {
    RGBABuffer img = BlankPreset();
    const float step = 360.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) AddStreak(img, static_cast<float>(i) * step, 511.0f, 6.0f);
    for (int i = 0; i < 30; ++i) {
        // Outer radii alternate between 511 / 1.5 = 340.7 and 511 / 1.6 = 319.4, and each ray
        // starts at half its outer radius.
        const float r = 511.0f / (1.5f + (i % 2 ? 0.1f : 0.0f));
        AddSpectralRay(img, static_cast<float>(i * 12), r, r * 0.5f, 0.25f);
    }
    AddDisc(img, 512, 512, 512 / 12, {1, 1, 1, 1});
    OpaqueAlpha(img);
    return img;
}

RGBABuffer MakeSunPreset(int n) {
    RGBABuffer img = BlankPreset();
    const float c = static_cast<float>(img.width / 2);
    const float step = 360.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float a = (static_cast<float>(i) * step + 30.0f) * kDegToRad;
        const int px = static_cast<int>(std::cos(a) * 454.1111f + c);
        const int py = static_cast<int>(std::sin(a) * 454.1111f + c);
        for (float s = 0.0f; s <= 1.0f; s += 0.025f) {  // accumulated in float: 41 lines
            // The lines start on a half circle of radius 45, from a - 90 to a + 90 degrees, and
            // meet at the tip. Their brightness v is 1.65 at s = 0.5 and about 0.15 at both ends,
            // so a ray is strongest along its axis.
            const float a2 = s * 3.1415927f + (a - 1.5707964f);
            const int qx = static_cast<int>(std::cos(a2) * 45.411114f + c);
            const int qy = static_cast<int>(std::sin(a2) * 45.411114f + c);
            const float v = (0.55f - std::fabs(s - 0.5f)) * 3.0f;
            BresenhamLineRenderer r(img, 0.1f, {v, v, v, 1}, {0, 0, 0, 1});
            r.DrawLine(qx, qy, px, py);
        }
    }
    AddDisc(img, 512, 512, 512 / 12, {0.2f, 0.2f, 0.2f, 1});
    AddDisc(img, 512, 512, static_cast<int>(512 * 0.125), {0.15f, 0.15f, 0.15f, 1});
    AddDisc(img, 512, 512, 512 / 2, {0.1f, 0.1f, 0.1f, 1});
    OpaqueAlpha(img);
    BlurParams blur;
    blur.boxSize = 2 * static_cast<int>((1024 + 1024) / 50.0 * 0.5) + 1;  // 41
    // These passes come last so that they take in the rays and the discs together.
    BoxBlurRows(blur, img);
    BoxBlurColumns(blur, img);
    return img;
}

RGBABuffer MakeRandomRaysPreset() {
    RGBABuffer img = BlankPreset();
    PresetRandom rng;
    for (int i = 0; i < 50; ++i) {
        // The three draws stay separate statements because their order decides the picture; as
        // arguments of one call their order would be unspecified.
        const float p = static_cast<float>(rng.Next()) / 32767.0f * 5.0f;
        const float L = static_cast<float>(rng.Next()) / 32767.0f * 511.0f;
        const float angle = static_cast<float>(rng.Next()) / 32767.0f * 360.0f;
        AddStreak(img, angle, L, p);
    }
    AddDisc(img, 512, 512, 42, {1, 1, 1, 1});
    OpaqueAlpha(img);
    return img;
}

RGBABuffer MakeGlarePreset(int id) {
    // Ids 2 to 6 give 4 to 8 blades. An unknown id throws before anything is drawn, which
    // SetGlarePreset relies on to keep its kernel.
    switch (id) {
        case 1: return MakeSunPreset(6);
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: return MakeBladesPreset(id + 2);
        case 7: return MakeRandomRaysPreset();
        default: throw std::invalid_argument("Unknown preset id");
    }
}

}  // namespace Keldra2
