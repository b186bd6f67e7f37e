// Cache files of a 4K image: writing a record's file and restoring an unloaded
// record from it, against OpenEXR (ZIP, through OpenImageIO) writing and reading
// the same pixels, both on all threads. Rates are MB/s of raw pixels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench/common/summary.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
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

struct Vec {
    float x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Norm(Vec a) { return a * (1.0f / std::sqrt(Dot(a, a))); }

struct Sphere {
    Vec c;
    float r;
    Vec albedo;
};

// A smooth rendered-looking frame: a sky gradient, a ground plane with a soft
// falloff and shadows, and shaded spheres with highlights above 1. No noise.
BMM_Color_fl Shade(int px, int py) {
    static const Sphere spheres[] = {
        {{-1.6f, 0.8f, 6.0f}, 0.8f, {0.8f, 0.25f, 0.2f}},
        {{0.3f, 1.0f, 7.5f}, 1.0f, {0.2f, 0.5f, 0.85f}},
        {{2.1f, 0.6f, 5.5f}, 0.6f, {0.9f, 0.8f, 0.3f}},
        {{0.9f, 0.35f, 4.2f}, 0.35f, {0.3f, 0.8f, 0.35f}},
    };
    const Vec light = Norm({-0.5f, 1.0f, -0.4f});
    const Vec eye{0.0f, 1.2f, 0.0f};
    const float aspect = float(W) / H;
    Vec dir = Norm({(2.0f * (px + 0.5f) / W - 1.0f) * aspect * 0.6f, (1.0f - 2.0f * (py + 0.5f) / H) * 0.6f, 1.0f});

    float best = 1e30f;
    const Sphere* hit = nullptr;
    for (const Sphere& s : spheres) {
        Vec oc = eye - s.c;
        float b = Dot(oc, dir), c = Dot(oc, oc) - s.r * s.r, disc = b * b - c;
        if (disc < 0) continue;
        float t = -b - std::sqrt(disc);
        if (t > 0 && t < best) {
            best = t;
            hit = &s;
        }
    }
    auto occlusion = [&](Vec p) {
        // Soft shadow: how near the ray towards the light passes each sphere.
        float lit = 1.0f;
        for (const Sphere& s : spheres) {
            Vec oc = s.c - p;
            float t = Dot(oc, light);
            if (t <= 0) continue;
            float d = std::sqrt(std::max(0.0f, Dot(oc, oc) - t * t));
            lit *= std::clamp((d - s.r * 0.7f) / (s.r * 0.6f + 0.05f * t), 0.0f, 1.0f);
        }
        return lit;
    };
    if (hit) {
        Vec p = eye + dir * best;
        Vec n = Norm(p - hit->c);
        float diff = std::max(0.0f, Dot(n, light)) * occlusion(p + n * 0.001f);
        Vec h = Norm(light - dir);
        float spec = std::pow(std::max(0.0f, Dot(n, h)), 60.0f) * 6.0f;
        float amb = 0.15f + 0.1f * n.y;
        return {hit->albedo.x * (diff + amb) + spec, hit->albedo.y * (diff + amb) + spec,
                hit->albedo.z * (diff + amb) + spec, 1.0f};
    }
    if (dir.y < 0) {
        float t = -eye.y / dir.y;
        Vec p = eye + dir * t;
        float fall = 1.0f / (1.0f + 0.02f * t * t);
        float lit = (0.25f + 0.75f * occlusion(p) * light.y) * fall;
        return {0.55f * lit, 0.5f * lit, 0.45f * lit, 1.0f};
    }
    float sky = dir.y;
    return {0.35f + 0.3f * (1 - sky), 0.5f + 0.25f * (1 - sky), 0.9f - 0.1f * sky, 1.0f};
}

Bitmap* RenderedFrame(int type) {
    static std::vector<BMM_Color_fl> pixels = [] {
        std::vector<BMM_Color_fl> p(size_t(W) * H);
        std::vector<std::thread> threads;
        const int n = std::max(1u, std::thread::hardware_concurrency());
        for (int t = 0; t < n; ++t)
            threads.emplace_back([&, t] {
                for (int y = t; y < H; y += n)
                    for (int x = 0; x < W; ++x) p[size_t(y) * W + x] = Shade(x, y);
            });
        for (auto& th : threads) th.join();
        return p;
    }();
    BitmapInfo bi;
    bi.SetWidth(W);
    bi.SetHeight(H);
    bi.SetType(type);
    Bitmap* bm = TheManager->Create(&bi);
    for (int y = 0; y < H; ++y) bm->PutPixels(0, y, W, &pixels[size_t(y) * W]);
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
    if (!out || !out->open(ExrPath(), spec) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels) || !out->close())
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
