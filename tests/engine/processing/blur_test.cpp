// Box and Gaussian blurs against direct references in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/processing/blur.h"

using namespace Keldra2;

namespace {

// Fills up to the stride, not just the width, so the padding holds random values too. A blur that
// read it would depart from the references, which see only the visible width. The fixed seed makes
// every run use the same pixels.
RGBABuffer MakeBuffer(int w, int h, unsigned seed) {
    RGBABuffer b(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, 4.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.stride; ++x) b.At(x, y) = {d(rng), d(rng), d(rng), d(rng)};
    return b;
}

using Plane = std::vector<double>;  // one channel, w x h

// Copies one channel without the padding. The index steps from r through the following floats, so
// `c` must be 0 to 3 and the four members must lie next to each other in that order.
Plane Channel(const RGBABuffer& b, int c) {
    Plane p(size_t(b.width) * b.height);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) p[size_t(y) * b.width + x] = (&b.At(x, y).r)[c];
    return p;
}

// The triple box of one line as its meaning says: the line padded by edge
// copies to at least n entries, three clamped box sums of width n, divided by n^3.
std::vector<double> NaiveTripleBox(const std::vector<double>& line, int n) {
    // For a line of 10 and n = 41, size is 41, pad is 15 and half is 20: 15 copies of the first
    // value, the line itself, then 16 copies of the last. `n` must be odd, or the window of 2 x
    // half + 1 entries would not be n wide.
    const int w = int(line.size()), size = std::max(n, w), pad = (size - w) / 2, half = n / 2;
    std::vector<double> a(size);
    for (int i = 0; i < size; ++i) a[i] = line[std::clamp(i - pad, 0, w - 1)];
    for (int pass = 0; pass < 3; ++pass) {
        // A fresh zeroed array for each pass, so every sum reads the previous pass and not values
        // already replaced.
        std::vector<double> b(size);
        for (int x = 0; x < size; ++x)
            for (int k = -half; k <= half; ++k) b[x] += a[std::clamp(x + k, 0, size - 1)];
        a = b;
    }
    // The sums are left undivided until here, so one division by n^3 covers all three passes, and
    // the padding is dropped by starting at `pad`.
    std::vector<double> out(w);
    for (int i = 0; i < w; ++i) out[i] = a[pad + i] / (double(n) * n * n);
    return out;
}

// Rows first, then columns over the row results. Each direction pads by its own length, so a 30 x
// 4 image with n = 7 is padded in its columns only.
Plane NaiveBoxBlur(Plane p, int w, int h, int n) {
    for (int y = 0; y < h; ++y) {
        std::vector<double> line(p.begin() + size_t(y) * w, p.begin() + size_t(y + 1) * w);
        auto o = NaiveTripleBox(line, n);
        std::copy(o.begin(), o.end(), p.begin() + size_t(y) * w);
    }
    for (int x = 0; x < w; ++x) {
        std::vector<double> line(h);
        for (int y = 0; y < h; ++y) line[y] = p[size_t(y) * w + x];
        auto o = NaiveTripleBox(line, n);
        for (int y = 0; y < h; ++y) p[size_t(y) * w + x] = o[y];
    }
    return p;
}

// The error is relative for expected values above 1 and absolute below, so values near zero do not
// inflate it. Only the worst pixel is reported, once per channel.
void ExpectPlanesNear(const RGBABuffer& got, int c, const Plane& want, double rel, const char* what) {
    const Plane g = Channel(got, c);
    double worst = 0;
    for (size_t i = 0; i < g.size(); ++i)
        worst = std::max(worst, std::fabs(g[i] - want[i]) / std::max(1.0, std::fabs(want[i])));
    EXPECT_LT(worst, rel) << what << " channel " << c;
}

TEST(BoxBlur, MatchesNaiveTripleBox) {
    // Besides ordinary sizes, the rows include a box of 41 wider than both sides of the image, one
    // wider than the height alone, and an image a single pixel wide.
    struct Case {
        int w, h, n;
    } cases[] = {{13, 9, 3}, {17, 11, 5}, {10, 6, 41}, {30, 4, 7}, {1, 7, 3}};
    for (const Case& k : cases) {
        RGBABuffer b = MakeBuffer(k.w, k.h, 17);
        std::vector<Plane> want;
        // All references are taken before the blur, which overwrites the buffer in place.
        for (int c = 0; c < 4; ++c) want.push_back(NaiveBoxBlur(Channel(b, c), k.w, k.h, k.n));
        BlurParams p;
        p.boxSize = k.n;
        BoxBlurRows(p, b);
        BoxBlurColumns(p, b);
        for (int c = 0; c < 4; ++c) ExpectPlanesNear(b, c, want[c], 2e-5, "box");
    }
}

TEST(BoxBlur, ThreeOnARowOfThree) {
    RGBABuffer b(3, 1);
    b.At(0, 0) = {1, 0, 0, 0};
    b.At(1, 0) = {2, 0, 0, 0};
    b.At(2, 0) = {4, 0, 0, 0};
    // The default box size is used here; the divisor 27 is 3^3.
    BlurParams p;
    BoxBlurRows(p, b);
    // (2a + b, a + b + c, b + 2c) three times: (4, 7, 10) -> (15, 21, 27) -> (51, 63, 75), / 27.
    EXPECT_FLOAT_EQ(b.At(0, 0).r, 51.0f / 27);
    EXPECT_FLOAT_EQ(b.At(1, 0).r, 63.0f / 27);
    EXPECT_FLOAT_EQ(b.At(2, 0).r, 75.0f / 27);
}

TEST(BoxBlur, ConstantStaysAndImpulseSumsToOne) {
    // The 61 box is wider than both sides, so the constant also has to survive the padding.
    for (int n : {3, 9, 61}) {
        RGBABuffer c(23, 19);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x) c.At(x, y) = {0.7f, 0.7f, 0.7f, 0.7f};
        BlurParams p;
        p.boxSize = n;
        BoxBlurRows(p, c);
        BoxBlurColumns(p, c);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x) ASSERT_NEAR(c.At(x, y).a, 0.7f, 1e-5) << n;
    }
    // Three passes of half-width 2 reach 6 pixels from the centre. The side is 17 and the centre
    // 8, so the spread covers 2 to 14 and stays off the edges, where clamped copies would change
    // the sum.
    const int n = 5, half = 2, size = 6 * half + 1 + 4;
    RGBABuffer imp(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) imp.At(x, y) = {0, 0, 0, 0};
    imp.At(size / 2, size / 2) = {1, 1, 1, 1};
    BlurParams p;
    p.boxSize = n;
    BoxBlurRows(p, imp);
    BoxBlurColumns(p, imp);
    double sum = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) sum += imp.At(x, y).g;
    EXPECT_NEAR(sum, 1.0, 1e-5);
    // Separable: each row is the middle row scaled.
    const int m = size / 2;
    // With row factor R and column factor C, both products equal R(1) R(0) C(2) C(0). Multiplying
    // crosswise avoids dividing by a small value.
    EXPECT_NEAR(imp.At(m + 1, m + 2).r * imp.At(m, m).r, imp.At(m + 1, m).r * imp.At(m, m + 2).r, 1e-7);
}

TEST(Gaussian, WeightTables) {
    // Each row is symmetric and sums to 1 within rounding, which keeps a constant image constant.
    const std::vector<std::vector<double>> want = {
        {0.287529, 0.424941, 0.287529},
        {0.124962, 0.232257, 0.285561, 0.232257, 0.124962},
        {0.069038, 0.130635, 0.191533, 0.217589, 0.191533, 0.130635, 0.069038}};
    for (const auto& w : want) {
        GaussianWeightTable t;
        GaussianWeights(int(w.size()), t);
        ASSERT_EQ(t.size(), w.size());
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_NEAR(t[i].Lane(0), w[i], 1e-6);
            // The weight is repeated across the lanes, so alpha is blurred with the same factor as
            // red.
            EXPECT_EQ(t[i].Lane(3), t[i].Lane(0));
        }
    }
}

// Direct separable convolution with clamped edges, in double.
Plane DirectGaussian(Plane p, int w, int h, int n) {
    // Takes its weights from the same function as the blur under test, so this reference checks
    // the convolution alone; the weight values are checked by WeightTables.
    GaussianWeightTable t;
    GaussianWeights(n, t);
    const int half = n / 2;
    // Holds the row pass. The column pass reads only from here, so writing back into `p` cannot
    // disturb its input.
    Plane q(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = 0; k < n; ++k)
                s += t[k].Lane(0) * p[size_t(y) * w + std::clamp(x + k - half, 0, w - 1)];
            q[size_t(y) * w + x] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int k = 0; k < n; ++k)
                s += t[k].Lane(0) * q[size_t(std::clamp(y + k - half, 0, h - 1)) * w + x];
            p[size_t(y) * w + x] = s;
        }
    return p;
}

TEST(Gaussian, PassesMatchDirectConvolution) {
    // 11 exceeds the image height of 9, so some columns are clamped at both ends in the same sum.
    for (int n : {3, 5, 7, 11}) {
        RGBABuffer b = MakeBuffer(21, 9, n);
        std::vector<Plane> want;
        for (int c = 0; c < 4; ++c) want.push_back(DirectGaussian(Channel(b, c), 21, 9, n));
        GaussianWeightTable t;
        GaussianWeights(n, t);
        GaussianBlurRows(b, t);
        GaussianBlurColumns(b, t);
        for (int c = 0; c < 4; ++c) ExpectPlanesNear(b, c, want[c], 2e-6, "gaussian");
    }
}

TEST(Gaussian, FractionBlendsTwoSizes) {
    // width + height = 1000, amount 0.075: x = 1.5, blur 3, then the copy by 5, halfway.
    const int w = 990, h = 10;
    RGBABuffer b = MakeBuffer(w, h, 3);
    const Plane start = Channel(b, 1);
    const Plane three = DirectGaussian(start, w, h, 3);
    // Blurred from `three`, not from `start`: the second size is applied on top of the first.
    const Plane five = DirectGaussian(three, w, h, 5);
    BlurParams p;
    p.amount = 0.075f;
    GaussianBlur(p, b);
    Plane want(start.size());
    // The 0.5 is the fraction of x = 1.5, which comes from 1000 / 50 x 0.075.
    for (size_t i = 0; i < want.size(); ++i) want[i] = three[i] + (five[i] - three[i]) * 0.5;
    ExpectPlanesNear(b, 1, want, 3e-6, "midpoint");
    // Amount 0 changes nothing.
    RGBABuffer z = MakeBuffer(12, 7, 4);
    const Plane before = Channel(z, 0);
    p.amount = 0.0f;
    GaussianBlur(p, z);
    // Exact equality, since an amount of 0 must leave the pixels alone rather than pass them
    // through a blur of negligible width.
    EXPECT_EQ(Channel(z, 0), before);
}

}  // namespace
