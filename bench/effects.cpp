// Effects on a 4K float image, all threads: the triple box blur at a huge and a
// tiny box (its cost must not depend on the width), the effects stage's
// Gaussian, bloom, and the display call with chromatic aberration against the same
// call without it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/common/random_image.h"
#include "bench/common/summary.h"
#include "engine/exports.h"
#include "engine/processing/bloom.h"
#include "engine/processing/blur.h"
#include "engine/processing/effects.h"
#include "engine/store/image_record.h"

using namespace Keldra2;

namespace {

constexpr int W = 3840, H = 2160, kId = 778;

// One buffer, filled on the first call and shared by the blur, Gaussian and bloom benchmarks. It
// is not refilled between iterations or benchmarks, so only the first user starts from fresh
// noise.
RGBABuffer& Image() {
    static RGBABuffer* b = [] {
        auto* img = new RGBABuffer(W, H);
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(0.0f, 2.0f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < img->stride; ++x) img->At(x, y) = {d(rng), d(rng), d(rng), 1.0f};
        return img;
    }();
    return *b;
}

// Times the two passes together, rows and then columns, with the box size taken from the
// benchmark's argument.
void BM_BoxBlur(benchmark::State& st) {
    RGBABuffer& img = Image();
    BlurParams p;
    p.boxSize = static_cast<int>(st.range(0));
    for (auto _ : st) {
        BoxBlurRows(p, img);
        BoxBlurColumns(p, img);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_BoxBlur)->Arg(3)->Arg(2401)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianStage(benchmark::State& st) {
    RGBABuffer& img = Image();
    for (auto _ : st) {
        // Only the first amount is non-zero and the other effects are off, so the time is that of
        // the Gaussian.
        ApplyEffects(img, 0.008f, 0, 0, 0, 0, 0, 0, DoFSettings{}, GlareSettings{}, nullptr);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_GaussianStage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bloom(benchmark::State& st) {
    RGBABuffer& img = Image();
    BloomParams p;
    p.weight = 0.5f;
    p.size = 1.0f;  // three levels, boxes 61, 121 and 241
    p.threshold = 1.0f;
    p.saturation = 1.0f;
    for (auto _ : st) {
        ApplyBloom(p, img);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_Bloom)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Record {
    Bitmap* bitmap;
    std::vector<uint32_t> out = std::vector<uint32_t>(size_t(W) * H);
    Record() : bitmap(keldra_bench::RegisterRandomImage(kId, W, H, 1.0f, 3)) {}
};

void BM_Display(benchmark::State& st) {
    // Static, because Google Benchmark calls this function several times: the record is registered
    // once under kId and serves both arguments.
    static Record* rec = new Record;
    const bool ca = st.range(0) != 0;
    // Both forms skip the fill, so that it does not hide the cost of the effect. The three channel
    // flags go together with the amount of 1 passed below.
    const int flags = PRC_CHANNEL_RGB | PRC_SKIPPOPULATE | (ca ? PRC_CARED | PRC_CAGREEN | PRC_CABLUE : 0);
    auto call = [&] {
        return ProcessBitmap(kId, reinterpret_cast<uint8_t*>(rec->out.data()), W * 4, 1.0f, nullptr, 0, 1, 0,
                             0, 0, 0, ca ? 1.0f : 0.0f, 0, 0, 0, 0, 0, 0, 0, DoFSettings{}, GlareSettings{},
                             0, 0, 0, 1, 1, Rect{0, 0, W, H}, flags, nullptr);
    };
    // One untimed call, so that work done only on a first call stays out of the loop.
    call();
    for (auto _ : st) {
        if (call() < 0) st.SkipWithError("ProcessBitmap failed");
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_Display)->ArgName("ca")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    using keldra_bench::Measure;
    // A ratio near 1 shows that the cost does not grow with the box: 400 Mpix/s at 2401 against
    // 410 at 3 gives 0.98.
    keldra_bench::AddCompare("boxblur-size", "BM_BoxBlur/2401/real_time", "BM_BoxBlur/3/real_time",
                             "the same blur with box size 3", Measure::MpixPerSec);
    keldra_bench::AddFigure("gaussian-4k", "BM_GaussianStage/real_time", Measure::MpixPerSec);
    keldra_bench::AddFigure("bloom-4k", "BM_Bloom/real_time", Measure::Milliseconds);
    // The ratio is the share of the plain call's rate that is left with the effect on: 0.50 means
    // the call takes twice as long.
    keldra_bench::AddCompare("chromatic-4k", "BM_Display/ca:1/real_time", "BM_Display/ca:0/real_time",
                             "the same display call without chromatic aberration", Measure::MpixPerSec);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
