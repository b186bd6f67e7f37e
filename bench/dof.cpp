// Depth of field at 1920x1080: the display call of the built-in scene with its
// Z-depth element as depth source, amount 1, focused on the nearest sphere,
// against the same display call without depth of field, in the same run; and
// the high-quality form. After the summary, each step's share of the
// layered effect's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/common/summary.h"
#include "engine/exports.h"
#include "engine/processing/dof_renderer.h"
#include "tests/engine/processing/rendered_scene.h"

using namespace Keldra2;

namespace {

constexpr int W = 1920, H = 1080, kColor = 881, kDepth = 882;

// The steps of the constructor depend on each other: the folder must exist for the render, and the
// depth source must be set before the focus depth is read from it.
struct Fixture {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "keldra_bench_dof";
    keldra_test::RenderedScene* render = nullptr;
    std::vector<uint32_t> out = std::vector<uint32_t>(size_t(W) * H);
    float focus = 0.5f;
    Fixture() {
        std::filesystem::create_directories(folder);
        render = new keldra_test::RenderedScene(W, H, kColor, kDepth, folder);
        CreateDoFAperture(6, 0, 0.2f, 0, nullptr, 0);
        SetDoFZSource(kDepth, kColor, true);
        float x, y, r;
        render->NearestSphere(W, H, x, y, r);
        // The sphere's centre is cut to whole pixels, so 640.7 reads the depth at column 640.
        focus = GetDepthAtPoint(static_cast<int>(x), static_cast<int>(y));
    }
};

// The fixture is never destroyed, so main removes its folder itself.
Fixture& F() {
    static Fixture* f = new Fixture;
    return *f;
}

// All forms make the same call and differ only in the enabled and highQuality settings, so the
// difference in time is that of the effect.
int Display(bool dof, bool hq) {
    Fixture& f = F();
    DoFSettings d;
    d.enabled = dof;
    d.amount = 1;
    d.focalPoint = f.focus;
    d.highQuality = hq;
    return ProcessBitmap(kColor, reinterpret_cast<uint8_t*>(f.out.data()), W * 4, 2.2f, nullptr, 0, 1, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, d, GlareSettings{}, 0, 0, 0, 1, 1.0f, Rect{0, 0, W, H},
                         PRC_CHANNEL_RGB, nullptr);
}

// Sums of step times over all calls. A share is one sum over another, so it needs no division by
// the number of runs, which only tells whether there is anything to print.
struct Shares {
    DoFStepTimes sum;
    int runs = 0;
    void Add(const DoFStepTimes& t) {
        sum.layers += t.layers;
        sum.extract += t.extract;
        sum.scatter += t.scatter;
        sum.blur += t.blur;
        sum.background += t.background;
        sum.total += t.total;
        ++runs;
    }
};
// Filled while the benchmarks run and read by main afterwards. They also take in the shorter trial
// runs Google Benchmark makes to choose its iteration count.
Shares g_normal, g_hq;

void BM_Display(benchmark::State& st, bool dof, bool hq) {
    if (!F().render->ok()) {
        st.SkipWithError("render failed");
        return;
    }
    for (auto _ : st) {
        if (Display(dof, hq) < 0) st.SkipWithError("ProcessBitmap failed");
        // The renderer's times are read right after the call they belong to, before the next call
        // can replace them.
        if (dof) (hq ? g_hq : g_normal).Add(DoFRenderer::Instance().times);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}

void PrintShares(const char* name, const Shares& s) {
    // Prints nothing for a form that was filtered out or skipped, and keeps the division below
    // from a zero total.
    if (!s.runs || s.sum.total <= 0) return;
    const struct {
        const char* step;
        double ms;
    } steps[] = {{"layers", s.sum.layers},
                 {"extract", s.sum.extract},
                 {"scatter", s.sum.scatter},
                 {"blur", s.sum.blur},
                 {"background", s.sum.background}};
    // With 30 ms of scatter in a total of 120 ms this prints 25.0 %.
    for (const auto& st : steps)
        std::printf("figure %s-share-%s: %.1f %%\n", name, st.step, 100.0 * st.ms / s.sum.total);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("dof/plain", BM_Display, false, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dof/normal", BM_Display, true, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("dof/hq", BM_Display, true, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    using keldra_bench::Measure;
    keldra_bench::AddCompare("dof-1080p", "dof/normal/real_time", "dof/plain/real_time",
                             "the same display call without depth of field", Measure::Milliseconds);
    keldra_bench::AddFigure("dof-1080p-hq", "dof/hq/real_time", Measure::Milliseconds);
    return true;
}();

}  // namespace

// Written out in place of KELDRA_BENCH_MAIN, since the shares are complete only after the runs and
// are printed after the summary.
int main(int argc, char** argv) {
    const int rc = keldra_bench::Main(argc, argv);
    PrintShares("dof-1080p", g_normal);
    PrintShares("dof-1080p-hq", g_hq);
    std::filesystem::remove_all(F().folder);
    return rc;
}
