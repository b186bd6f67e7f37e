// The user 3D LUT on a 4K float record: the display call with a 33- and a
// 65-point LUT on all threads without the fill (PRC_SKIPPOPULATE), beside
// OpenColorIO's CPU processor applying the same ".cube" file (linear
// interpolation) to the same pixels, rows split over the same threads.
#include <OpenColorIO/OpenColorIO.h>
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/common/random_image.h"
#include "bench/common/summary.h"
#include "engine/exports.h"
#include "engine/processing/display.h"
#include "engine/store/image_record.h"

namespace OCIO = OCIO_NAMESPACE;
using namespace Keldra2;

namespace {

// One random image, registered once under kId, feeds both sides, and MakeLut gives each the same
// look: a lattice for the library and a ".cube" file for OpenColorIO. BM_DisplayLut has
// ProcessBitmap fill the working buffer once, then times calls that skip that step. BM_OcioLut
// lets Display fill the same buffer and times OpenColorIO reading from it into a buffer of its
// own. The last block registers both benchmarks for each LUT size and pairs them for the summary.
constexpr int W = 3840, H = 2160, kId = 778;
const int kAll = static_cast<int>(tbb::info::default_concurrency());

struct Fixture {
    Bitmap* bitmap = nullptr;
    std::vector<uint32_t> out = std::vector<uint32_t>(size_t(W) * H);
    Fixture() : bitmap(keldra_bench::RegisterRandomImage(kId, W, H, 1.0f, 1)) {}
};

// Made on first use and never destroyed, so the registered image and the output buffer last for
// all benchmarks.
Fixture& F() {
    static Fixture* f = new Fixture;
    return *f;
}

// A film-like look: a soft shoulder per channel and a little cross-talk.
void Look(float r, float g, float b, float* out) {
    // The curve keeps both ends in place and lifts what lies between: 0 gives 0, 0.35 gives 0.675
    // and 1 gives 1.
    auto s = [](float x) { return x / (x + 0.35f) * 1.35f; };
    // The weights of each output channel add up to 1, so a grey input stays grey.
    out[0] = s(0.9f * r + 0.1f * g);
    out[1] = s(0.05f * r + 0.9f * g + 0.05f * b);
    out[2] = s(0.1f * g + 0.9f * b);
}

struct Lut {
    int id = 0;
    std::string file;
};

// The LUT with n points per axis, in the library and as a ".cube" file.
const Lut& MakeLut(int n) {
    // Indexed by n, which must lie between 2 and 256: the table has 257 slots and the sampling
    // divides by n - 1.
    static std::vector<Lut*> made(257, nullptr);
    // The library may call a benchmark function several times while it looks for an iteration
    // count; each size is still built only once.
    if (made[n]) return *made[n];
    Lut* lut = new Lut;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    lut->file = (dir / ("keldra_bench_lut" + std::to_string(n) + "_" + std::to_string(::getpid()) + ".cube"))
                    .string();
    std::vector<float> samples(size_t(n) * n * n * 3);
    FILE* f = std::fopen(lut->file.c_str(), "w");
    std::fprintf(f, "TITLE \"bench\"\nLUT_3D_SIZE %d\n", n);
    // Red runs fastest, the order a ".cube" file requires. Dividing by n - 1 spreads the points
    // over 0 to 1: with n = 33, point 16 is 0.5.
    for (int b = 0, k = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r, k += 3) {
                Look(r / float(n - 1), g / float(n - 1), b / float(n - 1), &samples[k]);
                // Nine significant digits bring back the exact float on reading, so both sides
                // interpolate between the same values.
                std::fprintf(f, "%.9g %.9g %.9g\n", samples[k], samples[k + 1], samples[k + 2]);
            }
    std::fclose(f);
    // Create3DLUT gets n + 1 points per axis, the last one repeated: 34 * 34 * 34 for n = 33.
    std::vector<float> lattice;
    for (int b = 0; b <= n; ++b)
        for (int g = 0; g <= n; ++g)
            for (int r = 0; r <= n; ++r) {
                // The clamp does the repeating: with n = 33, the point r = 33, g = 0, b = 0 reads
                // sample 32, at k = 96.
                const size_t k = (size_t(std::min(b, n - 1)) * n * n + size_t(std::min(g, n - 1)) * n +
                                  size_t(std::min(r, n - 1))) *
                                 3;
                lattice.insert(lattice.end(), &samples[k], &samples[k] + 3);
            }
    lut->id = Create3DLUT(n, lattice.data());
    made[n] = lut;
    return *lut;
}

// The output row is W * 4 bytes, matching the packed 32-bit pixels of the fixture. A negative
// result means failure.
int Display(int lutId, int flags) {
    return ProcessBitmap(kId, reinterpret_cast<uint8_t*>(F().out.data()), W * 4, 1.0f, nullptr, lutId, 1.0f,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, DoFSettings{}, GlareSettings{}, 0, 0, 0, 1, 1.0f,
                         Rect{0, 0, W, H}, flags | PRC_CHANNEL_RGB, nullptr);
}

void BM_DisplayLut(benchmark::State& st, int n) {
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, kAll);
    const Lut& lut = MakeLut(n);
    if (lut.id == 0 || Display(lut.id, 0) < 0) {  // the first call fills the working buffer
        st.SkipWithError("no LUT or ProcessBitmap failed");
        return;
    }
    for (auto _ : st) {
        if (Display(lut.id, PRC_SKIPPOPULATE) < 0) st.SkipWithError("ProcessBitmap failed");
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}

void BM_OcioLut(benchmark::State& st, int n) {
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, kAll);
    const Lut& lut = MakeLut(n);
    // Fills the working buffer without a LUT, so OpenColorIO starts from pixels that have not been
    // through the look.
    Display(0, 0);
    const RGBABuffer& wb = *WorkingBuffer();
    auto ft = OCIO::FileTransform::Create();
    ft->setSrc(lut.file.c_str());
    ft->setInterpolation(OCIO::INTERP_LINEAR);
    // The raw config adds no colour conversion of its own. The file is read and the processor
    // built here, outside the timed loop.
    auto cpu = OCIO::Config::CreateRaw()->getProcessor(ft)->getDefaultCPUProcessor();
    // A separate target leaves the working buffer unchanged, so each pass converts the same input.
    std::vector<RGBAPixel> dst(size_t(wb.stride) * H);
    for (auto _ : st) {
        tbb::parallel_for(tbb::blocked_range<int>(0, H), [&](const tbb::blocked_range<int>& r) {
            const int rows = r.end() - r.begin();
            // Each task describes its block of rows as an image of its own: 4 bytes per channel,
            // 16 per pixel and a full stride per row. The const_cast is needed because the
            // descriptor takes a plain pointer, though the source is only read.
            OCIO::PackedImageDesc in(const_cast<RGBAPixel*>(wb.Row(r.begin())), W, rows, 4,
                                     OCIO::BIT_DEPTH_F32, 4, 16, ptrdiff_t(wb.stride) * 16);
            OCIO::PackedImageDesc out(dst.data() + size_t(r.begin()) * wb.stride, W, rows, 4,
                                      OCIO::BIT_DEPTH_F32, 4, 16, ptrdiff_t(wb.stride) * 16);
            cpu->apply(in, out);
        });
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}

const bool registered = [] {
    using keldra_bench::Measure;
    // The names are built once and used for both registration and pairing; UseRealTime() appends
    // "/real_time", as in "lut33/ocio/threads:all/real_time".
    for (int n : {33, 65}) {
        const std::string ours = "lut" + std::to_string(n) + "/display/threads:all/skip";
        const std::string ref = "lut" + std::to_string(n) + "/ocio/threads:all";
        benchmark::RegisterBenchmark(ours.c_str(), BM_DisplayLut, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(ref.c_str(), BM_OcioLut, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        keldra_bench::AddCompare("lut" + std::to_string(n) + "-4k", ours + "/real_time", ref + "/real_time",
                                 "OpenColorIO CPU, same .cube, linear", Measure::MpixPerSec);
    }
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
