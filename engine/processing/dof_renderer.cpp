/*
 * Applies depth of field to an image by cutting it into depth layers, blurring each by its
 * distance from the focal point and compositing them from near to far. RunDepthOfField first
 * stores the radius, focal point and compression that CircleOfConfusion reads, so these must be
 * set before layers or edge radii are computed. Each layer is then extracted, scattered, weighted,
 * perhaps softened at its edges, and blurred into the accumulator. Rows whose flags are still set
 * at the end receive the blurred background, and the accumulator's storage is swapped into the
 * buffer. Without a depth source the whole image gets one uniform blur instead.
 */
#include "engine/processing/dof_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/pixel_vec4.h"
#include "engine/store/logger.h"

namespace Keldra2 {

// RunDepthOfField overwrites this with 30 or 10 before BuildDepthLayers reads it, so a value set
// elsewhere does not last through a render.
int32_t g_dofLayerCount = 10;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Whole storage, padding included, rows in parallel.
void ZeroStorage(RGBABuffer& b) {
    ParallelRows(0, b.height, [&](int y) {
        std::memset(static_cast<void*>(b.Row(y)), 0, sizeof(RGBAPixel) * static_cast<size_t>(b.stride));
    });
}

// Multiplies R, G and B by the highlight factor when it is not 0.
inline void BoostPixel(RGBAPixel& p, float rb) {
    const float f = HighlightBoostFactor(rb, p);
    if (f != 0) {
        p.r *= f;
        p.g *= f;
        p.b *= f;
    }
}

// Per row the nearest and farthest depth of the pixels whose alpha is not 0
// (far > near: none), so that a layer passes over the rows it can hold.
struct RowDepths {
    std::vector<float> nearest, farthest;
};

RowDepths DepthsByRow(const RGBABuffer& buffer, const PlaneBuffer& Z) {
    const int w = buffer.width, h = buffer.height;
    RowDepths d{std::vector<float>(static_cast<size_t>(h)), std::vector<float>(static_cast<size_t>(h))};
    ParallelRows(0, h, [&](int y) {
        const RGBAPixel* b = buffer.Row(y);
        const float* z = Z.Row(y);
        // These starting values lie outside the depths of any layer. With 10 layers the farthest
        // reach is 1 + 0.19 = 1.19, still below 2, and no layer starts at or below -1, so a row
        // without counted pixels fails the overlap test in ExtractLayer.
        float lo = 2, hi = -1;
        for (int x = 0; x < w; ++x)
            if (b[x].a != 0.0f) {
                lo = std::min(lo, z[x]);
                hi = std::max(hi, z[x]);
            }
        d.nearest[static_cast<size_t>(y)] = lo;
        d.farthest[static_cast<size_t>(y)] = hi;
    });
    return d;
}

// The layer's pixels: depth in [zMin, zFar] and buffer alpha not 0; the rest 0.
// `dirty` marks the rows of `image` that may hold anything but zeros; rows
// that cannot hold a pixel of the layer are only cleared when dirty.
Rect ExtractLayer(const RGBABuffer& buffer, const PlaneBuffer& Z, const RowDepths& rows, float zMin,
                  float zFar, RGBABuffer& image, PlaneBuffer& depth, std::vector<uint8_t>& dirty) {
    const int w = buffer.width, h = buffer.height;
    std::vector<int> rowMin(static_cast<size_t>(h)), rowMax(static_cast<size_t>(h));
    ParallelRows(0, h, [&](int y) {
        const size_t yi = static_cast<size_t>(y);
        RGBAPixel* o = image.Row(y);
        float* od = depth.Row(y);
        rowMin[yi] = w;
        rowMax[yi] = -1;
        // Plain interval overlap between the row's depths and the layer's. It may let through a
        // row that holds no pixel of the layer, but never skips one that does.
        if (!(rows.nearest[yi] <= zFar && rows.farthest[yi] >= zMin)) {
            if (dirty[yi]) {
                std::memset(static_cast<void*>(o), 0, sizeof(RGBAPixel) * static_cast<size_t>(w));
                std::memset(od, 0, sizeof(float) * static_cast<size_t>(w));
                dirty[yi] = 0;
            }
            return;
        }
        const RGBAPixel* b = buffer.Row(y);
        const float* z = Z.Row(y);
        int first = w, last = -1;
        for (int x = 0; x < w; ++x) {
            // zFar reaches past the layer's own end, so a pixel can be taken by more than one
            // layer; WeightLayer fades the part beyond zMax.
            if (zMin <= z[x] && z[x] <= zFar && b[x].a != 0.0f) {
                o[x] = b[x];
                od[x] = z[x];
                first = std::min(first, x);
                last = x;
            } else {
                o[x] = {0, 0, 0, 0};
                od[x] = 0;
            }
        }
        rowMin[yi] = first;
        rowMax[yi] = last;
        // The loop wrote zeros wherever it took nothing, so a row without a hit is now clean even
        // if it was dirty before.
        dirty[yi] = last >= 0;
    });
    // Without any pixel the rectangle stays inverted, which makes SoftenLayerEdges return at once.
    // Otherwise right and bottom are one past the last pixel.
    Rect r{w, h, 1, 1};
    int left = w, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        if (rowMax[static_cast<size_t>(y)] < 0) continue;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, rowMin[static_cast<size_t>(y)]);
        right = std::max(right, rowMax[static_cast<size_t>(y)]);
    }
    if (top >= 0) r = Rect{left, top, right + 1, bottom + 1};
    return r;
}

// Weights the layer's pixels by coverage (fading out over [zMax, zFar]) and
// brightens its highlights; returns its first and last non-empty rows.
std::pair<int, int> WeightLayer(const DoFRenderer& renderer, const RGBABuffer& buffer, RGBABuffer& image,
                                const PlaneBuffer& depth, float zMin, float zMax, float boost,
                                const std::vector<uint8_t>& dirty) {
    const int w = buffer.width, h = buffer.height;
    // The tail beyond zMax is as deep as the layer itself. For a layer from 0.01 to 0.04, zFar is
    // 0.07, and a pixel at 0.055 keeps 0.015 / 0.03 = half its coverage. The caller extracts with
    // the same limit.
    const float zFar = (zMax - zMin) + zMax;
    const float r0 = renderer.CircleOfConfusion(zMin), r1 = renderer.CircleOfConfusion(zFar);
    std::vector<uint8_t> nonEmpty(static_cast<size_t>(h), 0);
    ParallelRows(0, h, [&](int y) {
        if (!dirty[static_cast<size_t>(y)]) return;  // zeros stay zeros
        const RGBAPixel* b = buffer.Row(y);
        const float* zr = depth.Row(y);
        RGBAPixel* p = image.Row(y);
        bool any = false;
        for (int x = 0; x < w; ++x) {
            // Coverage comes from the buffer while depth comes from the layer's own plane, so a
            // pixel the buffer holds with alpha 0 is cleared whatever the layer has there.
            const float a = b[x].a, z = zr[x];
            if (a == 0.0f || z < zMin || z > zFar) {
                p[x] = {0, 0, 0, 0};
                continue;
            }
            float wt = a;
            // The divisor cannot be 0 here: if zMax equalled zMin, zFar would equal zMax too, and
            // a depth beyond it was already cleared above.
            if (z > zMax) wt = a * (zFar - z) / (zMax - zMin);
            wt = std::clamp(wt, 0.0f, 1.0f);
            // The boost follows the blur radius, interpolated linearly between the radii at zMin
            // and zFar, so highlights brighten more where they are spread wider.
            if (boost != 0)
                BoostPixel(p[x], ((z - zMin) / (zFar - zMin)) * (r1 * boost - r0 * boost) + r0 * boost);
            p[x].r *= wt;
            p[x].g *= wt;
            p[x].b *= wt;
            p[x].a *= wt;
            if (p[x].a != 0.0f) any = true;
        }
        nonEmpty[static_cast<size_t>(y)] = any;
    });
    // An empty layer returns {h, 0}. SpreadSource::Prepare clamps that to a range whose start lies
    // after its end, so the blur has no source rows.
    int first = h, last = 0;
    for (int y = 0; y < h; ++y)
        if (nonEmpty[static_cast<size_t>(y)]) {
            if (first == h) first = y;
            last = y;
        }
    return {first, last};
}

// Darkens the layer's pixels next to its transparent ones, in place (which
// pixels are transparent is noted first, so that no row reads a row that
// another worker writes).
void SoftenLayerEdges(RGBABuffer& image, const Rect& rect) {
    const int w = image.width, h = image.height;
    // The outermost rows and columns of the image are left out because the weights look one pixel
    // in each direction.
    const int y0 = std::max(1, rect.top), y1 = std::min(h - 1, rect.bottom);
    const int x0 = std::max(1, rect.left), x1 = std::min(w - 1, rect.right);
    if (y0 >= y1 || x0 >= x1) return;
    BytePlane clear(w, h);
    // One more row and column on each side than the pixels changed below, since those read their
    // neighbours' marks.
    ParallelRows(y0 - 1, y1 + 1, [&](int y) {
        const RGBAPixel* row = image.Row(y);
        uint8_t* c = clear.Row(y);
        for (int x = x0 - 1; x <= x1; ++x) c[x] = row[x].a == 0.0f;
    });
    ParallelRows(y0, y1, [&](int y) {
        const uint8_t* up = clear.Row(y - 1);
        const uint8_t* mid = clear.Row(y);
        const uint8_t* down = clear.Row(y + 1);
        RGBAPixel* row = image.Row(y);
        for (int x = x0; x < x1; ++x) {
            if (mid[x]) continue;
            // A straight vertical edge with everything to the left transparent costs 0.2 for the
            // side and 0.1 for each of two corners, leaving 0.6. Eight transparent neighbours
            // would give -0.2, hence the floor of 0.2.
            float wt = 1;
            for (int d : {-1, 1}) {
                if (up[x + d]) wt -= 0.1f;
                if (down[x + d]) wt -= 0.1f;
            }
            if (mid[x - 1]) wt -= 0.2f;
            if (mid[x + 1]) wt -= 0.2f;
            if (up[x]) wt -= 0.2f;
            if (down[x]) wt -= 0.2f;
            if (wt < 0.2f) wt = 0.2f;
            // Alpha is scaled along with the colours, so what the edge loses is left open for
            // farther layers.
            if (wt < 1.0f) StorePixel(row[x], Vec4(wt) * LoadPixel(row[x]));
        }
    });
}

// The transparent background (alpha below 0.5), continued under the objects
// by the push-pull fill, blurred with the radius of depth 1 and composited
// under the open rows without coverage.
void BlurBackground(DoFRenderer& renderer, const RGBABuffer& buffer, RGBABuffer& accumulator, RowFlags& flags,
                    float boostRadius, RGBABuffer& G, SpreadSource& scratch) {
    const int w = buffer.width, h = buffer.height;
    ZeroStorage(G);
    std::vector<uint8_t> rowAny(static_cast<size_t>(h), 0);
    ParallelRows(0, h, [&](int y) {
        const RGBAPixel* b = buffer.Row(y);
        RGBAPixel* g = G.Row(y);
        for (int x = 0; x < w; ++x) {
            if (!(b[x].a < 0.5f)) continue;
            // Alpha 1 marks the pixel as known for the fill; the cleared pixels around it keep
            // alpha 0. The boost comes before the fill, so filled areas continue the brightened
            // colours.
            g[x] = {b[x].r, b[x].g, b[x].b, 1.0f};
            if (boostRadius != 0) BoostPixel(g[x], boostRadius);
            rowAny[static_cast<size_t>(y)] = 1;
        }
    });
    // With no background pixel there is nothing to continue, and the open rows stay as they are.
    if (std::find(rowAny.begin(), rowAny.end(), 1) == rowAny.end()) return;
    PushPullFill(*renderer.pyramidA, G, G);
    ParallelRows(0, h, [&](int y) {
        RGBAPixel* g = G.Row(y);
        // With alpha 0 the compositing adds the background's colour but leaves the accumulator's
        // alpha unchanged.
        for (int x = 0; x < w; ++x) g[x].a = 0.0f;
    });
    // countedOnly has to be false: every alpha was just set to 0, and Prepare would otherwise
    // treat the whole image as uncounted. Equal depths of 1 give a single radius.
    BlurAndCompositeLayer(renderer, G, accumulator, flags, 0, h - 1, 1.0f, 1.0f, false, scratch);
}

void ApplyUniformBlur(DoFRenderer& renderer, RGBABuffer& buffer, RGBABuffer& accumulator, float boost,
                      SpreadSource& scratch) {
    const int w = buffer.width, h = buffer.height;
    // Focal point 0.5 against depth 1 fixes the distance at 0.5. Without compression the radius is
    // (0.25 + 1) / 3, about 0.417 of maxRadius, subject to the cap of 125. The renderer keeps this
    // focal point afterwards.
    renderer.focalPoint = 0.5f;
    const float r = renderer.CircleOfConfusion(1.0f);
    const PlaneBuffer& kernel = renderer.aperture->GetKernel(r, renderer.highQuality != 0);
    const RowFlags flags(static_cast<size_t>(h), 1);
    if (r * boost != 0)
        ParallelRows(0, h, [&](int y) {
            // Brightens the caller's pixels in place, which is acceptable because the caller swaps
            // the blurred accumulator in afterwards.
            RGBAPixel* p = buffer.Row(y);
            for (int x = 0; x < w; ++x) BoostPixel(p[x], r * boost);
        });
    BlurRows(
        buffer, kernel, flags, 0, h - 1, false, scratch,
        [&](int32_t y, const RGBAPixel* row) {
            // The row is copied with its alpha, not composited. A null row leaves the zeros the
            // accumulator was cleared to.
            if (row)
                std::memcpy(static_cast<void*>(accumulator.Row(y)), row,
                            sizeof(RGBAPixel) * static_cast<size_t>(w));
        },
        BlurPath::Cheaper);
}

// Marks the layers that take pixels and their bounding boxes. A pixel goes to
// the first layer that holds its depth, searching from the layer that took
// the previous pixel and wrapping: since the layers only touch at their ends,
// that choice depends on the previous pixel only for a depth on a shared end
// (it then stays with the later layer when that took the previous pixel).
// Rows run in parallel from an unknown previous layer, which the first depth
// held by one layer alone settles; the few pixels before it are decided
// afterwards, row by row in order.
void AssignDepthsToLayers(const RGBABuffer& buffer, const PlaneBuffer& depth, std::vector<DoFLayer>& layers) {
    const int w = buffer.width, h = buffer.height, n = static_cast<int>(layers.size());
    if (n == 0 || w <= 0 || h <= 0) return;
    // The layer holding z (the earlier one on a shared end), -1 for none;
    // `shared` says the next layer holds it too.
    auto find = [&](float z, bool& shared) {
        // The binary search needs the layers in order of increasing zMax. A depth past the last
        // end, or one that is not a number, leaves lo at n and is reported as held by none.
        int lo = 0, hi = n;  // the first layer whose far end is at least z
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (layers[static_cast<size_t>(mid)].zMax >= z)
                hi = mid;
            else
                lo = mid + 1;
        }
        shared = false;
        if (lo == n || !(layers[static_cast<size_t>(lo)].zMin <= z)) return -1;
        const size_t next = static_cast<size_t>(lo) + 1;
        // With 10 layers, 0.04 ends layer 1 and starts layer 2; the search returns 1 and sets
        // shared.
        shared = next < layers.size() && layers[next].zMin <= z && z <= layers[next].zMax;
        return lo;
    };
    struct Row {
        std::vector<int32_t> minX, maxX;                // per layer; maxX < 0: none
        std::vector<std::pair<int32_t, int32_t>> open;  // (column, layer) decided later
        int32_t last = -1;                              // the layer of the row's last pixel once settled
    };
    std::vector<Row> rows(static_cast<size_t>(h));
    ParallelRows(0, h, [&](int y) {
        Row& row = rows[static_cast<size_t>(y)];
        row.minX.assign(static_cast<size_t>(n), w);
        row.maxX.assign(static_cast<size_t>(n), -1);
        const RGBAPixel* b = buffer.Row(y);
        const float* zr = depth.Row(y);
        int current = -1;  // unknown until a depth held by one layer alone
        for (int x = 0; x < w; ++x) {
            if (!(b[x].a >= 0.5f)) continue;
            bool shared = false;
            int k = find(zr[x], shared);
            if (k < 0) continue;
            if (shared) {
                // Only the last pixel of the rows above could settle this one, and another worker
                // may still be on them, so it is put aside with the earlier layer's number.
                if (current < 0) {
                    row.open.push_back({x, k});
                    continue;
                }
                if (current == k + 1) k = current;
            }
            current = k;
            row.minX[static_cast<size_t>(k)] = std::min(row.minX[static_cast<size_t>(k)], x);
            row.maxX[static_cast<size_t>(k)] = std::max(row.maxX[static_cast<size_t>(k)], x);
        }
        row.last = current;
    });
    // The serial pass starts from layer 0, as a search over the whole image in reading order
    // would.
    int current = 0;
    // Runs only in the serial pass below, so the layers' boxes are updated without locks.
    auto take = [&](int k, int x, int y) {
        DoFLayer& l = layers[static_cast<size_t>(k)];
        l.used = true;
        l.minX = std::min(l.minX, x);
        l.maxX = std::max(l.maxX, x);
        l.minY = std::min(l.minY, y);
        l.maxY = std::max(l.maxY, y);
    };
    for (int y = 0; y < h; ++y) {
        Row& row = rows[static_cast<size_t>(y)];
        // Open pixels all lie left of the row's first settled one, so replaying them first keeps
        // reading order. Each choice becomes the previous layer for the next.
        for (const auto& [x, k0] : row.open) {
            const int k = current == k0 + 1 ? current : k0;
            current = k;
            take(k, x, y);
        }
        for (int k = 0; k < n; ++k)
            if (row.maxX[static_cast<size_t>(k)] >= 0) {
                // The two extreme columns are enough to grow the box; the pixels between them
                // cannot change it.
                take(k, row.minX[static_cast<size_t>(k)], y);
                take(k, row.maxX[static_cast<size_t>(k)], y);
            }
        // A row with no settled pixel leaves current at what its open pixels, or the rows above,
        // decided.
        if (row.last >= 0) current = row.last;
    }
}

}  // namespace

// The first call creates the object, and it is never deleted, so no destructor runs at program
// exit while other code might still use it.
DoFRenderer& DoFRenderer::Instance() {
    static DoFRenderer* renderer = new DoFRenderer;
    return *renderer;
}

float DoFRenderer::CircleOfConfusion(float z) const {
    float d = std::fabs(focalPoint - z);
    if (compress != 0) d = std::pow(d, 1.0f / (compress + 1.0f));
    if (d > 0.75f) d = 0.75f;
    const float r = (d * d + 2 * d) / 3 / (z + 1) * maxRadius * 2;
    if (!(r > 0)) return 0;  // negative or not a number
    // A radius of 125 corresponds to 2 * 125 + 1 = 251 columns, the widest kernel
    // SpreadSource::Prepare plans its padding for.
    return std::min(r, 125.0f);
}

float HighlightBoostFactor(float rb, const RGBAPixel& p) {
    const float m = std::max(p.r, std::max(p.g, p.b));
    if (!(m > 0.7f)) return 0;
    const float t = std::min((m - 0.7f) / 0.15f, 1.0f);
    return rb / 25 * t + 1;
}

// The ends are squares of even steps, so near layers are thinner: with 10 layers the first covers
// 0 to 0.01 and the last 0.81 to 1. Unused layers may only be removed after the assignment, whose
// search expects neighbours to touch.
std::vector<DoFLayer> BuildDepthLayers(const DoFRenderer& renderer, const RGBABuffer& buffer,
                                       const PlaneBuffer& depth) {
    const int n = g_dofLayerCount;
    std::vector<DoFLayer> layers(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = static_cast<double>(i) / n, b = static_cast<double>(i + 1) / n;
        DoFLayer& l = layers[static_cast<size_t>(i)];
        l.zMin = static_cast<float>(a * a);
        l.zMax = static_cast<float>(b * b);
        l.radius = static_cast<int32_t>(renderer.CircleOfConfusion(l.zMin));
    }
    AssignDepthsToLayers(buffer, depth, layers);
    std::erase_if(layers, [](const DoFLayer& l) { return !l.used; });
    const float fp = renderer.focalPoint;
    for (size_t i = 0; i < layers.size(); ++i) {
        // Splitting gives both halves an end with radius 0. BlurAndCompositeLayer uses the smaller
        // end radius, so without the split a layer around the focal point would be blurred. With
        // focal point 0.5, the layer 0.49 to 0.64 becomes 0.49 to 0.5 and 0.5 to 0.64. A focal
        // point exactly on an end needs no split.
        if (!(layers[i].zMin < fp && fp < layers[i].zMax)) continue;
        // The copy keeps the box and the radius of the undivided layer, so both halves get the
        // same treatment where RunDepthOfField tests the radius.
        DoFLayer copy = layers[i];
        copy.zMin = fp;
        layers[i].zMax = fp;
        layers.insert(layers.begin() + static_cast<ptrdiff_t>(i) + 1, copy);
        break;
    }
    return layers;
}

// First notes for each pixel its layer and that layer's radius, then marks pixels that lie behind
// a neighbour of another layer. The second pass reads neighbouring rows, so it can only start when
// the first is complete.
BytePlane ComputeEdgeRadii(const DoFRenderer& renderer, const RGBABuffer& buffer, const PlaneBuffer& depth,
                           const std::vector<DoFLayer>& layers) {
    const int w = buffer.width, h = buffer.height;
    BytePlane edge(w, h), radius(w, h), index(w, h);
    for (size_t k = 0; k < layers.size(); ++k) {
        const DoFLayer& l = layers[k];
        const int r = static_cast<int>(std::max(std::ceil(renderer.CircleOfConfusion(l.zMin)),
                                                std::ceil(renderer.CircleOfConfusion(l.zMax)))) +
                      2;
        // Circles of confusion end at 125, so r is at most 127 and fits a byte. The layer number
        // fits as well: 30 layers and one split make at most 31.
        const auto rb = static_cast<uint8_t>(std::min(r, 255));
        const auto kb = static_cast<uint8_t>(k);
        // Layers are written one after another, so a depth on a shared end keeps the number and
        // radius of the later layer.
        ParallelRows(std::max(0, l.minY), std::min(h - 1, l.maxY) + 1, [&](int y) {
            const float* zr = depth.Row(y);
            uint8_t* rr = radius.Row(y);
            uint8_t* ir = index.Row(y);
            for (int x = std::max(0, l.minX); x <= std::min(w - 1, l.maxX); ++x)
                if (l.zMin <= zr[x] && zr[x] <= l.zMax) {
                    rr[x] = rb;
                    ir[x] = kb;
                }
        });
    }
    ParallelRows(1, h - 1, [&](int y) {
        const RGBAPixel* b = buffer.Row(y);
        const float* zr = depth.Row(y);
        const uint8_t* ir = index.Row(y);
        const uint8_t* rr = radius.Row(y);
        uint8_t* er = edge.Row(y);
        for (int x = 1; x < w - 1; ++x) {
            if (b[x].a == 0.0f) continue;
            const int nx[4] = {x - 1, x + 1, x, x};
            const int ny[4] = {y, y, y - 1, y + 1};
            int m = 0;
            for (int i = 0; i < 4; ++i)
                if (index.At(nx[i], ny[i]) != ir[x] && zr[x] > depth.At(nx[i], ny[i]))
                    m = std::max(m, static_cast<int>(radius.At(nx[i], ny[i])));
            // The farther pixel of the pair gets the larger of the two radii: with 4 of its own
            // and 9 in front of it, the mark is 9.
            if (m != 0) er[x] = static_cast<uint8_t>(std::min(255, std::max(static_cast<int>(rr[x]), m)));
        }
    });
    return edge;
}

// Images of the same size come back with whatever the last call left in them, so the caller has to
// clear the accumulator and count every layer row as dirty.
DoFScratch& DoFRenderer::Scratch(int32_t w, int32_t h) {
    if (!scratch) scratch = std::make_unique<DoFScratch>();
    DoFScratch& s = *scratch;
    if (s.accumulator.width != w || s.accumulator.height != h) {
        // The old images go first, so that both sizes are never held at once.
        s.accumulator = RGBABuffer();
        s.image = RGBABuffer();
        s.depth = PlaneBuffer();
        s.accumulator = RGBABuffer(w, h);
        s.image = RGBABuffer(w, h);
        s.depth = PlaneBuffer(w, h);
    }
    return s;
}

namespace {

void RunDepthOfField(DoFRenderer& renderer, RGBABuffer& buffer, float amount, float focalPoint,
                     float compress, float boostHighlights, bool highQuality, DoFProgressCallback progress) {
    // Settings that are not finite end the call here, before the buffer or the renderer has been
    // changed.
    if (!std::isfinite(amount) || !std::isfinite(focalPoint) || !std::isfinite(compress) ||
        !std::isfinite(boostHighlights))
        return;
    if (!renderer.aperture) throw DoFError(kDoFNoAperture);
    const int w = buffer.width, h = buffer.height;
    const DoFZSource* zs = renderer.zSource.get();
    if (zs && (zs->width != w || zs->height != h)) return;
    const Clock::time_point start = Clock::now();
    renderer.compress = compress;
    renderer.highQuality = highQuality ? 1 : 0;
    g_dofLayerCount = highQuality ? 30 : 10;
    if (progress) progress(0, 0.0f);
    // A tenth of the shorter side at amount 1: 108 for an image of 1920 by 1080.
    renderer.maxRadius = static_cast<float>(std::min(w, h)) / 10 * amount;
    DoFScratch& scratch = renderer.Scratch(w, h);
    RGBABuffer& accumulator = scratch.accumulator;
    // After an earlier render the accumulator holds that call's input, swapped in at its end, so
    // it must be cleared before anything is composited.
    ZeroStorage(accumulator);
    if (!zs) {
        ApplyUniformBlur(renderer, buffer, accumulator, boostHighlights, scratch.spread);
        std::swap(buffer.data, accumulator.data);
        return;
    }
    DoFStepTimes t;
    Clock::time_point step = Clock::now();
    renderer.focalPoint = focalPoint;
    const PlaneBuffer& Z = *zs->plane;
    const std::vector<DoFLayer> layers = BuildDepthLayers(renderer, buffer, Z);
    const BytePlane edge = ComputeEdgeRadii(renderer, buffer, Z, layers);
    RGBABuffer& image = scratch.image;
    PlaneBuffer& depth = scratch.depth;
    std::vector<uint8_t> dirty(static_cast<size_t>(h), 1);  // the images hold anything at first
    const RowDepths rowDepths = DepthsByRow(buffer, Z);
    RowFlags flags(static_cast<size_t>(h), 1);
    SpreadSource& spread = scratch.spread;
    t.layers = MsSince(step);

    // The layers run from near to far, and CompositeRowUnder depends on that order: whatever comes
    // first covers what follows.
    const size_t n = layers.size();
    for (size_t i = 1; i <= n; ++i) {
        const DoFLayer& l = layers[i - 1];
        if (progress) progress(0, static_cast<float>(i) / static_cast<float>(n));
        step = Clock::now();
        // The far limit is the zFar that WeightLayer computes again; if the two differed, the fade
        // would no longer end where the extraction does.
        const Rect rect =
            ExtractLayer(buffer, Z, rowDepths, l.zMin, l.zMax + (l.zMax - l.zMin), image, depth, dirty);
        t.extract += MsSince(step);
        // The first layer has no nearer one in front of it and skips the scatter.
        if (i > 1) {
            step = Clock::now();
            ScatterDoFLayer(image, depth, Z, edge, l.zMax, rect, &dirty);
            t.scatter += MsSince(step);
        }
        step = Clock::now();
        const auto [firstRow, lastRow] =
            WeightLayer(renderer, buffer, image, depth, l.zMin, l.zMax, boostHighlights, dirty);
        // Only layers with a small radius are softened; the radius is the whole part of the one at
        // the layer's near end before any split.
        if (l.radius < 6) SoftenLayerEdges(image, rect);
        t.extract += MsSince(step);
        step = Clock::now();
        // countedOnly is true, so pixels that WeightLayer left with alpha 0 spread nothing.
        BlurAndCompositeLayer(renderer, image, accumulator, flags, firstRow, lastRow, l.zMin, l.zMax, true,
                              spread);
        t.blur += MsSince(step);
    }
    if (std::find(flags.begin(), flags.end(), 1) != flags.end()) {
        step = Clock::now();
        const int r = static_cast<int>(renderer.CircleOfConfusion(1.0f));
        LogFormat(L"Blurring bg: %i", r);
        // The layer image serves as the background's work image now that no further layer will be
        // extracted. The boost uses the radius cut to a whole number.
        BlurBackground(renderer, buffer, accumulator, flags, static_cast<float>(r) * boostHighlights, image,
                       spread);
        t.background = MsSince(step);
    }
    std::swap(buffer.data, accumulator.data);  // the same geometry: the result's storage becomes the buffer's
    t.total = MsSince(start);
    renderer.times = t;
    if (progress) progress(0, 1.0f);
}

}  // namespace

void ApplyDepthOfField(DoFRenderer& renderer, RGBABuffer& buffer, float amount, float focalPoint,
                       float compress, float boostHighlights, bool highQuality,
                       DoFProgressCallback progress) {
    try {
        RunDepthOfField(renderer, buffer, amount, focalPoint, compress, boostHighlights, highQuality,
                        progress);
    } catch (...) {
        // Scratch judges all three images by the accumulator's size, so a failure halfway through
        // its allocations would otherwise leave a set that the next call takes for complete.
        renderer.scratch.reset();  // an error leaves no images of the call behind
        throw;
    }
}

}  // namespace Keldra2
