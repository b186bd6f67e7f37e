// Writing a 4K document of four layers as PSD at 8, 16 and 32 bits, against a
// plain sequential write of the same number of bytes in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/summary.h"
#include "engine/export/psd_document.h"

using namespace Keldra2;

namespace {

constexpr int W = 3840, H = 2160, kLayers = 4;

// A scratch folder for the run, removed with everything in it at exit.
const std::filesystem::path& Folder() {
    struct Scratch {
        std::filesystem::path path;
        Scratch() {
            std::random_device rd;
            path = std::filesystem::temp_directory_path() /
                   ("keldra_bench_psd_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
            std::filesystem::create_directories(path);
        }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Scratch scratch;
    return scratch.path;
}

struct Layers {
    std::vector<std::unique_ptr<RGBABuffer>> pixels;
    std::vector<std::unique_ptr<PsdLayer>> layers;
    std::vector<PsdLayer*> list;
};

// Four layers of a render-like gradient with some out-of-range values.
Layers& LayersOfType(int type) {
    static Layers all[3];
    Layers& l = all[type == 6 ? 0 : type == 7 ? 1 : 2];
    if (!l.list.empty()) return l;
    for (int k = 0; k < kLayers; ++k) {
        auto px = std::make_unique<RGBABuffer>(W, H);
        for (int y = 0; y < H; ++y) {
            RGBAPixel* row = px->Row(y);
            for (int x = 0; x < W; ++x)
                row[x] = {x * (1.2f / W) - 0.1f, y * (1.0f / H), 0.25f * k, ((x + y + k) & 255) / 255.0f};
        }
        auto layer = std::make_unique<PsdLayer>();
        layer->pixels = px.get();
        layer->type = type;
        layer->alphaMode = k == kLayers - 1 ? kPsdAlphaMask : kPsdAlphaTransparency;
        std::snprintf(layer->name, sizeof layer->name, "Layer %d", k);
        l.list.push_back(layer.get());
        l.pixels.push_back(std::move(px));
        l.layers.push_back(std::move(layer));
    }
    return l;
}

int TypeForDepth(int depth) { return depth == 8 ? 6 : depth == 16 ? 7 : 17; }

// File bytes of one document at each depth, found by the PSD run.
uint64_t g_fileBytes[33] = {};

void RemoveFile(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

void BM_PsdWrite(benchmark::State& state) {
    const int depth = int(state.range(0));
    Layers& l = LayersOfType(TypeForDepth(depth));
    const auto file = Folder() / ("bench_" + std::to_string(depth) + ".psd");
    // One untimed export first: the worker threads start and the heap grows once
    // per process, not once per file.
    try {
        PsdDocument doc(l.list);
        doc.WriteToPsd(file.wstring().c_str());
    } catch (int) {}
    for (PsdLayer* layer : l.list) FreePsdLayerChannels(*layer);
    RemoveFile(file);
    uint64_t bytes = 0;
    for (auto _ : state) {
        try {
            PsdDocument doc(l.list);
            doc.WriteToPsd(file.wstring().c_str());
        } catch (int code) {
            state.SkipWithError(("PSD write failed: " + std::to_string(code)).c_str());
            break;
        }
        state.PauseTiming();
        bytes = std::filesystem::file_size(file);
        for (PsdLayer* layer : l.list) FreePsdLayerChannels(*layer);
        RemoveFile(file);
        state.ResumeTiming();
    }
    g_fileBytes[depth] = bytes;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// The reference: the same number of bytes written front to back in 1 MiB writes.
void BM_SequentialWrite(benchmark::State& state) {
    const int depth = int(state.range(0));
    uint64_t bytes = g_fileBytes[depth];
    if (bytes == 0) {
        state.SkipWithError("run BM_PsdWrite first");
        return;
    }
    std::vector<uint8_t> chunk(1u << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i * 31);
    const auto file = Folder() / ("plain_" + std::to_string(depth) + ".bin");
    bool warm = false;
    for (auto _ : state) {
        if (!warm) {  // the same untimed first file as the PSD run
            state.PauseTiming();
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            for (uint64_t left = bytes; fd >= 0 && left > 0;) {
                ssize_t w = ::write(fd, chunk.data(), left < chunk.size() ? size_t(left) : chunk.size());
                if (w <= 0) break;
                left -= uint64_t(w);
            }
            if (fd >= 0) ::close(fd);
            RemoveFile(file);
            warm = true;
            state.ResumeTiming();
        }
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        uint64_t left = bytes;
        while (left > 0 && fd >= 0) {
            size_t n = left < chunk.size() ? size_t(left) : chunk.size();
            ssize_t w = ::write(fd, chunk.data(), n);
            if (w <= 0) break;
            left -= uint64_t(w);
        }
        if (fd < 0 || ::close(fd) != 0 || left != 0) {
            state.SkipWithError("plain write failed");
            break;
        }
        state.PauseTiming();
        RemoveFile(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// Each depth's PSD run first, so that the reference knows its byte count.
// A file takes up to a second: a few of them each, whatever the default minimum time.
BENCHMARK(BM_PsdWrite)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SequentialWrite)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PsdWrite)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SequentialWrite)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PsdWrite)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SequentialWrite)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

const bool registered = [] {
    for (int depth : {8, 16, 32}) {
        const std::string d = std::to_string(depth);
        keldra_bench::AddCompare("psd-write-" + d, "BM_PsdWrite/" + d + "/min_time:1.000/real_time",
                                 "BM_SequentialWrite/" + d + "/min_time:1.000/real_time",
                                 "sequential write of the same bytes", keldra_bench::Measure::MBPerSec);
    }
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
