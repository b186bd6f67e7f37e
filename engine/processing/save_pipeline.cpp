/*
 * Sets up the display pipeline from a save record and runs it over rows of float pixels, for
 * saving and for PSD layers. RenderPsdLayer takes a record through loading, gamma, pipeline setup,
 * effects and colour, and returns a new buffer. It has a short path for settings under which no
 * pixel depends on its neighbours. The pipeline state, the gamma table and the host's gamma switch
 * are shared by the process, so they are set before the parallel row loops start and those loops
 * leave them unchanged.
 */
#include "engine/processing/save_pipeline.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/common/parallel.h"
#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/display.h"
#include "engine/processing/effects.h"
#include "engine/processing/loaded_for_build.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/gamma.h"

namespace Keldra2 {
namespace {

// The vector is never deleted, so no destructor at process exit can take it from a thread that is
// still running.
std::vector<float>& Gamma22Table() {
    static std::vector<float>* table = new std::vector<float>;
    return *table;
}

// Each stamp byte is scaled by the single-precision 1/255 (bits 0x3B808080).
constexpr float kByteScale = 0.0039215684f;

}  // namespace

void BuildGamma22Table() {
    std::vector<float>& table = Gamma22Table();
    // A table that is not empty is complete, because it is filled aside and swapped in at the end.
    // There is no lock here, so it has to be built before rows run in parallel.
    if (!table.empty()) return;
    std::vector<float> t(kGamma22TableSize);
    // In double, rounded once, as the sRGB table: 1.0 stays exactly 1.0.
    for (int i = 0; i < kGamma22TableSize; ++i) t[i] = static_cast<float>(std::pow(i * 0.0001, 2.2));
    table.swap(t);
}

void ApplyGamma22(float* rgba) {
    const float* table = Gamma22Table().data();
    for (int c = 0; c < 3; ++c) {
        const float v = rgba[c];
        // The index is truncated, not rounded: 0.50007 gives 5000 and so the entry for 0.5. The
        // value 5.0 gives 50000, the last entry.
        if (v > 0.0f) rgba[c] = v <= 5.0f ? table[static_cast<int>(v * 10000.0f)] : std::pow(v, 2.2f);
    }
}

float GetSaveGamma(Bitmap* output, BitmapInfo* info, bool& linearStorage) {
    linearStorage = false;
    if (output) output->OpenOutput(info);
    float gamma;
    if (info->Flags() & BMM_CUSTOM_GAMMA) {
        gamma = info->CustomGamma();
        LogFormat(L"BMM_CUSTOM_GAMMA: %f", static_cast<double>(gamma));
    } else {
        gamma = gammaMgr.IsEnabled() ? gammaMgr.GetFileOutGamma() : 1.0f;
    }
    if (!output) return gamma;
    // Linear storage overrides everything decided above: a custom gamma of 2.2 still ends as 1.0.
    // The output has to be open for this question and is closed again before returning, so a
    // caller that writes must open it anew.
    if (output->OutputUsesLinearStorage(info)) {
        LogMessage(L"UseLinearStorage, gamma = 1.0F");
        linearStorage = true;
        gamma = 1.0f;
    }
    output->Close(info);
    return gamma;
}

StageSwitches SetSaveParams(const ImageSaveSettings& s, float gamma, const ImageRecord& record) {
    DisplayParams d;
    d.gamma = gamma;
    d.cm = (s.flags & PRC_MATRIX) ? s.cm : nullptr;
    d.lutId = s.LutID;
    d.lutWeight = s.LutWeight;
    d.vignetteIntensity = s.vignetteIntensity;
    d.vignetteOffsetX = s.vignetteOffsetX;
    d.vignetteOffsetY = s.vignetteOffsetY;
    d.vignetteFalloff = s.vignetteFalloff;
    d.caIntensity = s.caIntensity;
    d.tonemapHighlights = s.tonemappingHightlights;
    d.tonemapShadows = s.tonemappingShadows;
    d.iccTransformId = s.iccTransformId;
    d.iccWeight = s.iccWeight;
    d.sCurveContrast = s.sCurveContrast;
    d.flags = s.flags;
    return SetDisplayParams(d, record);
}

void ProcessRowInPlace(int y, RGBAPixel* row, int count, const StageSwitches& sw) {
    // Whole groups of four only: a count of 10 would leave columns 8 and 9 unprocessed, which is
    // why callers pass the stride and not the width.
    for (int x = 0; x + 4 <= count; x += 4) {
        Vec4 c[4];
        LoadPlanes(&row[x].r, c);
        ProcessPixelsSimd(x, y, c[0], c[1], c[2], sw);
        // The planes become pixels again, so c[k] is pixel k. The alpha plane was not handed to
        // the colour step and returns as it was loaded.
        Transpose4(c[0], c[1], c[2], c[3]);
        for (int k = 0; k < 4; ++k) c[k].Store(&row[x + k].r);
    }
}

void BlendStamp(float* rgba, const uint8_t* bgra) {
    const float a = static_cast<float>(bgra[3]) * kByteScale;
    const float keep = 1.0f - a;
    // The stamp's colour already contains its alpha, so only the pixel below is scaled. A stamp
    // red of 128 with alpha 128 over a red of 1.0 gives about 0.498 + 0.502 = 1.0. The indices run
    // backwards because the stamp is stored B, G, R.
    rgba[0] = rgba[0] * keep + static_cast<float>(bgra[2]) * kByteScale;
    rgba[1] = rgba[1] * keep + static_cast<float>(bgra[1]) * kByteScale;
    rgba[2] = rgba[2] * keep + static_cast<float>(bgra[0]) * kByteScale;
    rgba[3] = rgba[3] * keep + a;
}

// The old setting is read in the initialiser, before the body switches it off.
GammaCorrectionOff::GammaCorrectionOff() : was_(gammaMgr.IsEnabled()) { gammaMgr.Enable(FALSE); }
GammaCorrectionOff::~GammaCorrectionOff() { gammaMgr.Enable(was_); }

namespace {

// Settings with which the effects stage changes nothing and no neighbours are
// read (exact zeros and off switches only; anything else takes the full path).
bool PixelByPixel(const ImageSaveSettings& s) {
    // Chromatic aberration needs both a positive intensity and at least one of its three channel
    // flags; without either it reads no neighbours.
    const bool ca = s.caIntensity > 0.0f && (s.flags & (PRC_CARED | PRC_CAGREEN | PRC_CABLUE)) != 0;
    return !ca && s.fireflyThresh == 0.0f && !s.dofSettings.enabled && s.noiseThresh == 0.0f &&
           s.blurSharpen == 0.0f && !s.glareSettings.enabled && s.bloomWeight == 0.0f;
}

}  // namespace

std::unique_ptr<RGBABuffer> RenderPsdLayer(const ImageSaveSettings& s, bool floatOutput) {
    ImageRecord* record = FindRecord(s.id);
    if (!record) throw std::runtime_error("No image record for the layer");
    // Lives until the function returns, so the record's bitmap stays available while rows are read
    // from it.
    LoadedForBuild loaded(*record);
    if (!record->bitmap) throw std::runtime_error("The layer's image has no pixels");
    float gamma = s.gamma;
    // A negative gamma asks for the host's. It is resolved here, while the host's switch still has
    // its own value; after GammaCorrectionOff below it would come out as 1.0.
    if (gamma < 0.0f) {
        BitmapInfo fresh;
        bool linear;
        gamma = GetSaveGamma(nullptr, &fresh, linear);
    }
    if (floatOutput) BuildGamma22Table();

    if (PixelByPixel(s)) {
        // Each row read and processed in one go, while it is in the cache. The
        // reads are the buffer fill's (before the gamma switch goes off) and
        // nothing after them reads a bitmap, so the switch stays as it is.
        auto buffer = std::make_unique<RGBABuffer>(record->info.Width(), record->info.Height());
        const StageSwitches sw = SetSaveParams(s, gamma, *record);
        const Bitmap* bitmap = record->bitmap;
        const int w = buffer->width;
        ParallelRows(0, buffer->height, [&](int y) {
            RGBAPixel* row = buffer->Row(y);
            // The colour step runs over the whole stride, but the bitmap fills only w pixels. With
            // a width of 10 and a stride of 12, columns 10 and 11 are zeroed so that it does not
            // compute on undefined values.
            for (int x = w; x < buffer->stride; ++x) row[x] = RGBAPixel{0, 0, 0, 0};
            bitmap->GetLinearPixels(0, y, w, reinterpret_cast<BMM_Color_fl*>(row));
            ProcessRowInPlace(y, row, buffer->stride, sw);
            if (floatOutput)
                for (int x = 0; x < w; ++x) ApplyGamma22(&row[x].r);
        });
        return buffer;
    }

    auto buffer = std::make_unique<RGBABuffer>(*record);
    GammaCorrectionOff gammaOff;
    const StageSwitches sw = SetSaveParams(s, gamma, *record);
    ApplyEffects(*buffer, s.blurSharpen, s.bloomWeight, s.bloomSize, s.bloomThresh, s.bloomSaturation,
                 s.fireflyThresh, s.noiseThresh, s.dofSettings, s.glareSettings, nullptr);
    buffer->filled = false;
    // The pixels change in place: the neighbours must come from an unchanged copy.
    std::unique_ptr<RGBABuffer> caSource;
    struct SourceReset {
        // Declared after caSource and so destroyed before it: the pipeline lets go of the copy
        // before the copy is freed, also when a row throws.
        ~SourceReset() { SetChromaticAberrationSource(nullptr); }
    } reset;
    if (sw.ca) {
        caSource = std::make_unique<RGBABuffer>(*buffer);
        SampleChromaticAberrationFrom(*caSource);
    }
    const int w = buffer->width;
    ParallelRows(0, buffer->height, [&](int y) {
        RGBAPixel* row = buffer->Row(y);
        ProcessRowInPlace(y, row, buffer->stride, sw);
        if (floatOutput)
            for (int x = 0; x < w; ++x) ApplyGamma22(&row[x].r);
    });
    return buffer;
}

}  // namespace Keldra2
