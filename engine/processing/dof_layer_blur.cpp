#include "engine/processing/dof_layer_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/processing/dof_renderer.h"
#include "engine/processing/dof_row_locks.h"
#include "engine/processing/parallel.h"
#include "engine/processing/vec4.h"
#include "engine/store/logger.h"

namespace Keldra2 {
namespace {

inline Vec4 Px(const RGBAPixel& p) { return Vec4::Load(&p.r); }

// One source row ready to spread: its pixels (colour channels that are not
// finite, and pixels that do not count, as 0), with the replicated edge pixels
// as virtual columns where the row's counted span reaches the image's edge.
struct SourceRow {
    std::vector<RGBAPixel, AlignedAllocator<RGBAPixel>> ext;
    int32_t first = 0;  // first and last counted column; first = width, last = 0 with none
    int32_t last = 0;
    int32_t cLo = 0;   // column of ext[0]
    int32_t cHi = -1;  // last column held
    const RGBAPixel& At(int32_t c) const { return ext[static_cast<size_t>(c - cLo)]; }
};

SourceRow CopySourceRow(const RGBABuffer& image, int32_t row, bool countedOnly, int32_t half) {
    const int w = image.width;
    SourceRow s;
    s.first = w;
    s.last = 0;
    const RGBAPixel* p = image.Row(row);
    for (int x = 0; x < w; ++x)
        if (!countedOnly || p[x].a != 0.0f) {
            s.first = std::min(s.first, x);
            s.last = x;
        }
    if (s.first > s.last) return s;  // cHi < cLo: nothing to spread
    const int padL = s.first == 0 ? half + 1 : 0;
    const int padR = s.last == w - 1 ? half : 0;
    s.cLo = s.first - padL;
    s.cHi = s.last + padR;
    s.ext.resize(static_cast<size_t>(s.cHi - s.cLo + 1));
    for (int c = s.first; c <= s.last; ++c) {
        RGBAPixel q = p[c];
        if (countedOnly && q.a == 0.0f) q = {0, 0, 0, 0};
        if (!std::isfinite(q.r)) q.r = 0;
        if (!std::isfinite(q.g)) q.g = 0;
        if (!std::isfinite(q.b)) q.b = 0;
        if (!std::isfinite(q.a)) q.a = 0;
        s.ext[static_cast<size_t>(c - s.cLo)] = q;
    }
    for (int i = 0; i < padL; ++i) s.ext[static_cast<size_t>(i)] = s.At(0);
    for (int c = w; c <= s.cHi; ++c) s.ext[static_cast<size_t>(c - s.cLo)] = s.At(w - 1);
    return s;
}

}  // namespace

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
        if (row[k - 1] != 0) out.push_back({k - half, dy, -row[k - 1]});
    }
    return out;
}

void SplatKernelDeltas(const RGBABuffer& source, RGBABuffer& target, const PlaneBuffer& kernel,
                       const RowFlags& flags, int32_t firstRow, int32_t lastRow, bool countedOnly) {
    const int w = source.width, h = source.height;
    if (w <= 0 || h <= 0) return;
    const int k = kernel.width, half = k / 2;
    int ys = std::max(0, firstRow), ye = std::min(h - 1, lastRow);
    if (ys > ye) return;
    SourceRow top, bottom;
    if (ys == 0) {
        ys = -1 - half;
        top = CopySourceRow(source, 0, countedOnly, half);
    }
    if (ye == h - 1) {
        ye = h - 1 + half + 1;
        bottom = CopySourceRow(source, h - 1, countedOnly, half);
    }
    const std::vector<KernelDelta> deltas = BuildKernelDeltas(kernel);
    // Each kernel row's deltas: [spans[ky], spans[ky + 1]).
    std::vector<size_t> spans(static_cast<size_t>(k) + 1, 0);
    for (const KernelDelta& d : deltas) ++spans[static_cast<size_t>(d.dy + half) + 1];
    for (int ky = 0; ky < k; ++ky) spans[ky + 1] += spans[ky];
    RowLocks locks(h);

    ParallelRows(ys, ye + 1, [&](int y) {
        const int yc = std::clamp(y, 0, h - 1);
        const int kyLo = std::max(0, half - y), kyHi = std::min(k - 1, h - 1 - y + half);
        bool any = false;
        for (int ky = kyLo; ky <= kyHi && !any; ++ky)
            any = spans[ky] != spans[ky + 1] && flags[static_cast<size_t>(y + ky - half)];
        if (!any) return;
        SourceRow local;
        const SourceRow* src = &local;
        if (yc == 0)
            src = &top;
        else if (yc == h - 1)
            src = &bottom;
        else
            local = CopySourceRow(source, yc, countedOnly, half);
        if (src->cHi < src->cLo) return;
        for (int ky = kyLo; ky <= kyHi; ++ky) {
            const int ty = y + ky - half;
            if (spans[ky] == spans[ky + 1] || !flags[static_cast<size_t>(ty)]) continue;
            RowLockGuard guard(locks, ty);
            RGBAPixel* t = target.Row(ty);
            for (size_t i = spans[ky]; i < spans[ky + 1]; ++i) {
                const int dx = deltas[i].dx;
                const Vec4 v(deltas[i].value);
                int lo = src->cLo;
                // Differences left of the image start the running sum at column 0.
                const int leftEnd = std::min(src->cHi, -dx - 1);
                if (lo <= leftEnd) {
                    Vec4 s = Vec4::Zero();
                    for (int c = lo; c <= leftEnd; ++c) s += Px(src->At(c));
                    (Px(t[0]) + v * s).Store(&t[0].r);
                    lo = leftEnd + 1;
                }
                // Those right of it are dropped.
                const int hi = std::min(src->cHi, w - 1 - dx);
                const RGBAPixel* sp = src->ext.data();
                const int cLo = src->cLo;
                for (int c = lo; c <= hi; ++c) {
                    RGBAPixel& o = t[c + dx];
                    (Px(o) + v * Px(sp[c - cLo])).Store(&o.r);
                }
            }
        }
    });
}

void PrefixSumRow(RGBAPixel* row, int32_t width) {
    if (width <= 0) return;
    Vec4 s = Px(row[0]);
    for (int x = 1; x < width; ++x) {
        s += Px(row[x]);
        s.Store(&row[x].r);
    }
}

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
        if (na > 0.99f) na = 1.0f;
        a.a = na;
        if (na < 1.0f) opaque = false;
    }
    return opaque;
}

void BlurAndCompositeLayer(DoFRenderer& renderer, const RGBABuffer& layer, RGBABuffer& accumulator,
                           RowFlags& flags, int32_t firstRow, int32_t lastRow, float zMin, float zMax,
                           bool countedOnly, RGBABuffer& scratch) {
    const int w = layer.width, h = layer.height;
    const float rMin = renderer.CircleOfConfusion(zMin), rMax = renderer.CircleOfConfusion(zMax);
    LogFormat(L"Blurring layer %f-%f. Min radius: %f, Max Radius: %f", static_cast<double>(zMin),
              static_cast<double>(zMax), static_cast<double>(rMin), static_cast<double>(rMax));
    if (!renderer.aperture) throw DoFError(kDoFNoAperture);
    const PlaneBuffer& kernel = renderer.aperture->GetKernel(std::min(rMin, rMax), renderer.highQuality != 0);
    if (kernel.width == 1 && kernel.At(0, 0) == 1.0f) {  // in focus
        for (int y = std::max(0, firstRow); y <= std::min(h - 1, lastRow); ++y)
            if (flags[static_cast<size_t>(y)] && CompositeRowUnder(accumulator, layer.Row(y), y, w))
                flags[static_cast<size_t>(y)] = false;
        return;
    }
    // Only the rows the kernel can reach need zeros; the others composite as zeros.
    const int half = kernel.width / 2;
    const int r0 = std::max(0, std::max(0, firstRow) - half);
    const int r1 = std::min(h - 1, std::min(h - 1, lastRow) + half);
    for (int y = r0; y <= r1; ++y)
        std::memset(static_cast<void*>(scratch.Row(y)), 0, sizeof(RGBAPixel) * static_cast<size_t>(w));
    SplatKernelDeltas(layer, scratch, kernel, flags, firstRow, lastRow, countedOnly);
    for (int y = 0; y < h; ++y) {
        if (!flags[static_cast<size_t>(y)]) continue;
        const bool reached = y >= r0 && y <= r1;
        if (reached) PrefixSumRow(scratch.Row(y), w);
        if (CompositeRowUnder(accumulator, reached ? scratch.Row(y) : nullptr, y, w))
            flags[static_cast<size_t>(y)] = false;
    }
}

}  // namespace Keldra2
