// Saving a 4K entry with colour correction to EXR, against OpenImageIO alone
// writing the same float pixels (same compression, the same read-back before the
// rename); and the PSD export of five 16-bit elements (graded without a LUT),
// against the PSD writer alone on the layers already rendered, and the same
// export with the LUT as a figure of its own.
#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/summary.h"
#include "engine/export/psd_document.h"
#include "engine/exports.h"
#include "engine/processing/pipeline_state.h"
#include "engine/processing/save_pipeline.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

// Times saves of 3840 x 2160 images and sets them beside plain writers given the same pixels.
// Images are registered as records with ids from 880 up, and Graded builds the settings that refer
// to them by id. Output goes to one scratch folder and is deleted with the timer paused. Record
// 880 is created only in BM_SaveToFileExr, so that benchmark has to run before BM_OiioExr, as the
// registration order arranges. The PSD benchmarks share five further records through Elements.
constexpr int W = 3840, H = 2160, kMainId = 880, kElements = 5;

// The static is built on the first call and its destructor removes the folder with its contents at
// normal process exit. The process id plus a random number keeps runs side by side out of each
// other's files.
const fs::path& Folder() {
    struct Scratch {
        fs::path path;
        Scratch() {
            std::random_device rd;
            path = fs::temp_directory_path() /
                   ("keldra_bench_save_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
            fs::create_directories(path);
        }
        ~Scratch() {
            // With an error_code, a failed removal is reported there instead of being thrown out
            // of a destructor.
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    static Scratch scratch;
    return scratch.path;
}

// A render-like image: smooth gradients, highlights above 1, a little noise.
Bitmap* RegisterImage(int id, int type, int k) {
    BitmapInfo bi;
    bi.SetWidth(W);
    bi.SetHeight(H);
    bi.SetType(type);
    Bitmap* bitmap = TheManager->Create(&bi);
    // Seeding with the id gives a record the same pixels in every run, while different records get
    // different noise.
    std::mt19937 rng{static_cast<unsigned>(id)};
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<BMM_Color_fl> row(W);
    for (int y = 0; y < H; ++y) {
        // Red climbs from 0 to about 1.6 across the row and passes 1 near x = 2400 (2400 * 1.6 /
        // 3840). Blue swings by 0.3 around 0.2 + 0.15 * k, so for k = 0 it dips to about -0.1 and
        // negative input is covered too.
        for (int x = 0; x < W; ++x)
            row[x] = BMM_Color_fl(x * (1.6f / W) + noise(rng), y * (1.0f / H) + noise(rng),
                                  0.2f + 0.15f * k + 0.3f * std::sin(x * 0.01f) * std::cos(y * 0.013f), 1.0f);
        bitmap->PutPixels(0, y, W, row.data());
    }
    // k also picks the kind: k = 0 registers a main image, which applies to id 880 and to the
    // first PSD element, 881; the others become render elements.
    RegisterRecord(new ImageRecord(id, bitmap, "", false, k == 0 ? kMainImage : kRenderElement, ""));
    return bitmap;
}

// Builds a lattice of n + 1 = 18 nodes per axis, 5832 nodes of three floats, with red varying
// fastest. The last node on each axis repeats the one before it, since min(17, 16) / 16 and 16 /
// 16 are both 1.
int BentLut() {
    const int n = 17;
    std::vector<float> lattice;
    for (int b = 0; b <= n; ++b)
        for (int g = 0; g <= n; ++g)
            for (int r = 0; r <= n; ++r) {
                const float fr = std::min(r, n - 1) / float(n - 1), fg = std::min(g, n - 1) / float(n - 1),
                            fb = std::min(b, n - 1) / float(n - 1);
                // For r = 8, g = 4, b = 16 the inputs are 0.5, 0.25 and 1, and the node holds
                // 0.25, 0.5 and 0.5. Blue depends on red as well, so three separate channel curves
                // could not replace this table.
                lattice.insert(lattice.end(), {fr * fr, std::sqrt(fg), 0.2f + 0.6f * fb * fr});
            }
    return Create3DLUT(n, lattice.data());
}

// Exposure and white balance in the matrix, curves, gamma and contrast, and a LUT.
ImageSaveSettings Graded(int id, bool withLut = true) {
    // Both statics are set up on the first call, also when withLut is false, so later calls only
    // fill in a struct.
    static const int lut = BentLut();
    static const bool curves = [] {
        // Entry i holds the curve's value at i / 10000, so the 10001 entries include both 0 and 1;
        // entry 5000 is 0.5 to the power 0.8, about 0.574.
        std::vector<float> curve(10001);
        for (size_t i = 0; i < curve.size(); ++i) curve[i] = std::pow(i / 10000.0f, 0.8f);
        Set_RGB_LUT(0, curve.data());
        // The curves stage reads the combined tables, so this has to follow Set_RGB_LUT or the new
        // master curve would not take effect.
        CombineLUTs();
        return true;
    }();
    (void)curves;
    ImageSaveSettings s{};
    s.id = id;
    const float cm[7] = {1.3f, 0.02f, 1.05f, 0.01f, 0.9f, 0.0f, 0.01f};
    std::memcpy(s.cm, cm, sizeof cm);
    s.gamma = 2.2f;
    // Id 0 selects no LUT; the weight below is set either way.
    s.LutID = withLut ? lut : 0;
    s.LutWeight = 0.8f;
    s.iccWeight = 1.0f;
    s.sCurveContrast = 1.2f;
    s.flags = PRC_MATRIX | PRC_CURVES | PRC_SCURVECONTRAST;
    return s;
}

// Takes the error_code overload so that a file that is missing or cannot be deleted does not throw
// out of a benchmark.
void Remove(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

void BM_SaveToFileExr(benchmark::State& state) {
    // The library may call this function several times while it looks for an iteration count; the
    // static keeps id 880 from being registered again on each call.
    static Bitmap* main = RegisterImage(kMainId, BMM_FLOAT_RGBA_32, 0);
    (void)main;
    const ImageSaveSettings s = Graded(kMainId);
    const fs::path file = Folder() / "save.exr";
    SaveToFile(&s, nullptr, 0, true, file.c_str());  // tables, buffers and workers once, untimed
    for (auto _ : state) {
        if (SaveToFile(&s, nullptr, 0, true, file.c_str()) != 1) {
            state.SkipWithError("SaveToFile failed");
            break;
        }
        // Deleting untimed means that each timed save creates its file anew instead of replacing
        // the previous one.
        state.PauseTiming();
        Remove(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

// The reference: the pixels the save wrote, written by OpenImageIO alone as the
// host's writer does (float, zip), read back whole, renamed into place.
void BM_OiioExr(benchmark::State& state) {
    // One graded save is read back as floats, so the reference compresses the corrected pixels and
    // not the raw ones, which would compress differently.
    const fs::path saved = Folder() / "reference_source.exr";
    const ImageSaveSettings s = Graded(kMainId);
    if (SaveToFile(&s, nullptr, 0, true, saved.c_str()) != 1) {
        state.SkipWithError("SaveToFile failed");
        return;
    }
    std::vector<float> pixels(size_t(W) * H * 4), back(pixels.size());
    {
        auto in = OIIO::ImageInput::open(saved.string());
        in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, pixels.data());
    }
    const fs::path tmp = Folder() / "reference.tmp.exr", file = Folder() / "reference.exr";
    for (auto _ : state) {
        OIIO::ImageSpec spec(W, H, 4, OIIO::TypeDesc::FLOAT);
        spec.attribute("compression", "zip");
        auto out = OIIO::ImageOutput::create(tmp.string());
        bool ok = out && out->open(tmp.string(), spec);
        // The loop ends at the first scanline that fails, because ok is part of its condition.
        for (int y = 0; ok && y < H; ++y)
            ok = out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, &pixels[size_t(y) * W * 4]);
        // close() stands before ok so that the file is closed even after a failed scanline; a null
        // out short-circuits before the call.
        ok = out && out->close() && ok;
        auto check = OIIO::ImageInput::open(tmp.string());
        // The read-back into back is timed work; its success is checked, but the values are not
        // compared.
        ok = ok && check && check->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, back.data());
        if (check) check->close();
        std::error_code ec;
        fs::rename(tmp, file, ec);
        if (!ok || ec) {
            state.SkipWithError("OpenImageIO write failed");
            break;
        }
        state.PauseTiming();
        Remove(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

// Registers records 881 to 885 and builds their settings on the first call only. Callers get a
// reference to the shared vector, so changes made through it would reach the other PSD benchmarks.
std::vector<ImageSaveSettings>& Elements() {
    static std::vector<ImageSaveSettings> settings = [] {
        std::vector<ImageSaveSettings> v;
        for (int k = 0; k < kElements; ++k) {
            RegisterImage(kMainId + 1 + k, BMM_TRUE_64, k);
            v.push_back(Graded(kMainId + 1 + k, false));
            std::snprintf(v.back().elementName, sizeof v.back().elementName, "Element %d", k);
        }
        return v;
    }();
    return settings;
}

void BM_SaveToPsd(benchmark::State& state, bool withLut) {
    // Works on a copy, so the LUT ids set below stay out of the shared settings that
    // BM_PsdWriterAlone renders from.
    std::vector<ImageSaveSettings> e = Elements();
    if (withLut)
        for (ImageSaveSettings& s : e) s.LutID = Graded(s.id).LutID;
    const fs::path file = Folder() / "export.psd";
    // An untimed first export keeps one-time setup out of the measurement.
    SaveToPsd(e.data(), kElements, false, nullptr, 0, true, file.wstring().c_str());
    for (auto _ : state) {
        if (SaveToPsd(e.data(), kElements, false, nullptr, 0, true, file.wstring().c_str()) != 1) {
            state.SkipWithError("SaveToPsd failed");
            break;
        }
        state.PauseTiming();
        Remove(file);
        state.ResumeTiming();
    }
    // Pixels are counted once per layer: 3840 x 2160 x 5 = 41,472,000 an iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H * kElements);
}

// The reference: the writer alone, on the layers the export renders.
void BM_PsdWriterAlone(benchmark::State& state) {
    std::vector<ImageSaveSettings>& e = Elements();
    // pixels and layers own the objects, while list and each layer's pixels member hold plain
    // pointers. Those stay valid when the vectors grow, because moving a unique_ptr does not move
    // its object.
    std::vector<std::unique_ptr<RGBABuffer>> pixels;
    std::vector<std::unique_ptr<PsdLayer>> layers;
    std::vector<PsdLayer*> list;
    {
        // The processing mutex is held while the layers are rendered and released before the timed
        // loop begins.
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        for (const ImageSaveSettings& s : e) {
            pixels.push_back(RenderPsdLayer(s, false));
            auto l = std::make_unique<PsdLayer>();
            l->pixels = pixels.back().get();
            l->type = BMM_TRUE_64;
            std::memcpy(l->name, s.elementName, sizeof s.elementName);
            list.push_back(l.get());
            layers.push_back(std::move(l));
        }
    }
    const fs::path file = Folder() / "writer.psd";
    for (auto _ : state) {
        // The writer reports failure by throwing an int, which is turned into a skipped benchmark
        // carrying the code.
        try {
            PsdDocument doc(list);
            doc.WriteToPsd(file.wstring().c_str());
        } catch (int code) {
            state.SkipWithError(("PSD write failed: " + std::to_string(code)).c_str());
            break;
        }
        // Freeing the channels is inside the timing and comes before the next document is made
        // from the same layers.
        for (PsdLayer* l : list) FreePsdLayerChannels(*l);
        state.PauseTiming();
        Remove(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H * kElements);
}

BENCHMARK(BM_SaveToFileExr)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OiioExr)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SaveToPsd, grade, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PsdWriterAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SaveToPsd, grade_and_lut, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

const bool registered = [] {
    // These names must equal the reported ones: MinTime(2.0) adds /min_time:2.000, UseRealTime
    // adds /real_time, and BENCHMARK_CAPTURE puts its case name, such as grade, after the function
    // name.
    keldra_bench::AddCompare(
        "save-exr-4k", "BM_SaveToFileExr/min_time:2.000/real_time", "BM_OiioExr/min_time:2.000/real_time",
        "OpenImageIO writing the same float pixels, zip, read back", keldra_bench::Measure::Milliseconds);
    keldra_bench::AddCompare("psd-export-4k", "BM_SaveToPsd/grade/min_time:2.000/real_time",
                             "BM_PsdWriterAlone/min_time:2.000/real_time",
                             "the PSD writer alone on the rendered layers",
                             keldra_bench::Measure::Milliseconds);
    keldra_bench::AddFigure("psd-export-4k-lut", "BM_SaveToPsd/grade_and_lut/min_time:2.000/real_time",
                            keldra_bench::Measure::Milliseconds);
    return true;
}();

}  // namespace

KELDRA_BENCH_MAIN()
