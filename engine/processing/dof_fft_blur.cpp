#include "engine/processing/dof_fft_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/complex_cell_vec.h"
#include "engine/processing/dof_layer_blur.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

// A four-lane row of cells, aligned, one a worker thread and use.
using CellRow = std::vector<ComplexCell, AlignedAllocator<ComplexCell>>;
inline ComplexCell* Sized(CellRow& row, int n) {
    if (row.size() < static_cast<size_t>(n)) row.resize(static_cast<size_t>(n));
    return row.data();
}

// A size the transform does quickly, at least n: factors 2, 3 and 5, and
// not many threes and fives, whose butterflies are slower.
int FastSize(int n) {
    for (int m = NextFastSize(std::max(n, 1));; m = NextFastSize(m + 1)) {
        int odd = 0, r = m;
        while (r % 2 == 0) r /= 2;
        for (int p : {3, 5})
            while (r % p == 0) r /= p, ++odd;
        if (odd <= 3) return m;
    }
}

}  // namespace

FftBlurScratch::~FftBlurScratch() { AlignedFree(cells_); }

ComplexCell* FftBlurScratch::Cells(size_t n) {
    if (n > capacity_) {
        AlignedFree(cells_);
        cells_ = nullptr;
        capacity_ = 0;
        cells_ = static_cast<ComplexCell*>(AlignedAlloc(n * sizeof(ComplexCell)));
        capacity_ = n;
    }
    return cells_;
}

double FftBlurPlan::Cost() const {
    if (Empty()) return 0;
    // About 20 ns a point of a transform of these lengths (measured); row
    // pairs forward and back, then per column one transform each way and one
    // kernel transform for four columns.
    constexpr double kPointNs = 20;
    const int bandRows = lastTarget - firstTarget + 1, spectrum = width / 2 + 1;
    return kPointNs * ((sourcePairs + (bandRows + 1) / 2) * static_cast<double>(width) +
                       (2.0 * spectrum + (spectrum + 3) / 4) * static_cast<double>(height));
}

FftBlurPlan PlanFftBlur(const SpreadSource& src, int32_t w, int32_t h, int32_t kernelWidth,
                        const std::vector<uint8_t>& flags) {
    FftBlurPlan p;
    p.half = kernelWidth / 2;
    if (w <= 0 || h <= 0 || src.lastSource < src.firstSource) return p;
    const int lo = std::max(0, src.firstSource - p.half), hi = std::min(h - 1, src.lastSource + p.half);
    int first = hi + 1, last = lo - 1;
    for (int y = lo; y <= hi; ++y)
        if (flags[static_cast<size_t>(y)]) {
            first = std::min(first, y);
            last = y;
        }
    if (last < first) return p;
    p.firstTarget = first;
    p.lastTarget = last;
    p.height = FastSize(last - first + 1 + 2 * p.half);
    p.width = FastSize(w + 2 * p.half);
    const int y0 = first - p.half, rows = last - first + 1 + 2 * p.half;
    for (int j = 0; j < rows; j += 2) {
        bool any = false;
        for (int y = y0 + j; y < y0 + std::min(j + 2, rows) && !any; ++y) {
            if (y < src.firstSource || y > src.lastSource) continue;
            const SpreadSource::RowInfo& info = src.Info(std::clamp(y, 0, h - 1));
            any = info.cLo <= info.cHi;
        }
        p.sourcePairs += any;
    }
    return p;
}

// Layout: the transform holds source rows y0 ... y0 + H - 1 (y0 = first target
// row - half) and source columns -half ... W - 1 - half; the kernel sits with its
// centre at cell (0, 0), so the circular convolution puts target (x, y) at cell
// (x + half, y - y0) and no target cell wraps. Real rows go through the
// transforms two at a time (one in the real, one in the imaginary parts) and
// only the half spectrum u = 0 ... W / 2 is kept; the column transforms of the
// layer, the kernel's product and the inverse are done column by column.
void FftBlurRows(const SpreadSource& src, int32_t w, int32_t h, const PlaneBuffer& kernel,
                 const std::vector<uint8_t>& flags, const FftBlurPlan& plan, FftBlurScratch& scratch,
                 const std::function<void(int32_t, const RGBAPixel*)>& emit) {
    if (plan.Empty()) {
        ParallelRows(0, h, [&](int y) {
            if (flags[static_cast<size_t>(y)]) emit(y, nullptr);
        });
        return;
    }
    const int k = kernel.width, half = plan.half, W = plan.width, H = plan.height;
    const int spectrum = W / 2 + 1;
    const int y0 = plan.firstTarget - half;
    const int bandRows = plan.lastTarget - plan.firstTarget + 1;
    const int rows = std::min(H, bandRows + 2 * half);  // rows that may hold source pixels
    const int span = std::min(W, w + 2 * half);         // columns that may
    ComplexCell* S = scratch.Cells(static_cast<size_t>(spectrum) * static_cast<size_t>(H));
    auto specRow = [&](int j) { return S + static_cast<ptrdiff_t>(j) * spectrum; };
    const FourLaneFft rowFwd(W, false), rowInv(W, true), colFwd(H, false), colInv(H, true);

    // The prepared source row of transform row j, or null when it holds nothing.
    auto sourceRow = [&](int j) -> const RGBAPixel* {
        const int y = y0 + j;
        if (j >= rows || y < src.firstSource || y > src.lastSource) return nullptr;
        const int yc = std::clamp(y, 0, h - 1);
        const SpreadSource::RowInfo& info = src.Info(yc);
        return info.cHi < info.cLo ? nullptr : src.Row(yc);
    };

    // Forward along rows, two real rows a transform, split by the symmetry
    // X(W - u) = conj X(u) of a real row's spectrum.
    ParallelRows(0, (H + 1) / 2, [&](int pair) {
        thread_local CellRow inStore, outStore;
        const int ja = 2 * pair, jb = 2 * pair + 1;
        const RGBAPixel* a = sourceRow(ja);
        const RGBAPixel* b = jb < H ? sourceRow(jb) : nullptr;
        ComplexCell* sa = specRow(ja);
        ComplexCell* sb = jb < H ? specRow(jb) : nullptr;
        if (!a && !b) {
            std::memset(static_cast<void*>(sa), 0, sizeof(ComplexCell) * static_cast<size_t>(spectrum));
            if (sb)
                std::memset(static_cast<void*>(sb), 0, sizeof(ComplexCell) * static_cast<size_t>(spectrum));
            return;
        }
        ComplexCell* in = Sized(inStore, W);
        ComplexCell* out = Sized(outStore, W);
        // Column c of a prepared row, the edge pixels repeated beyond it.
        auto pixel = [&](const RGBAPixel* r, int i) {
            if (!r) return Vec4::Zero();
            return LoadPixel(r[std::clamp(i - half, 0, w - 1)]);
        };
        for (int i = 0; i < span; ++i) Store(in[i], {pixel(a, i), pixel(b, i)});
        for (int i = span; i < W; ++i) Store(in[i], {Vec4::Zero(), Vec4::Zero()});
        rowFwd.Transform(in, out);
        for (int u = 0; u < spectrum; ++u) {
            const RealPair p = SplitRealPair(Load(out[u]), Load(out[u == 0 ? 0 : W - u]));
            Store(sa[u], p.a);
            if (sb) Store(sb[u], p.b);
        }
    });

    // The kernel's rows, eight a transform (four lanes, real and imaginary
    // parts), as half spectra of one complex value each.
    std::vector<float> kernelRows(static_cast<size_t>(k) * static_cast<size_t>(spectrum) * 2);
    auto kernelRow = [&](int ky) { return kernelRows.data() + static_cast<ptrdiff_t>(ky) * spectrum * 2; };
    ParallelRows(0, (k + 7) / 8, [&](int group) {
        thread_local CellRow inStore, outStore;
        ComplexCell* in = Sized(inStore, W);
        ComplexCell* out = Sized(outStore, W);
        std::memset(static_cast<void*>(in), 0, sizeof(ComplexCell) * static_cast<size_t>(W));
        const int r0 = 8 * group;
        for (int l = 0; l < 8; ++l) {
            const int ky = r0 + l;
            if (ky >= k) break;
            const float* kr = kernel.Row(ky);
            for (int kx = 0; kx < k; ++kx) {
                ComplexCell& c = in[(kx - half + W) % W];
                (l < 4 ? c.re : c.im)[l & 3] = kr[kx];
            }
        }
        rowFwd.Transform(in, out);
        for (int u = 0; u < spectrum; ++u) {
            const RealPair p = SplitRealPair(Load(out[u]), Load(out[u == 0 ? 0 : W - u]));
            alignas(16) float ar[4], ai[4], br[4], bi[4];
            p.a.re.Store(ar);
            p.a.im.Store(ai);
            p.b.re.Store(br);
            p.b.im.Store(bi);
            for (int l = 0; l < 4; ++l) {
                if (r0 + l < k) {
                    kernelRow(r0 + l)[2 * u] = ar[l];
                    kernelRow(r0 + l)[2 * u + 1] = ai[l];
                }
                if (r0 + 4 + l < k) {
                    kernelRow(r0 + 4 + l)[2 * u] = br[l];
                    kernelRow(r0 + 4 + l)[2 * u + 1] = bi[l];
                }
            }
        }
    });

    // Along columns, four columns a task: the kernel's four column spectra in
    // one transform, then each layer column forward, times its kernel column,
    // back; only the band's rows are stored.
    const Vec4 scale(static_cast<float>(1.0 / (static_cast<double>(W) * static_cast<double>(H))));
    ParallelRows(0, (spectrum + 3) / 4, [&](int block) {
        thread_local CellRow kinStore, kspecStore, outStore, colStore[4];
        ComplexCell* kin = Sized(kinStore, H);
        ComplexCell* kspec = Sized(kspecStore, H);
        ComplexCell* out = Sized(outStore, H);
        const int u0 = 4 * block, n = std::min(4, spectrum - u0);
        std::memset(static_cast<void*>(kin), 0, sizeof(ComplexCell) * static_cast<size_t>(H));
        for (int ky = 0; ky < k; ++ky) {
            const float* kr = kernelRow(ky);
            ComplexCell& c = kin[(ky - half + H) % H];
            for (int l = 0; l < n; ++l) {
                c.re[l] = kr[2 * (u0 + l)];
                c.im[l] = kr[2 * (u0 + l) + 1];
            }
        }
        colFwd.Transform(kin, kspec);
        // The four columns are read and written in one pass over the rows each
        // way: their cells lie side by side.
        ComplexCell* col[4];
        for (int l = 0; l < 4; ++l) col[l] = Sized(colStore[l], H);
        for (int j = 0; j < H; ++j) {
            const ComplexCell* r = specRow(j) + u0;
            for (int l = 0; l < n; ++l) col[l][j] = r[l];
        }
        for (int l = 0; l < n; ++l) {
            colFwd.Transform(col[l], out);
            for (int v = 0; v < H; ++v) {
                // The kernel's value of this column, with the 1 / (W H) of the inverse.
                const Vec4 kr = Vec4(kspec[v].re[l]) * scale, ki = Vec4(kspec[v].im[l]) * scale;
                const CVec x = Load(out[v]);
                Store(out[v], {x.re * kr - x.im * ki, x.re * ki + x.im * kr});
            }
            colInv.Transform(out, col[l]);
        }
        for (int j = half; j < half + bandRows; ++j) {
            ComplexCell* r = specRow(j) + u0;
            for (int l = 0; l < n; ++l) r[l] = col[l][j];
        }
    });

    // Back along the band's rows, two at a time; the cells u > W / 2 follow
    // from the symmetry.
    ParallelRows(0, (bandRows + 1) / 2, [&](int pair) {
        thread_local CellRow inStore, outStore;
        thread_local std::vector<RGBAPixel, AlignedAllocator<RGBAPixel>> rowA, rowB;
        const int ja = half + 2 * pair, jb = ja + 1;
        const bool hasB = 2 * pair + 1 < bandRows;
        const int ya = plan.firstTarget + 2 * pair, yb = ya + 1;
        const bool wantA = flags[static_cast<size_t>(ya)] != 0,
                   wantB = hasB && flags[static_cast<size_t>(yb)];
        if (!wantA && !wantB) return;
        ComplexCell* in = Sized(inStore, W);
        ComplexCell* out = Sized(outStore, W);
        const ComplexCell* sa = specRow(ja);
        const ComplexCell* sb = hasB ? specRow(jb) : nullptr;
        const CVec zero{Vec4::Zero(), Vec4::Zero()};
        for (int u = 0; u < W; ++u) {
            const bool mirrored = u >= spectrum;
            const int m = mirrored ? W - u : u;
            CVec A = Load(sa[m]), B = sb ? Load(sb[m]) : zero;
            if (mirrored) A = Conj(A), B = Conj(B);
            Store(in[u], JoinRealPair(A, B));
        }
        rowInv.Transform(in, out);
        if (rowA.size() < static_cast<size_t>(w))
            rowA.resize(static_cast<size_t>(w)), rowB.resize(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            StorePixel(rowA[static_cast<size_t>(x)], Vec4::Load(out[x + half].re));
            StorePixel(rowB[static_cast<size_t>(x)], Vec4::Load(out[x + half].im));
        }
        if (wantA) emit(ya, rowA.data());
        if (wantB) emit(yb, rowB.data());
    });
    // Open rows outside the band receive nothing.
    ParallelRows(0, h, [&](int y) {
        if (flags[static_cast<size_t>(y)] && (y < plan.firstTarget || y > plan.lastTarget)) emit(y, nullptr);
    });
}

}  // namespace Keldra2
