// Cache files of a 4K render of the host's built-in scene: writing a record's
// file and restoring an unloaded record from it, against OpenEXR (ZIP, through
// OpenImageIO) writing and reading the same pixels, both on all threads. Rates
// are MB/s of raw pixels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/common/summary.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
#include "platform/app/renderer/renderer.h"
#include "platform/app/renderer/scene.h"
#include "platform/sdk/bitmap.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

constexpr int W = 3840, H = 2160;

// Made before anything uses it and removed with the program's files at exit.
struct BenchFolder {
    fs::path dir = fs::temp_directory_path() / ("keldra_bench_cache_" + std::to_string(::getpid()));
    BenchFolder() { fs::create_directories(dir); }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
} benchFolder;

const fs::path& Folder() { return benchFolder.dir; }

// The built-in scene rendered by the host's renderer at 4K, float RGBA, once;
// other types are the host's copy of it.
const Bitmap* RenderedFloatFrame() {
    static Bitmap* frame = [] {
        BitmapInfo bi;
        bi.SetWidth(W);
        bi.SetHeight(H);
        bi.SetType(BMM_FLOAT_RGBA_32);
        Bitmap* bm = TheManager->Create(&bi);
        static const hostrender::Scene scene = hostrender::BuiltInScene();
        hostrender::RenderJob job;
        job.target = bm;
        if (!bm || !hostrender::RenderScene(scene, job)) throw std::runtime_error("render failed");
        return bm;
    }();
    return frame;
}

Bitmap* RenderedFrame(int type) {
    BitmapInfo bi;
    bi.SetWidth(W);
    bi.SetHeight(H);
    bi.SetType(type);
    Bitmap* bm = TheManager->Create(&bi);
    bm->CopyImage(RenderedFloatFrame(), COPY_IMAGE_CROP);
    return bm;
}

// A copy record of the frame with its cache file written.
ImageRecord* Record(int type) {
    static std::unique_ptr<ImageRecord> records[2];
    auto& r = records[type == BMM_TRUE_32 ? 1 : 0];
    if (!r) {
        Bitmap* src = RenderedFrame(type);
        fs::path path = Folder() / ("Keldra2_bench_" + std::to_string(type) + ".quon");
        r = std::make_unique<ImageRecord>(type, src, path.string().c_str(), true, kMainImage, "Main");
        src->DeleteThis();
    }
    return r.get();
}

void WriteRecord(benchmark::State& state, int type) {
    ImageRecord* r = Record(type);
    const fs::path path(r->info.Name());
    for (auto _ : state) {
        // Cache files are new files: the old one goes outside the timing.
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        if (!WriteCacheFile(r)) state.SkipWithError("cache file not written");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(W) * H * BytesPerPixel(type));
}

void BM_CacheWrite17(benchmark::State& state) { WriteRecord(state, BMM_FLOAT_RGBA_32); }
BENCHMARK(BM_CacheWrite17)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheWrite6(benchmark::State& state) { WriteRecord(state, BMM_TRUE_32); }
BENCHMARK(BM_CacheWrite6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheReload17(benchmark::State& state) {
    ImageRecord* r = Record(BMM_FLOAT_RGBA_32);
    for (auto _ : state) {
        state.PauseTiming();
        UnloadImageRecord(r);
        state.ResumeTiming();
        ReloadFromCache(r);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(W) * H * 16);
}
BENCHMARK(BM_CacheReload17)->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenEXR, float RGBA with ZIP compression, on all threads.
const float* FramePixels() {
    return reinterpret_cast<const float*>(Record(BMM_FLOAT_RGBA_32)->bitmap->Storage()->Data());
}

std::string ExrPath() { return (Folder() / "reference.exr").string(); }

void UseAllThreads() {
    const int n = int(std::max(1u, std::thread::hardware_concurrency()));
    OIIO::attribute("threads", n);
    OIIO::attribute("exr_threads", n);
}

void WriteExr(const float* pixels) {
    auto out = OIIO::ImageOutput::create(ExrPath());
    OIIO::ImageSpec spec(W, H, 4, OIIO::TypeDesc::FLOAT);
    spec.attribute("compression", "zip");
    if (!out || !out->open(ExrPath(), spec) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels) ||
        !out->close())
        throw std::runtime_error("EXR write failed");
}

void BM_ExrWrite(benchmark::State& state) {
    UseAllThreads();
    const float* pixels = FramePixels();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(ExrPath());
        state.ResumeTiming();
        WriteExr(pixels);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(W) * H * 16);
}
BENCHMARK(BM_ExrWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExrRead(benchmark::State& state) {
    UseAllThreads();
    WriteExr(FramePixels());
    for (auto _ : state) {
        // A new image in memory each time, as a reload makes a new bitmap.
        std::unique_ptr<float[]> pixels(new float[size_t(W) * H * 4]);
        auto in = OIIO::ImageInput::open(ExrPath());
        if (!in || !in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, pixels.get())) {
            state.SkipWithError("EXR read failed");
            break;
        }
        in->close();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(W) * H * 16);
}
BENCHMARK(BM_ExrRead)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool registered = [] {
    using keldra_bench::Measure;
    keldra_bench::AddCompare("cache-write-4k", "BM_CacheWrite17/real_time", "BM_ExrWrite/real_time",
                             "OpenEXR ZIP via OpenImageIO, all threads", Measure::MBPerSec);
    keldra_bench::AddCompare("cache-reload-4k", "BM_CacheReload17/real_time", "BM_ExrRead/real_time",
                             "OpenEXR ZIP via OpenImageIO, all threads", Measure::MBPerSec);
    keldra_bench::AddFigure("cache-write-4k-u8", "BM_CacheWrite6/real_time", Measure::MBPerSec);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
