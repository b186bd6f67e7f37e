// The display call on a 4K float record: the bypass, gamma alone and the full
// chain, on one thread and on all, with the fill from the record and without
// (PRC_SKIPPOPULATE); beside them, in the same run, a plain streaming pass over
// the same bytes, OpenColorIO's CPU processor doing exposure, exponent and the
// sRGB curve, and the one-pixel form of the pipeline against the four-pixel one.
#include <OpenColorIO/OpenColorIO.h>
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/random_image.h"
#include "bench/common/summary.h"
#include "engine/exports.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/display.h"
#include "engine/common/parallel.h"
#include "engine/store/image_record.h"

namespace OCIO = OCIO_NAMESPACE;
using namespace Keldra2;

namespace {

constexpr int W = 3840, H = 2160, kId = 777;
// The thread count that stands for "all" in the benchmark names and in the reference runs.
const int kAll = static_cast<int>(tbb::info::default_concurrency());

struct Fixture {
    Bitmap* bitmap = nullptr;
    // One packed 32-bit pixel each with no row padding, which is why Display passes W * 4 as the
    // stride.
    std::vector<uint32_t> out = std::vector<uint32_t>(size_t(W) * H);
    float cm[7] = {1.2f, 0.02f, 1.1f, 0.03f, 1.15f, 0.01f, 0.0f};
    Fixture() : bitmap(keldra_bench::RegisterRandomImage(kId, W, H, 2.0f, 1)) {}
};

// Made on the first call and never freed. Registration does not call it, so the 4K image is not
// built until a benchmark runs.
Fixture& F() {
    static Fixture* f = new Fixture;
    return *f;
}

enum Mode { kBypass, kGamma, kFull };

// Makes the three modes from one call: bypass has gamma 1 and no matrix, gamma changes only the
// exponent to 2.2, and full adds the matrix, the sRGB and contrast flags and the non-zero amounts.
// The caller's flags are added to these, which is how BM_Display asks for PRC_SKIPPOPULATE. The
// result is that of ProcessBitmap, negative on failure.
int Display(Mode m, int flags) {
    Fixture& f = F();
    const bool full = m == kFull;
    flags |= PRC_CHANNEL_RGB | (full ? PRC_SRGB | PRC_SCURVECONTRAST : 0);
    return ProcessBitmap(kId, reinterpret_cast<uint8_t*>(f.out.data()), W * 4, m == kBypass ? 1.0f : 2.2f,
                         full ? f.cm : nullptr, 0, 1, full ? 0.6f : 0, 0, 0, full ? 0.5f : 0, 0, 0, 0, 0, 0,
                         0, 0, 0, DoFSettings{}, GlareSettings{}, full ? 0.6f : 0, full ? 0.4f : 0, 0, 1,
                         full ? 1.3f : 1.0f, Rect{0, 0, W, H}, flags, nullptr);
}

void BM_Display(benchmark::State& st, Mode m, int threads, bool skip) {
    // The limit holds as long as this object lives, so it must stay in scope over the warm-up call
    // and the whole loop.
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, threads);
    // The call has to come before the loop even for the skip form, whose timed calls do not fill
    // the buffer themselves.
    Display(m, 0);  // fills the working buffer
    for (auto _ : st) {
        if (Display(m, skip ? PRC_SKIPPOPULATE : 0) < 0) st.SkipWithError("ProcessBitmap failed");
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}

// Reads the float buffer and writes four bytes a pixel, nothing more.
void BM_Stream(benchmark::State& st) {
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, kAll);
    // Run for its side effect: it leaves the noise image in the working buffer that the loop
    // reads.
    Display(kBypass, 0);
    const RGBABuffer& wb = *WorkingBuffer();
    Fixture& f = F();
    for (auto _ : st) {
        ParallelRows(0, H, [&](int y) {
            const RGBAPixel* s = wb.Row(y);
            uint32_t* o = f.out.data() + size_t(y) * W;
            // Four pixels make one 16-byte store. W is a multiple of 4, 960 groups a row, so no
            // tail is needed; another width would need one.
            for (int x = 0; x < W; x += 4) {
                // These are aligned loads, so each pixel of the working buffer must start on a
                // 16-byte boundary.
                __m128 a = _mm_load_ps(&s[x].r), b = _mm_load_ps(&s[x + 1].r);
                __m128 c = _mm_load_ps(&s[x + 2].r), d = _mm_load_ps(&s[x + 3].r);
                // Truncates the floats to integers and narrows them with saturation, first to 16
                // bits, then to 8: 1.7 becomes 1, 300 becomes 255 and -3.2 becomes 0. No scaling
                // is done, as only the memory traffic matters here.
                __m128i p = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
                __m128i q = _mm_packs_epi32(_mm_cvttps_epi32(c), _mm_cvttps_epi32(d));
                // An unaligned store, because the vector of uint32_t promises no 16-byte
                // alignment.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(p, q));
            }
        });
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
}

// Exposure matrix, exponent and the sRGB curve through OpenColorIO, rows split
// over the same number of threads.
void BM_Ocio(benchmark::State& st) {
    tbb::global_control gc(tbb::global_control::max_allowed_parallelism, kAll);
    Display(kBypass, 0);
    const RGBABuffer& wb = *WorkingBuffer();
    // The group applies its transforms in the order they are appended: matrix, exponent, then sRGB
    // curve.
    auto group = OCIO::GroupTransform::Create();
    auto mtx = OCIO::MatrixTransform::Create();
    // Row by row, with alpha passed through: the pixel (1, 1, 1) becomes (1.25, 1.15, 1.20).
    const double m44[16] = {1.2, 0.02, 0.03, 0, 0.02, 1.1, 0.03, 0, 0.02, 0.03, 1.15, 0, 0, 0, 0, 1};
    mtx->setMatrix(m44);
    group->appendTransform(mtx);
    auto ex = OCIO::ExponentTransform::Create();
    const double e[4] = {2.2, 2.2, 2.2, 1.0};
    ex->setValue(e);
    // Inverse makes the exponent 1/2.2, so 0.5 becomes about 0.73. The exponent of 1 for alpha
    // leaves it unchanged.
    ex->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
    group->appendTransform(ex);
    auto srgb = OCIO::ExponentWithLinearTransform::Create();
    const double g[4] = {2.4, 2.4, 2.4, 1.0}, off[4] = {0.055, 0.055, 0.055, 0.0};
    srgb->setGamma(g);
    srgb->setOffset(off);
    // The forward direction decodes sRGB to linear; the inverse encodes it, so 0.5 becomes about
    // 0.735. Gamma 1 and offset 0 keep alpha as it is.
    srgb->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
    group->appendTransform(srgb);
    // A raw config is enough, since the processor is made from explicit transforms and names no
    // colour space.
    auto config = OCIO::Config::CreateRaw();
    auto cpu = config->getProcessor(group)->getDefaultCPUProcessor();
    // Uses the working buffer's stride, so that one row offset serves both source and destination.
    std::vector<RGBAPixel> dst(size_t(wb.stride) * H);
    for (auto _ : st) {
        // Each task describes its own block of rows as a separate image: for rows 100 to 116 both
        // descriptions start at row 100 and are 16 rows high. The blocks do not overlap, so the
        // tasks share only the processor.
        tbb::parallel_for(tbb::blocked_range<int>(0, H), [&](const tbb::blocked_range<int>& r) {
            const int rows = r.end() - r.begin();
            // The description takes a non-const pointer for either role; the cast is for that, and
            // apply only reads its source.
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

// Set-up of the full chain as the display call leaves it, for the form benchmarks.
StageSwitches FullChain() {
    // Must come before the switches are used: it also leaves the working buffer filled for both
    // form benchmarks.
    Display(kFull, 0);
    return DisplaySwitches(2.2f, false, PRC_MATRIX | PRC_SRGB | PRC_SCURVECONTRAST);
}

// Runs on the calling thread over every eighth row, 270 rows of 3840 or 1,036,800 pixels, which is
// the count reported below. BM_OnePixelForm takes the same rows, so their rates can be compared.
void BM_FourPixelForm(benchmark::State& st) {
    const StageSwitches s = FullChain();
    const RGBABuffer& wb = *WorkingBuffer();
    for (auto _ : st) {
        Vec4 acc = Vec4::Zero();
        for (int y = 0; y < H; y += 8) {
            const RGBAPixel* row = wb.Row(y);
            for (int x = 0; x < W; x += 4) {
                Vec4 R = Vec4::Load(&row[x].r), G = Vec4::Load(&row[x + 1].r), B = Vec4::Load(&row[x + 2].r),
                     A = Vec4::Load(&row[x + 3].r);
                // Each vector holds one whole pixel after the loads; the transpose turns them into
                // four reds, four greens, four blues and four alphas, the form ProcessPixelsSimd
                // takes.
                Transpose4(R, G, B, A);
                ProcessPixelsSimd(x, y, R, G, B, s);
                // Adding up the results and handing the sum to DoNotOptimize keeps the compiler
                // from dropping the work.
                acc = acc + R + G + B;
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * (H / 8));
}

void BM_OnePixelForm(benchmark::State& st) {
    const StageSwitches s = FullChain();
    const RGBABuffer& wb = *WorkingBuffer();
    const float* cm = F().cm;
    for (auto _ : st) {
        float acc = 0;
        for (int y = 0; y < H; y += 8) {
            const RGBAPixel* row = wb.Row(y);
            for (int x = 0; x < W; ++x) {
                // ProcessPixel changes its pixel in place, so it gets a copy and the working
                // buffer stays the same for the next iteration.
                float px[4] = {row[x].r, row[x].g, row[x].b, row[x].a};
                ProcessPixel(x, y, px, cm, s);
                acc += px[0] + px[1] + px[2];
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * W * (H / 8));
}

// One thread and all; on a single core the two are one run, named "all".
std::vector<int> ThreadCounts() { return kAll == 1 ? std::vector<int>{1} : std::vector<int>{1, kAll}; }

// Used both to register a benchmark and to look up its result, so the two cannot drift apart. The
// test against kAll comes first, so a single core gives "threads:all" and not "threads:1".
std::string Name(const char* mode, int threads, bool skip) {
    return std::string("display/") + mode + (threads == kAll ? "/threads:all" : "/threads:1") +
           (skip ? "/skip" : "/fill");
}

const bool registered = [] {
    const struct {
        Mode m;
        const char* name;
    } modes[] = {{kBypass, "bypass"}, {kGamma, "gamma"}, {kFull, "full"}};
    // Gives 12 benchmarks, or 6 on a single core.
    for (auto mode : modes)
        for (int threads : ThreadCounts())
            for (bool skip : {false, true}) {
                benchmark::RegisterBenchmark(Name(mode.name, threads, skip).c_str(), BM_Display, mode.m,
                                             threads, skip)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
    benchmark::RegisterBenchmark("reference/stream/threads:all", BM_Stream)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("reference/ocio/threads:all", BM_Ocio)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("form/four-pixel", BM_FourPixelForm)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("form/one-pixel", BM_OnePixelForm)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    using keldra_bench::Measure;
    // The skip form is compared, because the references also start from a working buffer that is
    // already filled.
    keldra_bench::AddCompare("display-bypass-4k", Name("bypass", kAll, true) + "/real_time",
                             "reference/stream/threads:all/real_time", "streaming pass over the same bytes",
                             Measure::MpixPerSec);
    keldra_bench::AddCompare("display-full-4k", Name("full", kAll, true) + "/real_time",
                             "reference/ocio/threads:all/real_time",
                             "OpenColorIO CPU: exposure matrix, exponent, sRGB curve", Measure::MpixPerSec);
    // Here the one-pixel form takes the place of ours, so the ratio falls below 1 when the
    // four-pixel form is faster: 30 against 100 Mpix/s gives 0.30.
    keldra_bench::AddCompare("pixel-form", "form/one-pixel/real_time", "form/four-pixel/real_time",
                             "four-pixel form, full chain, one thread", Measure::MpixPerSec);
    for (const char* m : {"bypass", "gamma", "full"})
        for (int threads : ThreadCounts())
            for (bool skip : {false, true})
                keldra_bench::AddFigure(Name(m, threads, skip), Name(m, threads, skip) + "/real_time",
                                        Measure::MpixPerSec);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
