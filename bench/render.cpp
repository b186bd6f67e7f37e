// The host's built-in renderer on the built-in scene at 1920x1080, all threads.
#include <benchmark/benchmark.h>

#include "bench/common/summary.h"
#include "platform/app/renderer/renderer.h"
#include "platform/sdk/gbuffer.h"

namespace {

// Creates the bitmap and the scene once, outside the timing, and then renders into the same bitmap
// on each iteration with a fresh job that also asks for seven G-buffer channels.
void BM_Render1080p(benchmark::State& state) {
    BitmapInfo bi;
    bi.SetWidth(1920);
    bi.SetHeight(1080);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    const hostrender::Scene scene = hostrender::BuiltInScene();
    for (auto _ : state) {
        hostrender::RenderJob job;
        job.target = bm;
        job.gbufferChannels = BMM_CHAN_Z | BMM_CHAN_MTL_ID | BMM_CHAN_NODE_ID | BMM_CHAN_UV |
                              BMM_CHAN_NORMAL | BMM_CHAN_COVERAGE | BMM_CHAN_VELOC;
        hostrender::RenderScene(scene, job);
    }
    bm->DeleteThis();
}
BENCHMARK(BM_Render1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    // UseRealTime appends /real_time to the benchmark's reported name, so the string here has to
    // carry that suffix to match it.
    keldra_bench::AddFigure("render-1080p", "BM_Render1080p/real_time", keldra_bench::Measure::Milliseconds);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
