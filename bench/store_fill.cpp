// Whole-image and update fills of the working buffer from a 4K float bitmap.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/common/summary.h"
#include "engine/store/image_pixel_buffer.h"
#include "platform/sdk/bitmap.h"

using namespace Keldra2;

namespace {

// Measures how fast an RGBABuffer takes in a bitmap: a complete fill, a plain memcpy of the same
// rows as its yardstick, and an update from a bitmap that has not changed. All three read the one
// bitmap from Bitmap4K, and each allocates its own buffer before timing starts.
constexpr int W = 3840, H = 2160;

Bitmap* Bitmap4K() {
    // Built on the first call and kept for the rest of the process, so no benchmark may alter or
    // delete it.
    static Bitmap* bm = [] {
        BitmapInfo bi;
        bi.SetWidth(W);
        bi.SetHeight(H);
        bi.SetType(BMM_FLOAT_RGBA_32);
        Bitmap* b = TheManager->Create(&bi);
        std::vector<BMM_Color_fl> row(W);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) row[x] = {x / float(W), y / float(H), 0.25f, 1.0f};
            b->PutPixels(0, y, W, row.data());
        }
        return b;
    }();
    return bm;
}

void BM_FillFromBitmap(benchmark::State& state) {
    Bitmap* bm = Bitmap4K();
    RGBABuffer buf(W, H);
    for (auto _ : state) {
        // Cleared each time so that the buffer does not still count as filled from the previous
        // iteration.
        buf.filled = false;
        Rect r{0, 0, W, H};
        buf.FillFromBitmap(1, bm, r, false);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}
BENCHMARK(BM_FillFromBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied row by row on one thread: what a fill cannot beat.
void BM_CopySameBytes(benchmark::State& state) {
    Bitmap* bm = Bitmap4K();
    RGBABuffer buf(W, H);
    const BYTE* src = bm->Storage()->Data();
    // The source's row size serves as both step and copy length, so a buffer row must be at least
    // that long.
    const size_t rowBytes = bm->Storage()->RowBytes();
    for (auto _ : state) {
        for (int y = 0; y < H; ++y) std::memcpy(buf.Row(y), src + y * rowBytes, rowBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillUpdateUnchanged(benchmark::State& state) {
    Bitmap* bm = Bitmap4K();
    RGBABuffer buf(W, H);
    Rect all{0, 0, W, H};
    // This untimed fill gives the buffer the bitmap's content, so the timed updates find nothing
    // new.
    buf.FillFromBitmap(1, bm, all, false);
    for (auto _ : state) {
        // A fresh rectangle each time, so nothing a call does to it can carry over into the next.
        Rect r{0, 0, W, H};
        buf.FillFromBitmap(1, bm, r, true);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}
BENCHMARK(BM_FillUpdateUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    keldra_bench::AddCompare("fill-4k", "BM_FillFromBitmap/real_time", "BM_CopySameBytes/real_time",
                             "one-thread copy of the same bytes", keldra_bench::Measure::MpixPerSec);
    keldra_bench::AddFigure("fill-update-unchanged-4k", "BM_FillUpdateUnchanged/real_time",
                            keldra_bench::Measure::MpixPerSec);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
