#include "engine/processing/dof_scatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {

BytePlane::BytePlane(int32_t w, int32_t h)
    : stride(((std::max(w, 1) - 1) / 16 + 1) * 16), height(h), width(w) {
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(std::max(h, 0));
    data.reset(new (std::nothrow) uint8_t[bytes ? bytes : 16]());
    if (!data) throw std::runtime_error(kAllocError);
}

PlaneBuffer MakeDiscKernel(int32_t r) {
    const int n = 2 * r + 1;
    PlaneBuffer k(n, n);
    const float r1 = static_cast<float>(r + 1);
    for (int dy = -r; dy <= r; ++dy) {
        float* row = k.Row(r + dy);
        const float fy = 1 - static_cast<float>(std::abs(dy)) / r1;
        for (int dx = -r; dx <= r; ++dx) {
            const float fx = 1 - static_cast<float>(std::abs(dx)) / r1;
            row[r + dx] = (r < 4 || dx * dx + dy * dy <= r * r) ? fx * fx * fx * fy * fy * fy : 0.0f;
        }
    }
    return k;
}

namespace {

struct EdgeSource {
    int32_t x, r;
};

// The largest m with m * m <= v.
int IntSqrt(int v) {
    int m = static_cast<int>(std::sqrt(static_cast<double>(v)));
    while (m * m > v) --m;
    while ((m + 1) * (m + 1) <= v) ++m;
    return m;
}

}  // namespace

// Written as a gather over target rows: each target row adds the spreads of
// every edge pixel that reaches it, in source order, and is divided by its
// weights at once. No two workers ever write the same row, so the rows need
// no locks, and the work of an edge lying along one source row is shared by
// all the rows it reaches. Targets (alpha 0) and edge pixels (alpha not 0) are
// apart, so the fill works in place: no target is ever read as a source.
void ScatterDoFLayer(RGBABuffer& L, PlaneBuffer& D, const PlaneBuffer& Z, const BytePlane& E, float zMax,
                     const Rect& rect, std::vector<uint8_t>* touched) {
    const int w = L.width, h = L.height;
    const int y0 = std::max(1, rect.top), y1 = std::min(h - 1, rect.bottom);
    const int x0 = std::max(1, rect.left), x1 = std::min(w - 1, rect.right);
    if (y0 >= y1 || x0 >= x1) return;

    std::vector<std::vector<EdgeSource>> sources(static_cast<size_t>(h));
    std::vector<int> rowMaxR(static_cast<size_t>(h), 0);
    ParallelRows(y0, y1, [&](int y) {
        const uint8_t* e = E.Row(y);
        const RGBAPixel* l = L.Row(y);
        auto& list = sources[static_cast<size_t>(y)];
        for (int x = x0; x < x1; ++x)
            if (e[x] != 0 && l[x].a != 0.0f) {
                list.push_back({x, e[x]});
                rowMaxR[static_cast<size_t>(y)] =
                    std::max(rowMaxR[static_cast<size_t>(y)], static_cast<int>(e[x]));
            }
    });
    // One disc kernel per radius that occurs, made before the workers start.
    std::vector<std::unique_ptr<PlaneBuffer>> discs(256);
    int maxR = 0;
    for (int y = y0; y < y1; ++y)
        for (const EdgeSource& s : sources[static_cast<size_t>(y)])
            if (!discs[static_cast<size_t>(s.r)]) {
                discs[static_cast<size_t>(s.r)] = std::make_unique<PlaneBuffer>(MakeDiscKernel(s.r));
                maxR = std::max(maxR, s.r);
            }
    if (maxR == 0) return;

    ParallelRows(std::max(0, y0 - maxR), std::min(h, y1 + maxR), [&](int ty) {
        const RGBAPixel* lt = L.Row(ty);
        const float* zt = Z.Row(ty);
        // Targets: transparent layer pixels that are not behind the layer, as
        // runs of columns; runAt[x] is the first run that ends at or after x.
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < w; ++x) {
            if (!(zt[x] <= zMax && lt[x].a == 0.0f)) continue;
            if (!runs.empty() && runs.back().second == x - 1)
                runs.back().second = x;
            else
                runs.push_back({x, x});
        }
        if (runs.empty()) return;
        std::vector<int> runAt(static_cast<size_t>(w));
        for (int x = w - 1, ri = static_cast<int>(runs.size()); x >= 0; --x) {
            while (ri > 0 && runs[static_cast<size_t>(ri) - 1].second >= x) --ri;
            runAt[static_cast<size_t>(x)] = ri;
        }
        std::vector<float> weight(static_cast<size_t>(w), 0.0f);
        RGBAPixel* o = L.Row(ty);
        float* od = D.Row(ty);
        bool reached = false;
        for (int y = std::max(y0, ty - maxR); y < std::min(y1, ty + maxR + 1); ++y) {
            const int dy = ty - y, ady = std::abs(dy);
            if (ady > rowMaxR[static_cast<size_t>(y)]) continue;
            const RGBAPixel* ls = L.Row(y);
            const float* ds = D.Row(y);
            for (const EdgeSource& s : sources[static_cast<size_t>(y)]) {
                if (ady > s.r) continue;
                const int m = s.r < 4 ? s.r : IntSqrt(s.r * s.r - dy * dy);
                const int lo = std::max(0, s.x - m), hi = std::min(w - 1, s.x + m);
                const float* krow = discs[static_cast<size_t>(s.r)]->Row(s.r + dy);
                const int k0 = s.r - s.x;  // krow[k0 + tx] is the weight at column tx
                const Vec4 p = LoadPixel(ls[s.x]);
                const float d = ds[s.x];
                // Only targets are written: other workers read the layer's own pixels.
                for (size_t i = static_cast<size_t>(runAt[static_cast<size_t>(lo)]);
                     i < runs.size() && runs[i].first <= hi; ++i) {
                    const int a = std::max(lo, runs[i].first), b = std::min(hi, runs[i].second);
                    reached = true;
                    for (int tx = a; tx <= b; ++tx) {
                        const float kv = krow[k0 + tx];
                        StorePixel(o[tx], LoadPixel(o[tx]) + Vec4(kv) * p);
                        od[tx] += kv * d;
                        weight[static_cast<size_t>(tx)] += kv;
                    }
                }
            }
        }
        if (!reached) return;
        if (touched) (*touched)[static_cast<size_t>(ty)] = 1;
        for (int x = 0; x < w; ++x) {
            const float wt = weight[static_cast<size_t>(x)];
            if (wt > 0.0f) {
                StorePixel(o[x], LoadPixel(o[x]) / Vec4(wt));
                od[x] /= wt;
            }
        }
    });
}

}  // namespace Keldra2
