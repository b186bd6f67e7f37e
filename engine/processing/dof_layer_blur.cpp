/*
 * Blurs one depth layer and composites it under an accumulator, target row by target row. BlurRows
 * first has SpreadSource::Prepare copy the source rows with their replicated edges, then cuts the
 * kernel into horizontal differences and sums either by those or, when estimated cheaper, through
 * FftBlurRows. On the delta path a worker gathers the differences that land on its target row,
 * PrefixSumRow turns them into pixels, and the row goes to the emit callback.
 * BlurAndCompositeLayer picks the kernel, and its callback clears the flag of each row that
 * CompositeRowUnder reports opaque, so later blurs with the same flags skip that row.
 */
#include "engine/processing/dof_layer_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/dof_renderer.h"
#include "engine/processing/pixel_vec4.h"
#include "engine/store/logger.h"

namespace Keldra2 {
namespace {

// Channels that are not finite become 0 (x - x is 0 only for finite x).
inline Vec4 FiniteOrZero(Vec4 p) { return p & CmpEq(p - p, Vec4::Zero()); }

// Estimated time of the delta spread: per open target row and kernel row, the
// row's deltas times the source row's columns.
double DeltaSpreadCost(const SpreadSource& src, const std::vector<size_t>& spans, const RowFlags& flags,
                       int w, int h) {
    const int k = static_cast<int>(spans.size()) - 1, half = k / 2;
    double steps = 0;
    for (int ty = 0; ty < h; ++ty) {
        if (!flags[static_cast<size_t>(ty)]) continue;
        for (int ky = 0; ky < k; ++ky) {
            // The same choice of source rows as in BlurRows' gathering loop; the two must stay in
            // step, or the estimate no longer measures the work that loop does.
            const int y = ty - (ky - half);
            if (y < src.firstSource || y > src.lastSource) continue;
            const SpreadSource::RowInfo& info = src.Info(std::clamp(y, 0, h - 1));
            if (info.cLo <= info.cHi)
                steps +=
                    static_cast<double>(spans[static_cast<size_t>(ky) + 1] - spans[static_cast<size_t>(ky)]) *
                    std::min(info.cHi - info.cLo + 1, w + 2 * half);
        }
    }
    return steps * kDeltaStepNs;
}

}  // namespace

// A row's differences add up to 0, so the running sum ends where the kernel ends. For the row {1,
// 1, 1}, half is 1 and only two entries result: +1 at dx -1 and -1 at dx 2, which sum back to 1 at
// -1, 0 and 1 and to 0 from 2 on. A kernel row of zeros yields no entry at all.
std::vector<KernelDelta> BuildKernelDeltas(const PlaneBuffer& K) {
    const int k = K.width, half = k / 2;
    std::vector<KernelDelta> out;
    for (int ky = 0; ky < k; ++ky) {
        const float* row = K.Row(ky);
        const int dy = ky - half;
        if (row[0] != 0) out.push_back({-half, dy, row[0]});
        for (int kx = 1; kx < k; ++kx) {
            const float d = row[kx] - row[kx - 1];
            if (d != 0) out.push_back({kx - half, dy, d});
        }
        // The closing difference sits one column past the kernel's last, which is why dx can reach
        // k - half.
        if (row[k - 1] != 0) out.push_back({k - half, dy, -row[k - 1]});
    }
    return out;
}

// Rebuilds the row infos on each call but keeps the pixel storage when it is large enough. With no
// row left after clamping, firstSource stays above lastSource, and the blur then finds nothing to
// spread.
void SpreadSource::Prepare(const RGBABuffer& source, int32_t firstRow, int32_t lastRow, bool countedOnly,
                           int32_t half) {
    const int w = source.width, h = source.height;
    // Virtual columns: half + 1 left of the row, half right of it.
    const int vpad = half + 1;
    constexpr int kWidestPad = 126;  // kernels of the apertures are at most 251 wide
    // All three conditions matter: a wider kernel needs more padding, a wider image a longer
    // stride, and a taller one more rows. A narrower image keeps the old, longer stride.
    if (vpad > pad_ || stride_ < w + 2 * pad_ ||
        capacity_ < static_cast<size_t>(stride_) * static_cast<size_t>(h)) {
        // A kernel 251 wide has half 125 and needs 125 + 1 = 126 columns on the left, so this
        // padding serves every smaller kernel without a new layout.
        pad_ = std::max(vpad, kWidestPad);
        stride_ = w + 2 * pad_;
        const size_t need = static_cast<size_t>(stride_) * static_cast<size_t>(h);
        if (need > capacity_) {
            // The old block is released before the new one is requested, so both are never held
            // together, and capacity_ is 0 in between so that it never claims storage that is
            // gone.
            data_.reset();
            capacity_ = 0;
            data_.reset(static_cast<RGBAPixel*>(AlignedAlloc(need * sizeof(RGBAPixel))));
            capacity_ = need;
        }
    }
    info_.assign(static_cast<size_t>(h), RowInfo{});
    const int ys = std::max(0, firstRow), ye = std::min(h - 1, lastRow);
    firstSource = 0;
    lastSource = -1;
    if (ys > ye) return;
    // Source rows outside the image are copies of the edge rows, where the
    // spread rows reach the edge.
    firstSource = ys == 0 ? -1 - half : ys;
    // These virtual rows have no storage of their own: readers clamp the row number to 0 ... h - 1
    // before calling Info or Row, and so get the edge row.
    lastSource = ye == h - 1 ? h + half : ye;
    ParallelRows(ys, ye + 1, [&](int y) {
        const RGBAPixel* p = source.Row(y);
        RGBAPixel* o = data_.get() + static_cast<ptrdiff_t>(y) * stride_ + pad_;
        RowInfo info;
        info.first = w;
        for (int x = 0; x < w; ++x) {
            // Without countedOnly no pixel is skipped, so the span is the whole row and both edges
            // are replicated.
            if (countedOnly && p[x].a == 0.0f) {
                o[x] = {0, 0, 0, 0};
                continue;
            }
            StorePixel(o[x], FiniteOrZero(LoadPixel(p[x])));
            info.first = std::min(info.first, x);
            info.last = x;
        }
        // The default info has cHi below cLo, which is the test readers use to pass over a row.
        if (info.first > info.last) {
            info_[static_cast<size_t>(y)] = RowInfo{};
            return;
        }
        info.cLo = info.first;
        info.cHi = info.last;
        // If column 0 is not counted it was stored as zeros, so copies of it would add nothing and
        // are left out.
        if (info.first == 0) {
            info.cLo = -vpad;
            for (int c = -vpad; c < 0; ++c) o[c] = o[0];
        }
        if (info.last == w - 1) {
            info.cHi = w - 1 + half;
            for (int c = w; c <= info.cHi; ++c) o[c] = o[w - 1];
        }
        info_[static_cast<size_t>(y)] = info;
    });
}

void BlurRows(const RGBABuffer& source, const PlaneBuffer& kernel, const RowFlags& flags, int32_t firstRow,
              int32_t lastRow, bool countedOnly, SpreadSource& src,
              const std::function<void(int32_t, const RGBAPixel*)>& emit, BlurPath path) {
    const int w = source.width, h = source.height;
    if (w <= 0 || h <= 0) return;
    const int k = kernel.width, half = k / 2;
    src.Prepare(source, firstRow, lastRow, countedOnly, half);
    const std::vector<KernelDelta> deltas = BuildKernelDeltas(kernel);
    // Each kernel row's deltas: [spans[ky], spans[ky + 1]).
    std::vector<size_t> spans(static_cast<size_t>(k) + 1, 0);
    // Counts go one slot late so that the running sum below gives start positions: rows with 2, 0
    // and 3 deltas become 0, 2, 2, 5, and equal neighbours mark a kernel row without deltas.
    for (const KernelDelta& d : deltas) ++spans[static_cast<size_t>(d.dy + half) + 1];
    for (int ky = 0; ky < k; ++ky) spans[ky + 1] += spans[ky];
    if (path != BlurPath::Deltas) {
        const FftBlurPlan plan = PlanFftBlur(src, w, h, k, flags);
        // The comparison is strict, so equal costs go to the deltas. With BlurPath::Fft the
        // estimate is not evaluated.
        if (path == BlurPath::Fft || plan.Cost() < DeltaSpreadCost(src, spans, flags, w, h)) {
            FftBlurRows(src, w, h, kernel, flags, plan, src.fft, emit);
            return;
        }
    }

    ParallelRows(0, h, [&](int ty) {
        if (!flags[static_cast<size_t>(ty)]) return;
        thread_local std::vector<RGBAPixel, AlignedAllocator<RGBAPixel>> rowStore;
        if (rowStore.size() < static_cast<size_t>(w)) rowStore.resize(static_cast<size_t>(w));
        // The row belongs to the worker and is reused for its next target row, so emit must finish
        // with the pixels before it returns.
        RGBAPixel* t = rowStore.data();
        bool reached = false;
        for (int ky = 0; ky < k; ++ky) {
            const int y = ty - (ky - half);  // the source row whose kernel row ky lands on ty
            if (y < src.firstSource || y > src.lastSource || spans[ky] == spans[ky + 1]) continue;
            const int yc = std::clamp(y, 0, h - 1);
            const SpreadSource::RowInfo& info = src.Info(yc);
            if (info.cHi < info.cLo) continue;
            // Clearing waits for the first contribution; a row that nothing reaches is neither
            // cleared nor summed, and emit gets null for it.
            if (!reached) {
                std::memset(static_cast<void*>(t), 0, sizeof(RGBAPixel) * static_cast<size_t>(w));
                reached = true;
            }
            const RGBAPixel* s = src.Row(yc);
            for (size_t i = spans[ky]; i < spans[ky + 1]; ++i) {
                const int dx = deltas[i].dx;
                const Vec4 v(deltas[i].value);
                int lo = info.cLo;
                // Differences left of the image start the running sum at column 0.
                const int leftEnd = std::min(info.cHi, -dx - 1);
                // With dx -3, source columns up to 2 start their difference left of column 0. The
                // running sum would already contain them there, so their total is added to column
                // 0 once; without it the whole row would be off by that amount.
                if (lo <= leftEnd) {
                    Vec4 sum = Vec4::Zero();
                    for (int c = lo; c <= leftEnd; ++c) sum += LoadPixel(s[c]);
                    StorePixel(t[0], LoadPixel(t[0]) + v * sum);
                    lo = leftEnd + 1;
                }
                // Those right of it are dropped.
                const int hi = std::min(info.cHi, w - 1 - dx);
                // A difference that starts at column w or later cannot change a column before it,
                // since the sum runs from left to right.
                for (int c = lo; c <= hi; ++c)
                    StorePixel(t[c + dx], LoadPixel(t[c + dx]) + v * LoadPixel(s[c]));
            }
        }
        if (reached) PrefixSumRow(t, w);
        emit(ty, reached ? t : nullptr);
    });
}

// Turns differences into values in place: 3, 0, -3 becomes 3, 3, 0. The total is carried in s, so
// earlier pixels are not read again.
void PrefixSumRow(RGBAPixel* row, int32_t width) {
    if (width <= 0) return;
    Vec4 s = LoadPixel(row[0]);
    for (int x = 1; x < width; ++x) {
        s += LoadPixel(row[x]);
        StorePixel(row[x], s);
    }
}

// The layer only fills what the accumulator still lets through. With accumulator alpha 0.6 and
// layer alpha 0.5, t is 0.4 and the new alpha 0.5 * 0.4 + 0.6 = 0.8. The layer's colours are added
// without a factor of their own alpha, so they must already be weighted by it.
bool CompositeRowUnder(RGBABuffer& accumulator, const RGBAPixel* layer, int32_t y, int32_t width) {
    RGBAPixel* acc = accumulator.Row(y);
    bool opaque = true;
    for (int x = 0; x < width; ++x) {
        RGBAPixel& a = acc[x];
        if (!(a.a < 1.0f)) continue;
        const float t = 1.0f - a.a;
        float na = a.a;
        if (layer) {
            a.r += layer[x].r * t;
            a.g += layer[x].g * t;
            a.b += layer[x].b * t;
            na = layer[x].a * t + a.a;
        }
        // Alpha approaches 1 only slowly under repeated compositing; rounding up from 0.99 lets
        // rows close and drop out of later blurs. This also happens with a null layer.
        if (na > 0.99f) na = 1.0f;
        a.a = na;
        if (na < 1.0f) opaque = false;
    }
    return opaque;
}

void BlurAndCompositeLayer(DoFRenderer& renderer, const RGBABuffer& layer, RGBABuffer& accumulator,
                           RowFlags& flags, int32_t firstRow, int32_t lastRow, float zMin, float zMax,
                           bool countedOnly, SpreadSource& scratch) {
    const int w = layer.width, h = layer.height;
    const float rMin = renderer.CircleOfConfusion(zMin), rMax = renderer.CircleOfConfusion(zMax);
    LogFormat(L"Blurring layer %f-%f. Min radius: %f, Max Radius: %f", static_cast<double>(zMin),
              static_cast<double>(zMax), static_cast<double>(rMin), static_cast<double>(rMax));
    if (!renderer.aperture) throw DoFError(kDoFNoAperture);
    // One kernel serves the whole layer, and the smaller radius of its two ends decides, so a
    // layer that touches the focal depth is treated as radius 0.
    const PlaneBuffer& kernel = renderer.aperture->GetKernel(std::min(rMin, rMax), renderer.highQuality != 0);
    // A single weight of 1 would reproduce the layer, so its rows are composited directly. Rows
    // outside firstRow ... lastRow are left as they are.
    if (kernel.width == 1 && kernel.At(0, 0) == 1.0f) {  // in focus
        ParallelRows(std::max(0, firstRow), std::min(h - 1, lastRow) + 1, [&](int y) {
            if (flags[static_cast<size_t>(y)] && CompositeRowUnder(accumulator, layer.Row(y), y, w))
                flags[static_cast<size_t>(y)] = 0;
        });
        return;
    }
    // Each row is emitted once and flags are whole bytes, so workers clear them without a lock.
    BlurRows(
        layer, kernel, flags, firstRow, lastRow, countedOnly, scratch,
        [&](int32_t y, const RGBAPixel* row) {
            if (CompositeRowUnder(accumulator, row, y, w)) flags[static_cast<size_t>(y)] = 0;
        },
        BlurPath::Cheaper);
}

}  // namespace Keldra2
