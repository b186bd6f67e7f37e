/*
 * Draws a polygonal aperture into float planes and turns it into blur kernels whose values sum to
 * 1. The constructor rasterises the shape at full size and halves it repeatedly into levels, which
 * Resample later reads. GetKernel reduces a radius to a cache key and, on a miss, either draws the
 * shape afresh at the kernel's size or has BlendKernel mix two resampled sizes. The caches grow on
 * lookup and no lock is taken here, so callers must serialise GetKernel on one aperture.
 */
#include "engine/processing/dof_aperture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Keldra2 {
namespace {

PlaneBuffer ZeroPlane(int32_t w, int32_t h) {
    PlaneBuffer p(w, h);
    // The stride counts floats, so this clears any row padding too.
    std::memset(p.data, 0, sizeof(float) * static_cast<size_t>(p.stride) * static_cast<size_t>(h));
    return p;
}

}  // namespace

std::vector<OutlinePoint> RoundedPolygonOutline(int32_t n, float angle, float roundness, float centre,
                                                double radius) {
    const double pi = std::numbers::pi;
    // Rows grow downwards, so angle 0 puts vertex 0 at -90 degrees, which is the top; angle 30
    // gives -60 degrees, a turn clockwise.
    const double phi0 = (90.0 - angle) * pi / 180.0;
    const auto theta = [&](int i) { return i * 2.0 * pi / n - phi0; };
    const auto onCircle = [&](double a) {
        return OutlinePoint{static_cast<float>(std::cos(a) * radius + centre),
                            static_cast<float>(std::sin(a) * radius + centre)};
    };
    std::vector<OutlinePoint> p;
    p.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i) p.push_back(onCircle(theta(i)));
    if (!(roundness > 0)) return p;
    const float rho = std::min(roundness, 1.0f);
    // Points per edge, rounded down: 5 sides get 10 each, 7 sides get 7. The division needs n to
    // be non-zero.
    const int steps = 50 / n;
    // Repeats the first vertex so that p[i + 1] exists for the last edge. The repeat must stay out
    // of the result: a zero-length edge makes FillConvexPolygon treat every pixel as outside.
    p.push_back(p[0]);
    std::vector<OutlinePoint> out;
    out.reserve(static_cast<size_t>(n) * static_cast<size_t>(std::max(steps, 1)));
    for (int i = 0; i < n; ++i) {
        out.push_back(p[i]);
        for (int k = 1; k < steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            const float tf = static_cast<float>(t);
            // q lies on the straight edge and a on the circle at the same fraction of the way;
            // roundness mixes them, so 1 gives a full circle.
            const OutlinePoint q{p[i + 1].x * tf + p[i].x * (1 - tf), p[i + 1].y * tf + p[i].y * (1 - tf)};
            const OutlinePoint a = onCircle((1 - t) * theta(i) + t * theta(i + 1));
            out.push_back({a.x * rho + q.x * (1 - rho), a.y * rho + q.y * (1 - rho)});
        }
    }
    return out;
}

// A pixel is inside when its cross products with all edges have the same sign, so either winding
// works, but the outline must be convex. Pixels are tested at their whole coordinates, not at
// +0.5.
void FillConvexPolygon(PlaneBuffer& image, const std::vector<OutlinePoint>& outline, float value) {
    const size_t m = outline.size();
    if (m < 3) return;
    // Only rows and columns within the outline's bounds can be inside.
    float minX = outline[0].x, maxX = minX, minY = outline[0].y, maxY = minY;
    for (const OutlinePoint& p : outline) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    if (!(minX <= maxX && minY <= maxY)) return;  // not numbers
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)));
    // The cap keeps the conversion to int in range for huge outlines.
    const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(std::min(maxX, 1e6f))));
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(std::min(maxY, 1e6f))));
    for (int y = y0; y <= y1; ++y) {
        float* row = image.Row(y);
        for (int x = x0; x <= x1; ++x) {
            bool inside = true;
            float prev = 0;
            for (size_t i = 0; i < m && inside; ++i) {
                const OutlinePoint& a = outline[i];
                const OutlinePoint& b = outline[(i + 1) % m];
                const float ex = b.x - a.x, ey = b.y - a.y;
                const float c = (static_cast<float>(y) - a.y) * ex - (static_cast<float>(x) - a.x) * ey;
                // On an edge's line (or not a number): outside.
                if (!(c > 0 || c < 0) || (i > 0 && (c > 0) != (prev > 0))) inside = false;
                prev = c;
            }
            if (inside) row[x] = value;
        }
    }
}

PlaneBuffer RasterizeAperture(int32_t n, const ApertureShape& shape) {
    PlaneBuffer image = ZeroPlane(n, n);
    const float centre = static_cast<float>(n) * 0.5f;
    FillConvexPolygon(image,
                      RoundedPolygonOutline(shape.sides, shape.angle, shape.roundness, centre, n * 0.5),
                      shape.outerValue);
    // Drawn second because it overwrites the middle of the outer polygon, leaving the rim at
    // outerValue.
    if (shape.innerScale != 0)
        FillConvexPolygon(image,
                          RoundedPolygonOutline(shape.sides, shape.angle, shape.roundness, centre,
                                                n * 0.5 * static_cast<double>(shape.innerScale)),
                          shape.innerValue);
    return image;
}

DoFAperture::DoFAperture(int32_t sides, float angle, float roundness, float border) {
    // A border of 0.5 gives an inner polygon at 0.45 of the size with value 0.5 inside a rim of 1.
    shape = {border * 0.9f, 1.0f, 1 - border, sides, angle, roundness};
    levels.push_back(RasterizeAperture(kSize, shape));
    for (int half = kSize / 2; half >= 2; half /= 2) {
        // This reference may dangle once push_back below reallocates the vector, so it must not be
        // used after that call.
        const PlaneBuffer& fine = levels.back();
        PlaneBuffer coarse(half, half);
        for (int y = 0; y < half; ++y) {
            const float* r0 = fine.Row(2 * y);
            const float* r1 = fine.Row(2 * y + 1);
            float* o = coarse.Row(y);
            for (int x = 0; x < half; ++x)
                o[x] = 0.25f * (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
        }
        levels.push_back(std::move(coarse));
    }
}

PlaneBuffer DoFAperture::Resample(int32_t s) const {
    if (s <= 1) {
        PlaneBuffer one = ZeroPlane(1, 1);
        one.At(0, 0) = 1.0f;
        return one;
    }
    const PlaneBuffer* level = &levels.front();
    // An odd s from 3 to 255 matches exactly one level: 11 takes the 16-wide one, 251 the 256-wide
    // one.
    for (const PlaneBuffer& l : levels)
        if (s <= l.width && l.width <= 2 * s) {
            level = &l;
            break;
        }
    const int w = level->width;
    const double scale = static_cast<double>(w) / s;
    PlaneBuffer out = ZeroPlane(s, s);
    for (int i = 0; i < s; ++i) {
        // Maps pixel centres to pixel centres: for s = 3 and w = 4, row 0 reads at 0.167 and row 2
        // at 2.833. With w at least s the position is not negative, so the cast rounds down.
        const double sy = (i + 0.5) * scale - 0.5;
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, w - 1);
        const double fy = sy - y0;
        for (int j = 0; j < s; ++j) {
            const double sx = (j + 0.5) * scale - 0.5;
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, w - 1);
            const double fx = sx - x0;
            const double c0 = level->At(x0, y0) * (1 - fy) + level->At(x0, y1) * fy;
            const double c1 = level->At(x1, y0) * (1 - fy) + level->At(x1, y1) * fy;
            out.At(j, i) = static_cast<float>(c0 * (1 - fx) + c1 * fx);
        }
    }
    return out;
}

Kernel DoFAperture::BlendKernel(float r) const {
    const int lo = 2 * static_cast<int>(std::floor(r)) + 1;
    const int hi = 2 * static_cast<int>(std::ceil(r)) + 1;
    // The larger size's share: radius 2.3 mixes 0.3 of the 7 x 7 aperture with 0.7 of the 5 x 5
    // one. A whole radius has one size and takes it in full.
    const float f = lo == hi ? 1.0f : r - static_cast<float>(static_cast<int>(r));
    Kernel k = Resample(hi);
    for (int y = 0; y < hi; ++y)
        for (int x = 0; x < hi; ++x) k.At(x, y) *= f;
    if (lo != hi) {
        const PlaneBuffer l = Resample(lo);
        for (int y = 0; y < lo; ++y)
            for (int x = 0; x < lo; ++x) k.At(x + 1, y + 1) += (1 - f) * l.At(x, y);
    }
    k.Normalize();
    return k;
}

const Kernel& DoFAperture::GetKernel(float r, bool highQuality) {
    // Written as a negation so that a NaN radius also becomes 0.
    if (!(r > 0)) r = 0;
    if (r > kMaxRadius) r = kMaxRadius;
    if (r > 5) r = std::floor(r);
    // Radii up to 5 are told apart in tenths, so 2.31 and 2.37 share key 23; above 5 only whole
    // radii remain.
    const int32_t key = static_cast<int32_t>(r * 10);
    auto& cache = highQuality ? highQualityCache : normalCache;
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    std::unique_ptr<Kernel> k;
    // Here r is already whole, so radius 8 draws a 17 x 17 aperture directly, with hard edges
    // instead of the averaged ones of the levels.
    if (!highQuality && r > 7) {
        k = std::make_unique<Kernel>(RasterizeAperture(2 * static_cast<int>(r) + 1, shape));
        k->Normalize();
    } else {
        k = std::make_unique<Kernel>(BlendKernel(r));
    }
    // The map holds pointers, so returned references survive later insertions. Inserting after the
    // build leaves no empty entry if building throws.
    return *cache.emplace(key, std::move(k)).first->second;
}

void DoFAperture::WritePreview(uint8_t* data, int32_t stride) const {
    const PlaneBuffer& l = levels[2];  // 64 x 64
    for (int y = 0; y < l.height; ++y) {
        uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < l.width; ++x) {
            // Truncates rather than rounds: 1.0 becomes 255 and 0.5 becomes 127.
            const auto b = static_cast<uint8_t>(static_cast<int>(l.At(x, y) * 255) & 0xFF);
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = b;
        }
    }
}

}  // namespace Keldra2
