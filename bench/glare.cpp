// Glare on a 1920 x 1080 image at size 1 (kernel 87 pixels, transforms of
// 2025 x 2025), all threads, against FFTW doing the convolution's transforms of
// the same size for the four channels: two real-to-complex forward transforms,
// the product of the spectra and the complex-to-real inverse, plans made with
// FFTW_MEASURE before timing.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <random>
#include <thread>

#include "bench/common/summary.h"
#include "engine/processing/glare.h"
#include "engine/processing/glare_presets.h"

using namespace Keldra2;

namespace {

// Both benchmarks work on random floats from fixed seeds, so every run sees the same input.
// BM_Glare copies the shared source back into its own image with the clock stopped, then times
// ApplyGlare alone. BM_FftwConvolution builds its buffers and plans once and times the transforms
// and the product. The last block pairs the two under one figure by their printed names.
constexpr int W = 1920, H = 1080, kFft = 2025, kLanes = 4;

const RGBABuffer& Source() {
    static RGBABuffer* b = [] {
        auto* img = new RGBABuffer(W, H);
        std::mt19937 rng(5);
        // Samples reach 1.2 while BM_Glare sets its threshold to 1, which puts about one colour
        // value in six above it (0.2 / 1.2).
        std::uniform_real_distribution<float> d(0.0f, 1.2f);
        // Runs to the stride and not to W, so the padding is initialised too; BM_Glare copies
        // whole rows with it.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < img->stride; ++x) img->At(x, y) = {d(rng), d(rng), d(rng), 1.0f};
        return img;
    }();
    return *b;
}

void BM_Glare(benchmark::State& st) {
    GlareKernelHolder holder;
    holder.kernel = std::make_unique<GlareKernel>(MakeGlarePreset(3));
    GlareSettings s;
    s.enabled = true;
    s.size = 1.0f;
    s.weight = 1.0f;
    s.thresh = 1.0f;
    RGBABuffer img(Source());
    const size_t bytes = static_cast<size_t>(img.stride) * img.height * sizeof(RGBAPixel);
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(static_cast<void*>(img.data), Source().data, bytes);
        st.ResumeTiming();
        ApplyGlare(holder, img, s, nullptr);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_Glare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FftwConvolution(benchmark::State& st) {
    // FFTW wants its threads initialised before any other call, and the thread count holds only
    // for plans made afterwards.
    fftwf_init_threads();
    fftwf_plan_with_nthreads(static_cast<int>(std::thread::hardware_concurrency()));
    const int n[2] = {kFft, kFft};
    // A real transform stores half the spectrum: 2025 / 2 + 1 = 1013 columns, or 2025 * 1013 =
    // 2,051,325 values per channel.
    const size_t real = size_t(kFft) * kFft, spec = size_t(kFft) * (kFft / 2 + 1);
    // Four channels as four planes.
    float* image = fftwf_alloc_real(real * kLanes);
    float* kernel = fftwf_alloc_real(real * kLanes);
    fftwf_complex* fi = fftwf_alloc_complex(spec * kLanes);
    fftwf_complex* fk = fftwf_alloc_complex(spec * kLanes);
    // Stride 1 and a distance of one whole plane tell FFTW that the channels lie one after
    // another, not interleaved.
    fftwf_plan fwdI = fftwf_plan_many_dft_r2c(2, n, kLanes, image, nullptr, 1, int(real), fi, nullptr, 1,
                                              int(spec), FFTW_MEASURE);
    fftwf_plan fwdK = fftwf_plan_many_dft_r2c(2, n, kLanes, kernel, nullptr, 1, int(real), fk, nullptr, 1,
                                              int(spec), FFTW_MEASURE);
    fftwf_plan inv = fftwf_plan_many_dft_c2r(2, n, kLanes, fi, nullptr, 1, int(spec), image, nullptr, 1,
                                             int(real), FFTW_MEASURE);
    // The buffers are filled after planning because FFTW_MEASURE overwrites the arrays it is
    // given.
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (size_t i = 0; i < real * kLanes; ++i) image[i] = d(rng), kernel[i] = d(rng) * 1e-4f;
    for (auto _ : st) {
        fftwf_execute(fwdI);
        fftwf_execute(fwdK);
        tbb::parallel_for(
            size_t(0), spec * kLanes, size_t(1) << 14,
            [&](size_t b) {
                // Clips the last block: 8,205,300 values in steps of 16,384 make 501 blocks, and
                // the last holds 13,300.
                const size_t e = std::min(b + (size_t(1) << 14), spec * kLanes);
                for (size_t i = b; i < e; ++i) {
                    // All four parts are read first, since the real part is stored before the
                    // imaginary part is computed. For (1 + 2i)(3 + 4i) the lines below give 3 - 8
                    // = -5 and 4 + 6 = 10.
                    const float ar = fi[i][0], ai = fi[i][1], br = fk[i][0], bi = fk[i][1];
                    fi[i][0] = ar * br - ai * bi;
                    fi[i][1] = ar * bi + ai * br;
                }
            },
            tbb::simple_partitioner());
        fftwf_execute(inv);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(fwdI);
    fftwf_destroy_plan(fwdK);
    fftwf_destroy_plan(inv);
    fftwf_free(image);
    fftwf_free(kernel);
    fftwf_free(fi);
    fftwf_free(fk);
    // Counts pixels of the image and not of the padded transform, which keeps the rate comparable
    // with BM_Glare.
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_FftwConvolution)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    using keldra_bench::Measure;
    keldra_bench::AddCompare("glare-1080p", "BM_Glare/real_time", "BM_FftwConvolution/real_time",
                             "FFTW r2c/c2r convolution transforms of 2025x2025, 4 channels, all cores",
                             Measure::Milliseconds);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
