// The four-lane FFT against KISS FFT lane by lane, the in-place transposes,
// placement into padded complex images, and the whole convolution against a
// direct circular convolution and against FFTW, lane by lane.
#include "engine/processing/fft_convolution.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <kiss_fft.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace Keldra2;

namespace {

// Fills each row out to the stride, so padding columns hold random values too and a reader that
// strays past the width gets wrong results rather than zeros. The same seed gives the same image.
RGBABuffer RandomImage(int w, int h, unsigned seed) {
    RGBABuffer img(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < img.stride; ++x) img.At(x, y) = {d(rng), d(rng), d(rng), d(rng)};
    return img;
}

// Reads the channels as consecutive floats starting at r, so c must stay within 0 to 3, with 3
// being alpha.
float Lane(const RGBAPixel& p, int c) { return (&p.r)[c]; }

TEST(FourLaneFft, MatchesKissFftInEveryLane) {
    for (int n : {1, 2, 3, 4, 5, 7, 12, 13, 60, 75, 128, 2025}) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " inverse " << inverse);
            // Seeded by length alone, so the forward and inverse runs of one n see the same input.
            std::mt19937 rng(static_cast<unsigned>(n));
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            std::vector<ComplexCell> in(n), out(n);
            for (auto& c : in)
                for (int l = 0; l < 4; ++l) c.re[l] = d(rng), c.im[l] = d(rng);
            // KISS FFT does not scale its inverse, so agreement here also requires the four-lane
            // inverse to be unscaled: four cells of 1 give 4 in bin 0, not 1.
            FourLaneFft(n, inverse).Transform(in.data(), out.data());
            kiss_fft_cfg cfg = kiss_fft_alloc(n, inverse, nullptr, nullptr);
            ASSERT_NE(cfg, nullptr);
            std::vector<kiss_fft_cpx> kin(n), kout(n);
            // Rounding error grows with the length, and so does the tolerance: about 1.2e-5 for n
            // = 1 and 4.1e-3 for n = 2025.
            const float tol = 2e-6f * static_cast<float>(n) + 1e-5f;
            for (int l = 0; l < 4; ++l) {
                // Gathers one lane into a scalar signal. Each lane has its own random data, so a
                // mix-up between lanes shows as a mismatch.
                for (int i = 0; i < n; ++i) kin[i] = {in[i].re[l], in[i].im[l]};
                kiss_fft(cfg, kin.data(), kout.data());
                for (int i = 0; i < n; ++i) {
                    ASSERT_NEAR(out[i].re[l], kout[i].r, tol) << "lane " << l << " bin " << i;
                    ASSERT_NEAR(out[i].im[l], kout[i].i, tol) << "lane " << l << " bin " << i;
                }
            }
            kiss_fft_free(cfg);
        }
    }
}

TEST(ComplexImageBuffer, TransposesExactlyInPlace) {
    // Square sizes take the tiled swap (37 is not a multiple of the tile), the
    // others the cycle walk.
    for (auto [w, h] :
         std::vector<std::pair<int, int>>{{37, 37}, {1, 1}, {5, 3}, {3, 5}, {13, 7}, {1, 6}, {64, 2}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        ComplexImageBuffer b(w, h);
        // Each cell gets a distinct value because the widths stay below 1000, and floats hold
        // these integers exactly, so the check can use equality. In the 5 x 3 case, cell (4, 2)
        // holds 2004 and must turn up at column 2 of row 4.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.Row(y)[x].re[0] = static_cast<float>(y * 1000 + x);
        b.Transpose();
        ASSERT_EQ(b.width, h);
        ASSERT_EQ(b.stride, h);
        ASSERT_EQ(b.height, w);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < h; ++x)
                ASSERT_EQ(b.Row(y)[x].re[0], static_cast<float>(x * 1000 + y)) << x << "," << y;
    }
}

TEST(ComplexImageBuffer, RefusesPaddedRows) {
    ComplexImageBuffer b(4, 3);
    // Changing the field moves no cells; it only claims one padding cell per row of four. The
    // in-place transpose needs rows that follow each other without gaps.
    b.stride = 5;
    EXPECT_THROW(b.Transpose(), std::runtime_error);
    b.stride = 4;
}

TEST(PaddedComplexImage, PadsEdgesAroundTheSource) {
    RGBABuffer src(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.At(x, y) = {static_cast<float>(x), static_cast<float>(y), 1, 2};
    // The source covers columns 3 to 6 and rows 2 to 4 of the 8 x 8 buffer. Cell (7, 7) lies
    // beyond its corner and so repeats source pixel (3, 2).
    PaddedComplexImage p(src, 8, 8, 3, 2, true);
    // Clamp to edge: every cell takes the source pixel nearest to it.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const ComplexCell& c = p.buffer.Row(y)[x];
            EXPECT_EQ(c.re[0], static_cast<float>(std::clamp(x - 3, 0, 3))) << x << "," << y;
            EXPECT_EQ(c.re[1], static_cast<float>(std::clamp(y - 2, 0, 2))) << x << "," << y;
            EXPECT_EQ(c.re[3], 2.0f);
            EXPECT_EQ(c.im[0], 0.0f);
        }
    }
}

TEST(PaddedComplexImage, NegativeOffsetsWrapWithoutPadding) {
    RGBABuffer src(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) src.At(x, y) = {static_cast<float>(1 + x + 10 * y), 0, 0, 0};
    // Every source value is at least 1, so a zero in the buffer can only be a cell the placement
    // did not write. Offset -1 is stored as 8 - 1 = 7 across and 4 - 1 = 3 down.
    PaddedComplexImage p(src, 8, 4, -1, -1, false);
    EXPECT_EQ(p.offsetX, 7);
    EXPECT_EQ(p.offsetY, 3);
    EXPECT_EQ(p.buffer.Row(3)[7].re[0], 1.0f);  // column 0 -> 7, row 0 -> 3
    EXPECT_EQ(p.buffer.Row(3)[0].re[0], 2.0f);  // column 1 -> 0
    // Source column 2 lands on 1 and row 1 on 0, and that pixel holds 1 + 2 + 10 = 13.
    EXPECT_EQ(p.buffer.Row(0)[1].re[0], 13.0f);
    EXPECT_EQ(p.buffer.Row(1)[3].re[0], 0.0f);  // untouched cells stay zero
}

TEST(PaddedComplexImage, ChecksSizesAndOffsets) {
    RGBABuffer src = RandomImage(13, 4, 1);  // stored with a stride of 16
    ASSERT_EQ(src.stride, 16);
    // Source columns 0 to 12 land on 1 to 13, which leaves one padded column on each side. Column
    // 14 must repeat source column 12, the last real one, and not the random stride padding after
    // it.
    PaddedComplexImage fits(src, 15, 4, 1, 0, true);
    EXPECT_EQ(fits.buffer.Row(2)[14].re[0], src.At(12, 2).r);
    EXPECT_EQ(fits.buffer.Row(2)[0].re[0], src.At(0, 2).r);
    EXPECT_THROW(PaddedComplexImage(src, 12, 4, 0, 0, false), std::invalid_argument);
    EXPECT_THROW(PaddedComplexImage(src, 16, 3, 0, 0, false), std::invalid_argument);
    // The size is large enough here; the negative offset is refused because edge padding is
    // requested. Without padding such offsets wrap.
    EXPECT_THROW(PaddedComplexImage(src, 16, 8, -1, 0, true), std::invalid_argument);
}

TEST(Fft2D, RoundTripReturnsThePlacedData) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{16, 16}, {15, 8}, {9, 25}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        RGBABuffer src = RandomImage(w - 3, h - 2, 7);
        PaddedComplexImage p(src, w, h, 1, 1, true);
        // Copied before the transform, which overwrites the buffer in place. Taking w * h cells in
        // one run relies on rows without padding.
        std::vector<ComplexCell> placed(p.buffer.cells, p.buffer.cells + static_cast<size_t>(w) * h);
        Fft2D(p, false);
        EXPECT_EQ(p.buffer.width, h);  // the spectrum is stored transposed
        EXPECT_EQ(p.buffer.height, w);
        // The inverse undoes the transpose as well. The data must come back at its first scale, so
        // the forward and inverse pair includes the division by w * h that FourLaneFft leaves out.
        Fft2D(p, true);
        ASSERT_EQ(p.buffer.width, w);
        for (size_t i = 0; i < placed.size(); ++i)
            for (int l = 0; l < 4; ++l) {
                ASSERT_NEAR(p.buffer.cells[i].re[l], placed[i].re[l], 1e-5f);
                ASSERT_NEAR(p.buffer.cells[i].im[l], 0.0f, 1e-5f);
            }
    }
}

// The glare step's recipe: image with edge padding at an offset, kernel centred
// on cell (0, 0), forward, multiply, inverse, extract.
// With `real`, the transforms take half of their rows from the others.
RGBABuffer Convolve(const RGBABuffer& img, const RGBABuffer& kernel, int W, int H, int ox, int oy,
                    bool real) {
    PaddedComplexImage a(img, W, H, ox, oy, true);
    // A kernel 5 wide gets offset -2: its column 2 lands on 0, and columns 0 and 1 wrap to W - 2
    // and W - 1. The other cells must stay zero, as repeated edges would act as extra kernel
    // weights.
    PaddedComplexImage k(kernel, W, H, -(kernel.width / 2), -(kernel.height / 2), false);
    Fft2D(a, false, real);
    Fft2D(k, false, real);
    // Both spectra are stored transposed, so their cells correspond. The product replaces a, whose
    // placement offset then tells ExtractReal where the image starts.
    MultiplySpectra(a, k);
    Fft2D(a, true, real);
    RGBABuffer out(img.width, img.height);
    ExtractReal(a, out);
    return out;
}

// The padded image as the placement builds it, one lane.
std::vector<double> PaddedLane(const RGBABuffer& img, int W, int H, int ox, int oy, int lane) {
    // Worked out with plain clamping instead of PaddedComplexImage, so a placement error is not
    // repeated in the expected values.
    std::vector<double> p(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p[y * W + x] = Lane(
                img.At(std::clamp(x - ox, 0, img.width - 1), std::clamp(y - oy, 0, img.height - 1)), lane);
    return p;
}

TEST(FftConvolution, EqualsDirectCircularConvolution) {
    const int W = 12, H = 11, ox = 2, oy = 3;  // an odd height leaves one row without a partner
    RGBABuffer img = RandomImage(7, 5, 3);
    RGBABuffer kernel = RandomImage(5, 3, 4);  // odd sizes, centre (2, 1)
    for (bool real : {false, true}) {
        RGBABuffer out = Convolve(img, kernel, W, H, ox, oy, real);
        for (int lane = 0; lane < 4; ++lane) {
            const std::vector<double> p = PaddedLane(img, W, H, ox, oy, lane);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x) {
                    double sum = 0;
                    for (int ky = 0; ky < kernel.height; ++ky)
                        for (int kx = 0; kx < kernel.width; ++kx) {
                            // The kernel offset is subtracted, which makes this a convolution: a
                            // weight right of the centre reads the sample to the left. In C++ the
                            // remainder of a negative number is negative, hence the second + W and
                            // % W. With these sizes sx runs from 0 to 10 and sy from 2 to 8.
                            const int sx = ((x + ox - (kx - kernel.width / 2)) % W + W) % W;
                            const int sy = ((y + oy - (ky - kernel.height / 2)) % H + H) % H;
                            sum += Lane(kernel.At(kx, ky), lane) * p[sy * W + sx];
                        }
                    ASSERT_NEAR(Lane(out.At(x, y), lane), sum, 1e-4)
                        << "lane " << lane << " at " << x << "," << y;
                }
        }
    }
}

TEST(FftConvolution, MatchesFftwInEveryLane) {
    // The margins cover the kernel's reach of 4 across and 3 down, so no image pixel picks up
    // samples from the opposite edge. The lowest row read is 39 + 5 + 3 = 47, the last one.
    const int W = 75, H = 48, ox = 6, oy = 5;
    RGBABuffer img = RandomImage(60, 40, 5);
    RGBABuffer kernel = RandomImage(9, 7, 6);
    const RGBABuffer out = Convolve(img, kernel, W, H, ox, oy, false);
    const RGBABuffer half = Convolve(img, kernel, W, H, ox, oy, true);
    const size_t n = static_cast<size_t>(W) * H;
    fftwf_complex* a = fftwf_alloc_complex(n);
    fftwf_complex* k = fftwf_alloc_complex(n);
    // FFTW takes the slowest-varying dimension first, hence H before W. The plans are bound to
    // these arrays and work in place, so one set serves all four lanes.
    fftwf_plan fa = fftwf_plan_dft_2d(H, W, a, a, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_plan fk = fftwf_plan_dft_2d(H, W, k, k, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_plan ia = fftwf_plan_dft_2d(H, W, a, a, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int lane = 0; lane < 4; ++lane) {
        const std::vector<double> p = PaddedLane(img, W, H, ox, oy, lane);
        // The previous lane left its result in a and its kernel spectrum in k, so both are
        // rewritten in full, imaginary parts included.
        for (size_t i = 0; i < n; ++i) a[i][0] = static_cast<float>(p[i]), a[i][1] = 0, k[i][0] = k[i][1] = 0;
        for (int y = 0; y < kernel.height; ++y)
            for (int x = 0; x < kernel.width; ++x) {
                // Puts the kernel centre on cell (0, 0) as Convolve does: with width 9, column 4
                // goes to 0 and column 0 to 71.
                const int tx = (x - kernel.width / 2 + W) % W, ty = (y - kernel.height / 2 + H) % H;
                k[ty * W + tx][0] = Lane(kernel.At(x, y), lane);
            }
        fftwf_execute(fa);
        fftwf_execute(fk);
        for (size_t i = 0; i < n; ++i) {
            const std::complex<float> c =
                std::complex<float>(a[i][0], a[i][1]) * std::complex<float>(k[i][0], k[i][1]);
            // FFTW scales neither direction, so a forward and backward pair multiplies by n = 75 *
            // 48 = 3600, which is divided out here.
            a[i][0] = c.real() / static_cast<float>(n);
            a[i][1] = c.imag() / static_cast<float>(n);
        }
        fftwf_execute(ia);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // The inverse result still covers the padded area, so image pixel (0, 0) is read
                // at column 6, row 5.
                ASSERT_NEAR(Lane(out.At(x, y), lane), a[(y + oy) * W + x + ox][0], 2e-4)
                    << "lane " << lane << " at " << x << "," << y;
                ASSERT_NEAR(Lane(half.At(x, y), lane), a[(y + oy) * W + x + ox][0], 2e-4)
                    << "lane " << lane << " at " << x << "," << y;
            }
    }
    fftwf_destroy_plan(fa);
    fftwf_destroy_plan(fk);
    fftwf_destroy_plan(ia);
    // Memory from fftwf_alloc_complex has to go back through fftwf_free, not free or delete.
    fftwf_free(a);
    fftwf_free(k);
}

}  // namespace
