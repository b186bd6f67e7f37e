/*
 * Spreads the bright parts of an image through a kernel image and lays the result back over it. A
 * GlareKernel is built once as a pyramid and then only read: ApplyGlare picks a width from the
 * image size, resamples and normalises a kernel of that width, and convolves it with a capped copy
 * of the image through two forward transforms, a product and an inverse transform. The image
 * itself is written only in the last pass, so each early return leaves it untouched. The holder
 * must keep its kernel while ApplyGlare runs.
 */
#include "engine/processing/glare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/fft_convolution.h"
#include "engine/processing/pixel_vec4.h"
#include "engine/store/logger.h"

namespace Keldra2 {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// One bad value must not spread through a blur or a transform.
inline float Sane(float v) {
    if (v == kInf) return kBrightnessCap;
    if (!(v > -kInf)) return 0.0f;  // not a number, -Inf
    return v;
}

inline void CapPixel(RGBAPixel& p) {
    p.r = Sane(p.r);
    p.g = Sane(p.g);
    p.b = Sane(p.b);
    p.a = Sane(p.a);
    // One factor for the three channels keeps the hue: (2000, 500, 0) becomes (1000, 250, 0), with
    // alpha not scaled. The Sane calls come first because not a number could slip through
    // std::max.
    const float m = std::max(p.r, std::max(p.g, p.b));
    if (m > kBrightnessCap) {
        const float s = kBrightnessCap / m;
        p.r *= s;
        p.g *= s;
        p.b *= s;
    }
}

// Bilinear sample of `level` at (sx, sy): the vertical blend first, then the
// horizontal; indices and their +1 neighbours held to the last column and row.
Vec4 Sample(const RGBABuffer& level, double sx, double sy) {
    // The casts round towards zero, which is the floor only for coordinates of 0 or more, as the
    // callers give. Past the last column both indices meet: at width 4, sx = 3.5 gives x0 = x1 =
    // 3.
    const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
    const float fx = static_cast<float>(sx - ix), fy = static_cast<float>(sy - iy);
    const int lastX = level.width - 1, lastY = level.height - 1;
    const int x0 = std::min(ix, lastX), x1 = std::min(ix + 1, lastX);
    const int y0 = std::min(iy, lastY), y1 = std::min(iy + 1, lastY);
    const Vec4 vy(fy);
    const Vec4 a0 = LoadPixel(level.At(x0, y0)), a1 = LoadPixel(level.At(x0, y1));
    const Vec4 b0 = LoadPixel(level.At(x1, y0)), b1 = LoadPixel(level.At(x1, y1));
    const Vec4 left = a0 + (a1 - a0) * vy;
    const Vec4 right = b0 + (b1 - b0) * vy;
    return left + (right - left) * Vec4(fx);
}

void Report(KeldraProgressCallback progress, float fraction) {
    if (progress) progress(ProcessingPhase::Glare, fraction);
}

}  // namespace

GlareKernel::GlareKernel(const RGBABuffer& source) : width(source.width), height(source.height) {
    levels.emplace_back(source);
    int lw = width / 2, lh = height / 2;
    while (lw >= 2 && lh >= 2) {
        // push_back may move the vector's elements, so this reference is fetched anew each round
        // and not used after the push. An odd last column or row is dropped: 5 pixels halve to 2
        // and the fifth is not read.
        const RGBABuffer& prev = levels.back();
        RGBABuffer level(lw, lh);
        ParallelRows(0, lh, [&](int y) {
            const RGBAPixel* r0 = prev.Row(2 * y);
            const RGBAPixel* r1 = prev.Row(2 * y + 1);
            RGBAPixel* out = level.Row(y);
            const Vec4 quarter(0.25f);
            for (int x = 0; x < lw; ++x) {
                const Vec4 s = LoadPixel(r0[2 * x]) + LoadPixel(r0[2 * x + 1]) + LoadPixel(r1[2 * x]) +
                               LoadPixel(r1[2 * x + 1]);
                StorePixel(out[x], quarter * s);
            }
        });
        levels.push_back(std::move(level));
        lw /= 2;
        lh /= 2;
    }
}

int64_t GlareKernel::ResampledHeight(int k) const {
    // A 200 x 100 source at k = 41 gives 20.5, cut to 20; a very wide source still gets one row.
    const double h = std::trunc(static_cast<double>(k) / (static_cast<double>(width) / height));
    return std::max<int64_t>(static_cast<int64_t>(h), 1);
}

RGBABuffer GlareKernel::Resample(int k) const {
    const int hk = static_cast<int>(ResampledHeight(k));
    RGBABuffer out(k, hk);
    if (k <= width) {
        // The ranges of neighbouring levels meet, so the search fails only for a k below half the
        // last level's width, which then keeps the last level set here.
        size_t i0 = levels.size() - 1;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (levels[i].width / 2 <= k && k <= levels[i].width) {
                i0 = i;
                break;
            }
        }
        const RGBABuffer& l0 = levels[i0];
        const RGBABuffer& l1 = levels[std::min(i0 + 1, levels.size() - 1)];
        const double s0 = static_cast<double>(l0.width) / k, s1 = static_cast<double>(l1.width) / k;
        // With widths 1024, 512, 256, 128, 64 and so on, k = 81 takes 128 and 64 with t = 17 / 64,
        // about 0.27 of the larger level. When l0 and l1 are both the last level, the test avoids
        // a division by zero.
        const Vec4 t(l0.width == l1.width
                         ? 0.0f
                         : static_cast<float>(k - l1.width) / static_cast<float>(l0.width - l1.width));
        ParallelRows(0, hk, [&](int y) {
            RGBAPixel* row = out.Row(y);
            for (int x = 0; x < k; ++x) {
                const Vec4 c0 = Sample(l0, x * s0, y * s0), c1 = Sample(l1, x * s1, y * s1);
                StorePixel(row[x], c1 + (c0 - c1) * t);
            }
        });
    } else {
        const RGBABuffer& l0 = levels[0];
        const double s = static_cast<double>(width) / k;
        ParallelRows(0, hk, [&](int y) {
            RGBAPixel* row = out.Row(y);
            for (int x = 0; x < k; ++x) StorePixel(row[x], Sample(l0, x * s, y * s));
        });
    }
    return out;
}

GlareKernelHolder& TheGlareKernelHolder() {
    // The static's initialisation is thread-safe, but the holder has no lock of its own; the
    // exports that set the kernel hold ProcessingMutex.
    static GlareKernelHolder* holder = new GlareKernelHolder;
    return *holder;
}

double NormalizeGlareKernel(RGBABuffer& kernel) {
    double sr = 0, sg = 0, sb = 0;
    bool finite = true;
    for (int y = 0; y < kernel.height; ++y) {
        const RGBAPixel* row = kernel.Row(y);
        for (int x = 0; x < kernel.width; ++x) {
            const RGBAPixel& p = row[x];
            // Checked apart from the sums, because std::min turns +Inf into 1 and the sum would
            // hide it. Alpha needs no check, as it is rewritten below.
            finite = finite && std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b);
            sr += std::min(p.r, 1.0f);
            sg += std::min(p.g, 1.0f);
            sb += std::min(p.b, 1.0f);
        }
    }
    const double s = (sr + sg + sb) / 3.0;
    if (!finite || !(s > 0) || !std::isfinite(s)) return 0.0;
    // A single divisor keeps the kernel's tint: sums of 30, 60 and 90 give s = 60 and become 0.5,
    // 1 and 1.5 if no value exceeds 1. Brighter values count as 1 in the sum but are divided
    // whole, so they add extra glare.
    const float sf = static_cast<float>(s);
    ParallelRows(0, kernel.height, [&](int y) {
        RGBAPixel* row = kernel.Row(y);
        for (int x = 0; x < kernel.width; ++x) {
            RGBAPixel& p = row[x];
            p.r /= sf;
            p.g /= sf;
            p.b /= sf;
            p.a = std::min(std::max(p.r, std::max(p.g, p.b)), 1.0f);
        }
    });
    return s;
}

void ClampPixelBrightness(RGBAPixel* row, int32_t count) {
    for (int32_t x = 0; x < count; ++x) CapPixel(row[x]);
}

void GlareBrightPass(RGBAPixel* row, int32_t count, float thresh) {
    for (int32_t x = 0; x < count; ++x) {
        RGBAPixel& p = row[x];
        // All three colour channels have to reach the threshold, so at 1 a pure red (5, 0, 0) is
        // dropped. Not a number fails the comparison and gives black; +Inf passes and is capped.
        if (p.r >= thresh && p.g >= thresh && p.b >= thresh && p.a >= 0.0f)
            CapPixel(p);
        else
            p = {0, 0, 0, 0};
    }
}

void CombineGlare(RGBAPixel* row, const RGBAPixel* glare, int32_t count, const GlareSettings& settings) {
    const Vec4 weight(settings.weight), gain(1.0f + settings.additive);
    for (int32_t x = 0; x < count; ++x) {
        const Vec4 g = LoadPixel(glare[x]) * weight;
        const float ga = g.Lane(3);
        // Glare alpha hides the original: weight 0.5 and alpha 0.4 leave 0.8 of it. The floor at 0
        // keeps a weighted alpha above 1 from subtracting the original.
        const Vec4 k(std::max(0.0f, 1.0f - ga));
        const Vec4 v = k * LoadPixel(row[x]) + gain * g;
        const float a = v.Lane(3);
        StorePixel(row[x], v);
        row[x].a = Min(a, 1.0f);  // not a number gives 1
    }
}

int GlareKernelWidth(int w, int h, float size) {
    const double half = std::trunc(std::min(w, h) / 25.0 * static_cast<double>(size));
    // The negated test also sends a size that is not a number to 1. Other widths are odd, so the
    // kernel has a middle column: 1920 x 1080 at size 1 gives trunc(43.2) = 43 and a width of 87.
    if (!(half >= 1)) return 1;
    // Far beyond any image: wider kernels would not fit the transform sizes.
    if (half > (1 << 20)) return 0;
    return 2 * static_cast<int>(half) + 1;
}

void GlareTransformSize(int w, int h, int kw, int kh, int& W, int& H) {
    // Image + kernel - 1 is the full length of the convolution, so the transform's wrap-around
    // cannot fold one side onto the other.
    W = NextFastSize(w + kw - 1);
    H = NextFastSize(h + kh - 1);
    if (W != H) {
        // For 1920 x 1080 and an 87 x 87 kernel, 2006 and 1166 round up to 2025 and 1200; 825 x
        // 2025 is under the limit, so both become 2025. The extra cells buy a transpose that runs
        // in parallel.
        const int big = std::max(W, H), small = std::min(W, H);
        // Integer division: below 1.5 means below twice the smaller side.
        if (big / small < 1.5 && static_cast<int64_t>(big - small) * big < 5000000) W = H = big;
    }
}

void ApplyGlare(GlareKernelHolder& holder, RGBABuffer& image, const GlareSettings& settings,
                KeldraProgressCallback progress) {
    const GlareKernel* kernel = holder.kernel.get();
    if (!kernel) return;
    const int w = image.width, h = image.height;
    const int k = GlareKernelWidth(w, h, settings.size);
    if (k == 1) return;
    if (k == 0) {
        LogFormat(L"Glare size %f is too large for a %ix%i image", static_cast<double>(settings.size), w, h);
        return;
    }
    // A very thin kernel image would ask for a sized kernel (and transforms)
    // many times taller than wide.
    if (kernel->ResampledHeight(k) > 4 * static_cast<int64_t>(k)) {
        LogFormat(L"Glare kernel image %ix%i is too thin to use", kernel->width, kernel->height);
        return;
    }
    Report(progress, 0.0f);
    RGBABuffer sized = kernel->Resample(k);
    if (!(NormalizeGlareKernel(sized) > 0)) {
        LogMessage(L"Glare kernel has no usable brightness; glare skipped");
        return;
    }
    Report(progress, 0.1f);
    const int kw = sized.width, kh = sized.height;
    int W, H;
    GlareTransformSize(w, h, kw, kh, W, H);
    // The bright copy; it takes the glare image once it is placed.
    RGBABuffer bright(w, h);
    const float thresh = settings.thresh;
    ParallelRows(0, h, [&](int y) {
        RGBAPixel* row = bright.Row(y);
        std::memcpy(static_cast<void*>(row), image.Row(y), static_cast<size_t>(w) * sizeof(RGBAPixel));
        // A threshold of 0 only caps; the bright pass would also blacken pixels with a negative
        // channel.
        if (thresh == 0.0f)
            ClampPixelBrightness(row, w);
        else
            GlareBrightPass(row, w, thresh);
    });
    // W is at least w + kw - 1 and kw is odd, so at least kw / 2 columns of repeated edge lie on
    // either side and the kernel finds no empty cells beyond the left and right borders.
    PaddedComplexImage padded(bright, W, H, (W - w) / 2, (H - h) / 2, true);
    Report(progress, 0.2f);
    {
        // With the kernel's centre on cell (0, 0) the glare is not shifted against the image. The
        // block ends this buffer's life before the inverse transform; 2025 x 2025 cells of 32
        // bytes are about 131 MB.
        PaddedComplexImage spread(sized, W, H, -(kw / 2), -(kh / 2), false);
        Report(progress, 0.3f);
        Fft2D(padded, false, true);
        Report(progress, 0.4f);
        Fft2D(spread, false, true);
        Report(progress, 0.5f);
        MultiplySpectra(padded, spread);
        Report(progress, 0.6f);
    }
    // The real-signal shortcut holds here too: the product of the spectra of two real images is
    // the spectrum of a real image.
    Fft2D(padded, true, true);
    Report(progress, 0.7f);
    RGBABuffer& glare = bright;
    ExtractReal(padded, glare);
    Report(progress, 0.8f);
    Report(progress, 0.9f);
    ParallelRows(0, h, [&](int y) { CombineGlare(image.Row(y), glare.Row(y), w, settings); });
    Report(progress, 1.0f);
}

}  // namespace Keldra2
