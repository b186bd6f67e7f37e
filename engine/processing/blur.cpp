/*
 * Both blurs treat an image as independent lines, rows or columns, which differ only in the step
 * between pixels. Each line is loaded with its edge padding into scratch memory local to the
 * thread, filtered there and written back, so blurring in place never reads a pixel already
 * blurred. GaussianBlur builds on the row and column passes: it blurs the image, blurs a copy
 * further and blends the two.
 */
#include "engine/processing/blur.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/common/parallel.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

using ScratchRow = std::vector<Vec4, AlignedAllocator<Vec4>>;
using ScratchRows = tbb::enumerable_thread_specific<ScratchRow>;

// A line of the image: `count` pixels `step` pixels apart.
struct Line {
    RGBAPixel* first;
    ptrdiff_t step;
    int count;
    RGBAPixel& operator[](int i) const { return first[i * step]; }
};

// One box filter of width 2 * half + 1 over src (size values, clamped at both
// ends) into dst, by a running sum: one addition an output.
void BoxPass(const Vec4* src, Vec4* dst, int size, int half, Vec4 halfF) {
    // The window at x = 0 hangs over the left end by half values, each clamped to src[0], hence
    // halfF * src[0]. For 1 2 3 4 and half = 1 the start is 1 + 1 + 2 = 4, then 4 + 3 - 1 = 6, 9
    // and 11. The outputs are undivided sums. src and dst must differ, since values behind x are
    // still read.
    Vec4 sum = Vec4::Zero();
    for (int k = 0; k <= half; ++k) sum += src[std::min(k, size - 1)];
    Vec4 s = halfF * src[0] + sum;
    dst[0] = s;
    for (int x = 1; x < size; ++x) {
        s = s + (src[std::min(x + half, size - 1)] - src[std::max(x - half - 1, 0)]);
        dst[x] = s;
    }
}

void BoxBlurLine(const Line& line, int n, ScratchRow& a, ScratchRow& b) {
    const int width = line.count;
    if (width <= 0) return;
    // A line shorter than the box is widened to n with copies of its end pixels, the odd one going
    // to the right: width 4 and n = 9 give 2 on the left and 3 on the right.
    const int size = std::max(n, width);
    const int pad = (size - width) / 2;
    const int half = n / 2;
    a.resize(size);
    b.resize(size);
    const Vec4 first = LoadPixel(line[0]), last = LoadPixel(line[width - 1]);
    for (int i = 0; i < pad; ++i) a[i] = first;
    for (int i = 0; i < width; ++i) a[pad + i] = LoadPixel(line[i]);
    for (int i = pad + width; i < size; ++i) a[i] = last;
    const Vec4 halfF(static_cast<float>(half));
    BoxPass(a.data(), b.data(), size, half, halfF);
    BoxPass(b.data(), a.data(), size, half, halfF);
    BoxPass(a.data(), b.data(), size, half, halfF);
    // Each pass multiplies a constant line by n: with n = 3 a value of 2 grows to 6, 18 and 54,
    // and 54 / 27 is 2 again. This needs an odd n, as the window is 2 * (n / 2) + 1 wide.
    const float nf = static_cast<float>(n);
    const Vec4 cube(nf * nf * nf);
    for (int i = 0; i < width; ++i) StorePixel(line[i], b[pad + i] / cube);
}

void BoxBlurLines(int lines, int n, const std::function<Line(int)>& lineAt) {
    ScratchRows as, bs;
    ParallelRows(0, lines, [&](int i) { BoxBlurLine(lineAt(i), n, as.local(), bs.local()); });
}

void GaussianLine(const Line& line, const GaussianWeightTable& w, ScratchRow& s) {
    const int width = line.count, n = static_cast<int>(w.size());
    if (width <= 0 || n <= 0) return;
    const int half = n / 2;
    s.resize(width + 2 * half);
    const Vec4 first = LoadPixel(line[0]), last = LoadPixel(line[width - 1]);
    for (int i = 0; i < half; ++i) s[i] = first;
    for (int i = 0; i < width; ++i) s[half + i] = LoadPixel(line[i]);
    for (int i = 0; i < half; ++i) s[half + width + i] = last;
    for (int x = 0; x < width; ++x) {
        // Because of the left padding, s[x] is the pixel half places before x, and the middle
        // weight falls on x itself.
        Vec4 acc = w[0] * s[x];
        for (int k = 1; k < n; ++k) acc += w[k] * s[x + k];
        StorePixel(line[x], acc);
    }
}

}  // namespace

void BoxBlurRows(const BlurParams& params, RGBABuffer& image) {
    const int n = params.boxSize;
    BoxBlurLines(image.height, n, [&](int y) { return Line{image.Row(y), 1, image.width}; });
}

void BoxBlurColumns(const BlurParams& params, RGBABuffer& image) {
    const int n = params.boxSize;
    BoxBlurLines(image.width, n, [&](int x) { return Line{image.data + x, image.stride, image.height}; });
}

void GaussianWeights(int n, GaussianWeightTable& out) {
    if (n < 1) n = 1;
    const double sigma = ((n - 1) * 0.5 - 1) * 0.3 + 0.8;
    const double c = (n - 1) * 0.5;
    const double den = (2 * sigma) * (2 * sigma);
    std::vector<double> w(n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        w[i] = std::exp(-((i - c) * (i - c)) / den);
        sum += w[i];
    }
    // Dividing by the sum keeps a constant image constant. For n = 3 sigma is 0.8 and the weights
    // come to about 0.29, 0.42 and 0.29.
    out.resize(n);
    for (int i = 0; i < n; ++i) out[i] = Vec4(static_cast<float>(w[i] / sum));
}

void GaussianBlurRows(RGBABuffer& image, const GaussianWeightTable& w) {
    ScratchRows rows;
    ParallelRows(0, image.height, [&](int y) {
        GaussianLine(Line{image.Row(y), 1, image.width}, w, rows.local());
    });
}

void GaussianBlurColumns(RGBABuffer& image, const GaussianWeightTable& w) {
    ScratchRows rows;
    ParallelRows(0, image.width, [&](int x) {
        GaussianLine(Line{image.data + x, image.stride, image.height}, w, rows.local());
    });
}

void BlendBuffers(RGBABuffer& target, const RGBABuffer& other, float t) {
    const Vec4 tv(t);
    ParallelRows(0, target.height, [&](int y) {
        RGBAPixel* d = target.Row(y);
        const RGBAPixel* o = other.Row(y);
        for (int x = 0; x < target.width; ++x) {
            const Vec4 v = LoadPixel(d[x]);
            StorePixel(d[x], Lerp(v, LoadPixel(o[x]), tv));
        }
    });
}

void GaussianBlur(const BlurParams& params, RGBABuffer& image) {
    const float x = static_cast<float>(static_cast<double>(image.height + image.width) / 50.0 *
                                       static_cast<double>(params.amount));
    // Sizes are held where the arithmetic stays in range; far wider than any image.
    const float xc = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1048576.0f);
    const int i = static_cast<int>(xc);
    const int k1 = 2 * i + 1, k2 = k1 + 2;
    // A width of 1 has the single weight 1 and would change nothing.
    if (k1 > 1) {
        GaussianWeightTable w1;
        GaussianWeights(k1, w1);
        GaussianBlurRows(image, w1);
        GaussianBlurColumns(image, w1);
    }
    // The copy is taken after the first blur, so its own blur adds to that one. It shares the
    // image's stride, which lets a single memcpy move all the rows.
    RGBABuffer copy;
    copy.stride = image.stride;
    copy.height = image.height;
    copy.width = image.width;
    copy.imageId = image.imageId;
    copy.filled = image.filled;
    copy.Allocate();
    std::memcpy(static_cast<void*>(copy.data), image.data,
                sizeof(RGBAPixel) * static_cast<size_t>(image.stride) * static_cast<size_t>(image.height));
    // Widths of successive Gaussians combine roughly as the root of the sum of their squares, so m
    // is the extra width that takes k1 to about k2. For xc = 2.4, k1 = 5 and k2 = 7: the root of
    // 49 - 25 is about 4.9, and m = 5. The squares need 64 bits at the largest sizes.
    const int64_t diff = int64_t(k2) * k2 - int64_t(k1) * k1;
    const int m = 2 * (static_cast<int>(std::sqrt(static_cast<double>(diff))) / 2) + 1;
    GaussianWeightTable w2;
    GaussianWeights(m, w2);
    GaussianBlurRows(copy, w2);
    GaussianBlurColumns(copy, w2);
    // For xc = 2.4 the result is 0.6 of the narrower blur and 0.4 of the wider; a whole xc gives
    // the narrower alone.
    BlendBuffers(image, copy, xc - static_cast<float>(i));
}

}  // namespace Keldra2
