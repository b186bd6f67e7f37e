#include "engine/processing/display.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/api/types.h"
#include "engine/common/parallel.h"
#include "engine/exports.h"
#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/curves.h"
#include "engine/processing/effects.h"
#include "engine/processing/icc_transform.h"
#include "engine/processing/lut_store.h"
#include "engine/processing/result_writer.h"
#include "engine/store/cache_file.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"

namespace Keldra2 {
namespace {

std::unique_ptr<RGBABuffer>& WorkingSlot() {
    static std::unique_ptr<RGBABuffer>* slot = new std::unique_ptr<RGBABuffer>;
    return *slot;
}

// The system's millisecond timer.
uint32_t Milliseconds() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void BitmapSize(const ImageRecord& record, int& w, int& h) {
    const Bitmap* b = record.bitmap;
    w = b && b->Storage() ? b->Width() : 0;
    h = b && b->Storage() ? b->Height() : 0;
}

void SetVignette(int width, int height, float intensity, float offsetX, float offsetY, float falloff) {
    PipelineState& p = Pipeline();
    p.vignetteWidth = width;
    p.vignetteHeight = height;
    p.vignetteIntensity = intensity;
    p.vignetteOffsetX = offsetX;
    p.vignetteOffsetY = offsetY;
    p.vignetteFalloff = falloff > 0.99f ? 0.99f : falloff;
    SetupVignette();
}

void SetChromaticAberration(float intensity, int32_t flags) {
    PipelineState& p = Pipeline();
    p.caIntensity = intensity;
    p.caRed = (flags & PRC_CARED) != 0;
    p.caGreen = (flags & PRC_CAGREEN) != 0;
    p.caBlue = (flags & PRC_CABLUE) != 0;
    SetupChromaticAberration();
}

// The user 3D LUT store's settings for this call. A LUT id that names no
// lattice leaves the store uninstalled, so the stage is off for this call.
void SetUserLut(int32_t flags, float weight, int32_t lutId) {
    PipelineState& p = Pipeline();
    p.userLut = PrepareUserLut(flags, weight, lutId) ? &GetUserLutStore() : nullptr;
}

// The ICC stage's transform for this call.
void SetIccTransform(int32_t transformId, float weight) {
    PipelineState& p = Pipeline();
    p.iccActive = SetCurrentIccTransform(transformId, weight);
    p.iccLut = p.iccActive ? &GetIccLutStore() : nullptr;
}

}  // namespace

RGBABuffer* WorkingBuffer() { return WorkingSlot().get(); }

void PrepareWorkingBuffer(const ImageRecord& record, Rect& rect, int32_t flags) {
    int w, h;
    BitmapSize(record, w, h);
    const int s = StrideFor(w);
    std::unique_ptr<RGBABuffer>& slot = WorkingSlot();
    if (slot && slot->stride == s && slot->height == h) {
        if (slot->width != w) slot->filled = false;  // another image of the same storage size
        slot->width = w;
    } else {
        if (slot) SetChromaticAberrationSource(nullptr);  // it sampled the old storage
        slot.reset();
        try {
            auto b = std::make_unique<RGBABuffer>();
            b->height = h;
            b->stride = s;
            b->width = w;
            b->filled = false;
            b->Allocate();
            // The padding columns are read by the last group of each row: keep them defined.
            if (s > w)
                for (int y = 0; y < h; ++y)
                    std::memset(static_cast<void*>(b->Row(y) + w), 0, sizeof(RGBAPixel) * (s - w));
            slot = std::move(b);
        } catch (const std::exception&) {
            LogMessage(L"Buffer allocation failed!\n");
            return;
        }
    }
    RGBABuffer& wb = *slot;
    // Pixels of another record are never shown as this one's, nor those of a
    // deleted record whose id was given to a new one.
    static uint64_t filledSerial = 0;
    if (wb.imageId != record.id || filledSerial != record.serial) wb.filled = false;
    if ((flags & PRC_SKIPPOPULATE) && wb.filled) return;
    wb.FillFromBitmap(record.id, record.bitmap, rect, (flags & PRC_REDUCERECT) != 0);
    filledSerial = record.serial;
}

StageSwitches SetDisplayParams(const DisplayParams& d, const ImageRecord& record) {
    if (d.cm) SetColorMatrix(d.cm);
    if (d.gamma != 1.0f) BuildGammaTable(d.gamma);
    int w, h;
    BitmapSize(record, w, h);
    SetVignette(w, h, d.vignetteIntensity, d.vignetteOffsetX, d.vignetteOffsetY, d.vignetteFalloff);
    SetUserLut(d.flags, d.lutWeight, d.lutId);
    SetChromaticAberration(d.caIntensity, d.flags);
    SetTonemapping(d.tonemapHighlights, d.tonemapShadows);
    SetIccTransform(d.iccTransformId, d.iccWeight);
    SetupSCurve(d.sCurveContrast);
    // The matrix stage runs exactly when coefficients came with the call: a
    // PRC_MATRIX without them would apply whatever matrix an earlier call left.
    const int32_t flags = d.cm ? d.flags | PRC_MATRIX : d.flags & ~PRC_MATRIX;
    const StageSwitches s = DisplaySwitches(d.gamma, d.lutId != 0, flags);
    if (s.srgb) BuildSrgbTable();
    if (s.curves) EnsureCurveTables();
    return s;
}

void SampleChromaticAberrationFrom(const RGBABuffer& buffer) {
    SetChromaticAberrationSource(&buffer);
    SetupChromaticAberration();
}

StageSwitches DisplaySwitches(float gamma, bool lutOn, int32_t flags) {
    const PipelineState& p = Pipeline();
    StageSwitches s;
    s.ca = p.caActive;
    s.vignette = p.vignetteActive;
    s.matrix = (flags & PRC_MATRIX) != 0;
    s.curves = (flags & PRC_CURVES) != 0;
    s.gamma = !(gamma == 1.0f);
    s.scurve = (flags & PRC_SCURVECONTRAST) != 0 && p.sCurveK != 0.0f;
    s.srgb = (flags & PRC_SRGB) != 0;
    s.tonemap = p.tonemapActive;
    s.lut = lutOn && p.userLut != nullptr;
    s.icc = p.iccActive && p.iccLut != nullptr;
    return s;
}

void ProcessRows(const ImageRecord& record, uint8_t* dest, int32_t stride, const StageSwitches& sw,
                 int32_t flags, Rect workRect, const Rect& updateRect) {
    RGBABuffer& wb = *WorkingBuffer();
    int w, h;
    BitmapSize(record, w, h);
    // Never outside the image, whatever rectangle came in.
    workRect.left = std::clamp(workRect.left, 0, w);
    workRect.right = std::clamp(workRect.right, 0, w);
    workRect.top = std::clamp(workRect.top, 0, h);
    workRect.bottom = std::clamp(workRect.bottom, 0, h);
    if (sw.ca) {
        SampleChromaticAberrationFrom(wb);
        workRect.left = std::max(workRect.left - 4, 0);
        workRect.top = std::max(workRect.top - 4, 0);
        workRect.right = std::min(workRect.right + 4, w);
        workRect.bottom = std::min(workRect.bottom + 4, h);
    }
    if (workRect.left >= workRect.right || workRect.top >= workRect.bottom) return;
    workRect.left -= workRect.left % 4;
    int tail = 0;
    if (wb.stride != w) {
        const int t = workRect.right - ((w - 1) / 4) * 4;
        if (t > 0) {
            workRect.right -= 4;
            tail = t;
        }
    }
    const bool bypass = !(sw.curves || sw.matrix || sw.lut || sw.srgb || sw.vignette || sw.ca || sw.tonemap ||
                          sw.icc || sw.scurve);
    const bool gammaOn = sw.gamma;
    // Chromatic aberration is then the whole pipeline: the band's own stage.
    const bool caAlone = sw.ca && !(sw.curves || sw.matrix || sw.lut || sw.srgb || sw.vignette ||
                                    sw.tonemap || sw.icc || sw.scurve || sw.gamma);
    const std::unique_ptr<ImageProcessResultWriter> writer = CreateResultWriter(flags);
    const ImageProcessResultWriter* wr = writer.get();

    auto group = [&](int x, int y, const RGBAPixel* src, void* out, const ChromaticAberrationRows* ca) {
        Vec4 in[4];
        LoadPlanes(&src[x].r, in);
        if (bypass) {
            if (gammaOn) ApplyGamma(in[0], in[1], in[2]);
        } else if (caAlone) {
            ca->Apply(x, in[0], in[1], in[2]);
        } else {
            ProcessPixelsSimd(x, y, in[0], in[1], in[2], sw, ca);
        }
        wr->write(out, in);
    };
    const Rect wrc = workRect;
    // Pixels [x0, x1) of row y, in groups of four from x0; the tail after the last.
    auto span = [&](int y, int x0, int x1, bool withTail, const ChromaticAberrationRows* ca) {
        const RGBAPixel* src = wb.Row(y);
        uint8_t* outRow = dest + static_cast<ptrdiff_t>(y - updateRect.top) * stride;
        int x = x0;
        for (; x < x1; x += 4) group(x, y, src, outRow + static_cast<ptrdiff_t>(x - updateRect.left) * 4, ca);
        if (withTail && tail) {
            alignas(16) uint32_t last[4];
            group(x, y, src, last, ca);
            std::memcpy(outRow + static_cast<ptrdiff_t>(x - updateRect.left) * 4, last,
                        sizeof(uint32_t) * tail);
        }
    };
    const ImageRegion region{wrc.left, wrc.top, wrc.right, wrc.bottom};
    if (!sw.ca) {
        ParallelImage(region, w, h, [&](const ImageRegion& band) {
            for (int y = band.y0; y < band.y1; ++y) span(y, band.x0, band.x1, true, nullptr);
        });
    } else {
        // The trails run down the rows of a band: bands of whole anchor spans,
        // so that no band starts its running sums again part way through one,
        // walked strip by strip so that the rows the trails read stay in the
        // core's cache.
        constexpr int kSpan = 32, kStrip = 1024;
        const int first = wrc.top / kSpan, end = (wrc.bottom + kSpan - 1) / kSpan;
        const int right = wrc.right + (tail ? 4 : 0);
        ParallelRowRanges(first, end, [&](int b0, int b1) {
            const int y0 = std::max(wrc.top, b0 * kSpan), y1 = std::min(wrc.bottom, b1 * kSpan);
            for (int s = wrc.left; s < right; s += kStrip) {
                const int e = std::min(s + kStrip, wrc.right);
                const bool last = s + kStrip >= wrc.right;
                ChromaticAberrationRows ca(s, last ? right : e);
                for (int y = y0; y < y1; ++y) {
                    ca.Row(y);
                    span(y, s, std::max(e, s), last, &ca);
                }
            }
        });
    }
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int ProcessBitmap(int id, uint8_t* dest, int stride, float gamma, float* cm, int LutID,
                             float LutWeight, float vignetteIntensity, float vignetteOffsetX,
                             float vignetteOffsetY, float vignetteFalloff, float caIntensity,
                             float blurSharpen, float bloomWeight, float bloomSize, float bloomThresh,
                             float bloomSaturation, float fireflyThresh, float noiseThresh,
                             DoFSettings dofSettings, GlareSettings glareSettings,
                             float tonemappingHightlights, float tonemappingShadows, int iccTransformId,
                             float iccWeight, float sCurveContrast, Rect updateRect, int flags,
                             KeldraProgressCallback progress) {
    return ExportGuard("ProcessBitmap", -1, [&]() -> int {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        LogFormat(L"Processing image %i. Flags: %i, Gamma: %f", id, flags, static_cast<double>(gamma));
        const uint32_t start = Milliseconds();
        ImageRecord* record = FindRecord(id);
        if (!record) return -1;
        EnsureLoaded(record);
        if (!record->bitmap) return -1;
        if (!dest) {
            LogMessage(L"ProcessBitmap: no destination");
            return -1;
        }
        // DisplayParams in its own order (tonemapping: highlights, then shadows).
        const DisplayParams d(gamma, cm, LutID, LutWeight, vignetteIntensity, vignetteOffsetX,
                              vignetteOffsetY, vignetteFalloff, caIntensity, tonemappingHightlights,
                              tonemappingShadows, iccTransformId, iccWeight, sCurveContrast, flags);
        const StageSwitches sw = SetDisplayParams(d, *record);
        Rect workRect = updateRect;
        PrepareWorkingBuffer(*record, workRect, flags);
        RGBABuffer* wb = WorkingBuffer();
        if (!wb) return -1;
        ApplyEffects(*wb, blurSharpen, bloomWeight, bloomSize, bloomThresh, bloomSaturation, fireflyThresh,
                     noiseThresh, dofSettings, glareSettings, progress);
        ProcessRows(*record, dest, stride, sw, flags, workRect, updateRect);
        return static_cast<int>(Milliseconds() - start);
    });
}

KELDRA_API void GetCCPixelInfo(int id, int x, int y, float& r, float& g, float& b, float& a, float& tr,
                               float& tg, float& tb, float& ta, float gamma, float /*origGamma*/, float* cm,
                               int LutID, float LutWeight, float vignetteIntensity, float vignetteOffsetX,
                               float vignetteOffsetY, float vignetteFalloff, float caIntensity,
                               float tonemappingShadows, float tonemappingHightlights, int iccTransformId,
                               float iccWeight, float sCurveContrast, int flags) {
    ExportGuard("GetCCPixelInfo", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        ImageRecord* record = FindRecord(id);
        if (!record) return;
        if (x < 0 || y < 0) return;
        EnsureLoaded(record);
        int w, h;
        BitmapSize(*record, w, h);
        if (x >= w || y >= h) return;  // only inside the probed record itself
        const BMM_Color_fl raw = ReadRawPixel(record, x, y);
        // DisplayParams in its own order (tonemapping: highlights, then shadows).
        const DisplayParams d(gamma, cm, LutID, LutWeight, vignetteIntensity, vignetteOffsetX,
                              vignetteOffsetY, vignetteFalloff, caIntensity, tonemappingHightlights,
                              tonemappingShadows, iccTransformId, iccWeight, sCurveContrast, flags);
        StageSwitches sw = SetDisplayParams(d, *record);
        // The neighbours come from the image last processed, after its effects,
        // only when that is the probed record: the viewer processes B after A,
        // and A is then probed without the neighbours it does not have.
        const RGBABuffer* wb = WorkingBuffer();
        if (sw.ca) {
            if (wb && wb->imageId == record->id && x < wb->width && y < wb->height)
                SampleChromaticAberrationFrom(*wb);
            else
                sw.ca = false;
        }
        float px[4] = {raw.r, raw.g, raw.b, raw.a};
        ProcessPixel(x, y, px, Pipeline().cm, sw);
        r = raw.r;
        g = raw.g;
        b = raw.b;
        a = raw.a;
        tr = px[0];
        tg = px[1];
        tb = px[2];
        ta = raw.a;
    });
}

// The table and colour setters wait for a processing call that is running, so
// that its rows never read a half-written table.
KELDRA_API void SetClampedColor(uint8_t r, uint8_t g, uint8_t b) {
    ExportGuard("SetClampedColor", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        PipelineState& p = Pipeline();
        p.clampR = r;
        p.clampG = g;
        p.clampB = b;
    });
}

KELDRA_API void Set_RGB_LUT(int type, float* lut) {
    ExportGuard("Set_RGB_LUT", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        SetCurveTable(type, lut);
    });
}

KELDRA_API void CombineLUTs() {
    ExportGuard("CombineLUTs", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        CombineCurveTables();
    });
}
