// Noise reduction of the built-in scene rendered at 1920 x 1080 with noise of a
// fixed seed, all threads: the SSE4.1 build against the plain build of the
// same filter on the same input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/common/summary.h"
#include "engine/processing/denoise.h"
#include "platform/app/renderer/renderer.h"
#include "platform/app/renderer/scene.h"
#include "platform/sdk/bitmap.h"

using namespace Keldra2;

namespace {

constexpr int W = 1920, H = 1080;
constexpr float kStrength = 1.0f;

// Built on the first call and kept until the program ends. The static initialiser below needs it
// for TreatedShare, so the render happens before main, whichever benchmarks are then selected.
const RGBABuffer& Input() {
    static RGBABuffer* img = [] {
        BitmapInfo bi;
        bi.SetWidth(W);
        bi.SetHeight(H);
        bi.SetType(BMM_FLOAT_RGBA_32);
        Bitmap* bm = TheManager->Create(&bi);
        const hostrender::Scene scene = hostrender::BuiltInScene();
        hostrender::RenderJob job;
        job.target = bm;
        if (!bm || !hostrender::RenderScene(scene, job)) throw std::runtime_error("render failed");
        auto* b = new RGBABuffer(W, H);
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0.0f, 0.006f);
        for (int y = 0; y < H; ++y) {
            // The row is read straight into the buffer, which needs RGBAPixel and BMM_Color_fl to
            // have the same layout.
            bm->GetLinearPixels(0, y, W, reinterpret_cast<BMM_Color_fl*>(b->Row(y)));
            for (int x = 0; x < W; ++x) {
                // Noise goes on the colour channels only and alpha stays as rendered. The
                // generator is drawn from in a fixed pixel order, so the same seed gives the same
                // input in each run.
                RGBAPixel& p = b->At(x, y);
                p.r += noise(rng);
                p.g += noise(rng);
                p.b += noise(rng);
            }
        }
        bm->DeleteThis();
        return b;
    }();
    return *img;
}

// The share of pixels the filter treats (detail map at or above its floor).
double TreatedShare() {
    const PlaneBuffer map = DenoiseDetailMap(Input());
    int64_t treated = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) treated += map.At(x, y) >= 0.03f;
    // With 1,036,800 of the 2,073,600 pixels treated this is 0.5, printed below as 50.0%.
    return static_cast<double>(treated) / (static_cast<double>(W) * H);
}

void BM_Denoise(benchmark::State& st) {
    const DenoiseBuild build = st.range(0) ? DenoiseBuild::Sse41 : DenoiseBuild::Plain;
    // Without SSE4.1 the run is skipped, and the summary then says that this benchmark did not
    // run.
    if (build == DenoiseBuild::Sse41 && BestDenoiseBuild() != DenoiseBuild::Sse41) {
        st.SkipWithError("no SSE4.1 on this processor");
        return;
    }
    RGBABuffer img(Input());
    // Counts whole rows with their padding, stride and not width, as the copy below takes the
    // buffer as one block.
    const size_t bytes = static_cast<size_t>(img.stride) * img.height * sizeof(RGBAPixel);
    for (auto _ : st) {
        st.PauseTiming();
        // Denoise works in place, so the noisy input is put back before each call, outside the
        // timing; otherwise later iterations would filter pixels that are already smoothed.
        std::memcpy(static_cast<void*>(img.data), Input().data, bytes);
        st.ResumeTiming();
        Denoise(img, kStrength, nullptr, build);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}
BENCHMARK(BM_Denoise)->ArgName("sse41")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    using keldra_bench::Measure;
    // A local buffer is enough, since AddCompare stores its text as a std::string.
    char what[128];
    std::snprintf(what, sizeof what, "the plain build on the same input; %.1f%% of the pixels treated",
                  100.0 * TreatedShare());
    keldra_bench::AddCompare("denoise-1080p", "BM_Denoise/sse41:1/real_time", "BM_Denoise/sse41:0/real_time",
                             what, Measure::Milliseconds);
    keldra_bench::AddFigure("denoise-1080p", "BM_Denoise/sse41:1/real_time", Measure::Milliseconds);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
