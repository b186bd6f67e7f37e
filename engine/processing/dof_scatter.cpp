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

// Half the width of row dy of the disc of radius r.
int DiscHalfWidth(int r, int dy) { return r < 4 ? r : IntSqrt(r * r - dy * dy); }

// The edge pixels of one source row with one radius, spread as a whole: a
// row of many edge pixels (an occlusion edge along the row) sums its windows
// far more cheaply as row profiles than one pixel at a time.
struct EdgeRun {
    int32_t y, r;
    int32_t first, last;      // columns of the first and last edge pixel
    std::vector<int32_t> xs;  // the edge pixels' columns, increasing
};

// Worth spreading as a run: the per-pixel windows would cover its span many
// times over.
bool WorthARun(size_t count, int r, int first, int last) {
    return static_cast<double>(count) * (r + 1) > 2.0 * (last - first + 1 + 2 * r);
}

}  // namespace

// Written as a gather over target rows: each target row adds the spreads of
// every edge pixel that reaches it, in source order. No two workers ever write
// the same row, so the rows need no locks, and the result does not depend on
// the workers' order. Edge pixels that lie along a row with one radius are
// spread afterwards as runs, by tiles of columns: per run the row profiles
// P_m(x) = sum over |dx| <= m of fx(dx)^3 q(x - dx) grow by one term a step of
// m, and target row y + dy takes fy(dy)^3 P_m(dy) (the same kernel products,
// summed in another order). Targets (alpha 0) and edge pixels (alpha not 0)
// are apart, so the fill works in place: no target is ever read as a source.
void ScatterDoFLayer(RGBABuffer& L, PlaneBuffer& D, const PlaneBuffer& Z, const BytePlane& E, float zMax,
                     const Rect& rect, std::vector<uint8_t>* touched, FillPath path) {
    const int w = L.width, h = L.height;
    const int y0 = std::max(1, rect.top), y1 = std::min(h - 1, rect.bottom);
    const int x0 = std::max(1, rect.left), x1 = std::min(w - 1, rect.right);
    if (y0 >= y1 || x0 >= x1) return;

    std::vector<std::vector<EdgeSource>> sources(static_cast<size_t>(h));
    std::vector<std::vector<EdgeRun>> rowRuns(static_cast<size_t>(h));
    std::vector<int> rowMaxR(static_cast<size_t>(h), 0);
    ParallelRows(y0, y1, [&](int y) {
        const uint8_t* e = E.Row(y);
        const RGBAPixel* l = L.Row(y);
        auto& list = sources[static_cast<size_t>(y)];
        for (int x = x0; x < x1; ++x)
            if (e[x] != 0 && l[x].a != 0.0f) list.push_back({x, e[x]});
        if (path == FillPath::Cheaper && list.size() > 1) {
            // Radii of the row, and which of them spread as runs.
            std::vector<EdgeRun> runs;
            for (const EdgeSource& s : list) {
                auto it =
                    std::find_if(runs.begin(), runs.end(), [&](const EdgeRun& g) { return g.r == s.r; });
                if (it == runs.end()) {
                    runs.push_back({y, s.r, s.x, s.x, {}});
                    it = runs.end() - 1;
                }
                it->last = s.x;
                it->xs.push_back(s.x);
            }
            std::erase_if(runs,
                          [](const EdgeRun& g) { return !WorthARun(g.xs.size(), g.r, g.first, g.last); });
            if (!runs.empty()) {
                std::erase_if(list, [&](const EdgeSource& s) {
                    return std::any_of(runs.begin(), runs.end(),
                                       [&](const EdgeRun& g) { return g.r == s.r; });
                });
                rowRuns[static_cast<size_t>(y)] = std::move(runs);
            }
        }
        for (const EdgeSource& s : list)
            rowMaxR[static_cast<size_t>(y)] =
                std::max(rowMaxR[static_cast<size_t>(y)], static_cast<int>(s.r));
    });
    // One disc kernel per radius that occurs, made before the workers start.
    std::vector<std::unique_ptr<PlaneBuffer>> discs(256);
    int maxR = 0;
    std::vector<const EdgeRun*> runs;
    for (int y = y0; y < y1; ++y) {
        for (const EdgeSource& s : sources[static_cast<size_t>(y)])
            if (!discs[static_cast<size_t>(s.r)]) {
                discs[static_cast<size_t>(s.r)] = std::make_unique<PlaneBuffer>(MakeDiscKernel(s.r));
                maxR = std::max(maxR, s.r);
            }
        for (const EdgeRun& g : rowRuns[static_cast<size_t>(y)]) {
            runs.push_back(&g);
            maxR = std::max(maxR, g.r);
        }
    }
    if (maxR == 0) return;
    const int ty0 = std::max(0, y0 - maxR), ty1 = std::min(h, y1 + maxR);

    // Targets: transparent layer pixels that are not behind the layer, noted
    // before anything is added (the fill makes them opaque).
    // Both hold the target rows only: row ty is row ty - ty0.
    BytePlane target(w, ty1 - ty0);
    // Accumulated kernel weight of each target.
    PlaneBuffer W(w, ty1 - ty0);
    std::vector<uint8_t> reachedRow(static_cast<size_t>(h), 0);
    ParallelRows(ty0, ty1, [&](int ty) {
        const RGBAPixel* lt = L.Row(ty);
        const float* zt = Z.Row(ty);
        uint8_t* t = target.Row(ty - ty0);
        for (int x = 0; x < w; ++x) t[x] = zt[x] <= zMax && lt[x].a == 0.0f;
        std::memset(W.Row(ty - ty0), 0, sizeof(float) * static_cast<size_t>(w));
    });

    ParallelRows(ty0, ty1, [&](int ty) {
        const uint8_t* tt = target.Row(ty - ty0);
        // Target runs of columns; runAt[x] is the first run that ends at or after x.
        std::vector<std::pair<int, int>> tr;
        for (int x = 0; x < w; ++x) {
            if (!tt[x]) continue;
            if (!tr.empty() && tr.back().second == x - 1)
                tr.back().second = x;
            else
                tr.push_back({x, x});
        }
        if (tr.empty()) return;
        std::vector<int> runAt(static_cast<size_t>(w));
        for (int x = w - 1, ri = static_cast<int>(tr.size()); x >= 0; --x) {
            while (ri > 0 && tr[static_cast<size_t>(ri) - 1].second >= x) --ri;
            runAt[static_cast<size_t>(x)] = ri;
        }
        float* weight = W.Row(ty - ty0);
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
                const int m = DiscHalfWidth(s.r, dy);
                const int lo = std::max(0, s.x - m), hi = std::min(w - 1, s.x + m);
                const float* krow = discs[static_cast<size_t>(s.r)]->Row(s.r + dy);
                const int k0 = s.r - s.x;  // krow[k0 + tx] is the weight at column tx
                const Vec4 p = LoadPixel(ls[s.x]);
                const float d = ds[s.x];
                // Only targets are written: other workers read the layer's own pixels.
                for (size_t i = static_cast<size_t>(runAt[static_cast<size_t>(lo)]);
                     i < tr.size() && tr[i].first <= hi; ++i) {
                    const int a = std::max(lo, tr[i].first), b = std::min(hi, tr[i].second);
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
        reachedRow[static_cast<size_t>(ty)] = reached;
    });

    if (!runs.empty()) {
        // Tiles of columns: each writes only its own columns of every target
        // row, so the tiles need no locks; within a tile the runs go in order.
        constexpr int kTile = 64;
        ParallelRows(0, (w + kTile - 1) / kTile, [&](int tile) {
            const int c0 = tile * kTile, c1 = std::min(w, c0 + kTile), n = c1 - c0;
            thread_local std::vector<Vec4, AlignedAllocator<Vec4>> store;
            for (const EdgeRun* g : runs) {
                const int r = g->r;
                if (g->last + r < c0 || g->first - r >= c1) continue;
                // Source values q = (colour) and (depth, 1) over the tile and r either side.
                const int q0 = c0 - r, qn = n + 2 * r;
                const size_t need = static_cast<size_t>(qn) * 2 + static_cast<size_t>(n) * 2;
                if (store.size() < need) store.resize(need);
                Vec4* qc = store.data();
                Vec4* qd = qc + qn;
                Vec4* pc = qd + qn;  // the profile of the tile's columns
                Vec4* pd = pc + n;
                std::fill(qc, qc + 2 * qn, Vec4::Zero());
                const RGBAPixel* ls = L.Row(g->y);
                const float* ds = D.Row(g->y);
                for (int x : g->xs)
                    if (x >= q0 && x < q0 + qn) {
                        qc[x - q0] = LoadPixel(ls[x]);
                        qd[x - q0] = Vec4::Set(ds[x], 1, 0, 0);
                    }
                // The rows of the disc that use half width m, by m.
                const float r1 = static_cast<float>(r + 1);
                std::vector<std::pair<int, int>> byWidth;  // (m, |dy|)
                for (int ady = 0; ady <= r; ++ady) byWidth.push_back({DiscHalfWidth(r, ady), ady});
                std::sort(byWidth.begin(), byWidth.end());
                for (int i = 0; i < n; ++i) {
                    pc[i] = qc[i + r];
                    pd[i] = qd[i + r];
                }
                int m = 0;
                for (const auto& [wm, ady] : byWidth) {
                    for (; m < wm;) {
                        ++m;
                        const float fx = 1 - static_cast<float>(m) / r1;
                        const Vec4 k(fx * fx * fx);
                        for (int i = 0; i < n; ++i) {
                            pc[i] += k * (qc[i + r - m] + qc[i + r + m]);
                            pd[i] += k * (qd[i + r - m] + qd[i + r + m]);
                        }
                    }
                    const float fy = 1 - static_cast<float>(ady) / r1;
                    const Vec4 ky(fy * fy * fy);
                    for (int sign : {1, -1}) {
                        if (sign < 0 && ady == 0) break;
                        const int ty = g->y + sign * ady;
                        if (ty < 0 || ty >= h) continue;
                        const uint8_t* tt = target.Row(ty - ty0);
                        RGBAPixel* o = L.Row(ty);
                        float* od = D.Row(ty);
                        float* weight = W.Row(ty - ty0);
                        for (int i = 0; i < n; ++i) {
                            const int tx = c0 + i;
                            if (!tt[tx]) continue;
                            alignas(16) float dw[4];
                            (ky * pd[i]).Store(dw);
                            if (dw[1] == 0.0f) continue;  // no edge pixel within reach
                            StorePixel(o[tx], LoadPixel(o[tx]) + ky * pc[i]);
                            od[tx] += dw[0];
                            weight[tx] += dw[1];
                        }
                    }
                }
            }
        });
    }

    ParallelRows(ty0, ty1, [&](int ty) {
        RGBAPixel* o = L.Row(ty);
        float* od = D.Row(ty);
        const float* weight = W.Row(ty - ty0);
        bool any = reachedRow[static_cast<size_t>(ty)] != 0;
        for (int x = 0; x < w; ++x) {
            const float wt = weight[x];
            if (wt > 0.0f) {
                StorePixel(o[x], LoadPixel(o[x]) / Vec4(wt));
                od[x] /= wt;
                any = true;
            }
        }
        if (any && touched) (*touched)[static_cast<size_t>(ty)] = 1;
    });
}

}  // namespace Keldra2
