// The SaveToFile export: one element through the display pipeline into a host
// bitmap of the record's type, written by the host's image I/O.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/common/parallel.h"
#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/display.h"
#include "engine/processing/effects.h"
#include "engine/processing/save_pipeline.h"
#include "engine/store/cache_file.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/gamma.h"

namespace Keldra2 {
namespace {

struct DeleteBitmap {
    // The host's bitmaps are released through DeleteThis, so the default deleter must not be used
    // on them.
    void operator()(Bitmap* b) const { b->DeleteThis(); }
};

// Silent mode for the write in quiet mode, put back on every path.
class QuietWrite {
public:
    explicit QuietWrite(bool quiet) : quiet_(quiet) {
        if (quiet_) was_ = TheManager->SetSilentMode(TRUE);
    }
    ~QuietWrite() {
        // Only an object that switched silent mode on puts it back. Otherwise was_ holds no
        // setting of the host.
        if (quiet_) TheManager->SetSilentMode(was_);
    }
    QuietWrite(const QuietWrite&) = delete;
    QuietWrite& operator=(const QuietWrite&) = delete;

private:
    bool quiet_;
    BOOL was_ = FALSE;
};

// The description of the output: the file name given, or the host's save
// dialog. False when the dialog was cancelled.
bool OutputInfo(const ImageRecord& record, const ImageSaveSettings& s, const char* filename, BitmapInfo& bi) {
    if (filename) {
        bi.CopyImageInfo(&record.info);
        bi.SetName(WideFromUtf8(filename).c_str());
    } else {
        if (s.gamma > 0.0f) bi.SetFlags(0x200);
        if (!TheManager->SelectFileOutput(&bi, MaxMainWindow(), L"Save Image")) return false;
    }
    // Size and type come from the loaded bitmap whichever way the name was found, so the output
    // matches the rows that SaveRecord puts into it.
    bi.SetWidth(static_cast<WORD>(record.bitmap->Width()));
    bi.SetHeight(static_cast<WORD>(record.bitmap->Height()));
    bi.SetType(record.bitmap->Type());
    bi.SetFlags(record.info.Flags());
    return true;
}

int SaveRecord(const ImageSaveSettings& s, const uint8_t* stamp, int stampStride, bool quiet,
               const char* filename) {
    ImageRecord* record = FindRecord(s.id);
    if (!record) return 0;
    // A cache file that cannot be read throws here, before the user is asked for a name or an
    // output is created.
    EnsureLoaded(record);
    if (!record->bitmap) return 0;

    BitmapInfo bi;
    if (!OutputInfo(*record, s, filename, bi)) return 0;
    std::unique_ptr<Bitmap, DeleteBitmap> output(TheManager->Create(&bi));
    if (!output) {
        LogMessage(L"SaveToFile: the output bitmap cannot be created");
        return 0;
    }
    bool linearStorage = false;
    const float outputGamma = GetSaveGamma(output.get(), &bi, linearStorage);
    LogFormat(L"EffectiveMaxSaveGamma: %f", static_cast<double>(outputGamma));
    // A negative setting means the output's own gamma. For linear storage that is 1.0, so such a
    // save needs no conversion back. An explicit 2.2 to the same output is encoded by the pipeline
    // and then turned back.
    const float gamma = s.gamma < 0.0f ? outputGamma : s.gamma;
    const bool gammaOn = gamma != 1.0f;

    const StageSwitches sw = SetSaveParams(s, gamma, *record);
    // The 2.2 rule: the pipeline encodes for display; an output that keeps
    // linear values, or a host that encodes on writing, gets them linear again.
    const bool back22 = gammaOn && (linearStorage || gammaMgr.IsEnabled());

    Rect all{0, 0, record->bitmap->Width(), record->bitmap->Height()};
    // The rectangle covers the whole image. The buffer is shared by the process, which is one
    // reason the caller holds the processing lock to the end.
    PrepareWorkingBuffer(*record, all, s.flags);
    RGBABuffer* wb = WorkingBuffer();
    if (!wb) return 0;
    ApplyEffects(*wb, s.blurSharpen, s.bloomWeight, s.bloomSize, s.bloomThresh, s.bloomSaturation,
                 s.fireflyThresh, s.noiseThresh, s.dofSettings, s.glareSettings, nullptr);
    // The neighbours may come straight from the working buffer, because the rows below are
    // processed in copies and the buffer itself does not change any more.
    if (sw.ca) SampleChromaticAberrationFrom(*wb);
    // Built before the rows start, since the row tasks read the table without a lock.
    BuildGamma22Table();

    const int w = record->bitmap->Width();
    auto saveRow = [&](int y) {
        // A private copy of the full stride: the colour step needs a multiple of four pixels,
        // while PutPixels below takes only the w real ones.
        std::vector<RGBAPixel> row(wb->Row(y), wb->Row(y) + wb->stride);
        ProcessRowInPlace(y, row.data(), wb->stride, sw);
        // The stamp stride counts bytes. The product is taken in the wider type because row 40000
        // at 80000 bytes a row is 3.2 billion, more than an int holds. A null stamp or a stride of
        // 0 or less means no stamp.
        const uint8_t* st =
            stampStride > 0 && stamp ? stamp + static_cast<ptrdiff_t>(y) * stampStride : nullptr;
        for (int x = 0; x < w; ++x) {
            float* px = &row[static_cast<size_t>(x)].r;
            // The stamp goes over display-encoded values, so it is blended first and then
            // converted back together with the pixel. In the other order it would be laid over
            // linear values and look different.
            if (st) BlendStamp(px, st + 4 * x);
            if (back22) ApplyGamma22(px);
        }
        output->PutPixels(0, y, w, reinterpret_cast<const BMM_Color_fl*>(row.data()));
    };
    ParallelRows(0, record->bitmap->Height(), saveRow);

    BMMRES result;
    {
        // Silent mode covers opening, writing, closing and the release of the bitmap. The output
        // is reset inside this block so that its release is quiet too.
        QuietWrite silent(quiet);
        // GetSaveGamma closed the output after its question, so it is opened again for the write.
        output->OpenOutput(&bi);
        LogFormat(
            L"Saving image with filename %ls and internal gamma %f. BI_GAMMA: %f; BI_CUSTOM_GAMMA: %f, "
            L"USE_CUSTOM_GAMMA: %i",
            bi.Name(), static_cast<double>(gamma), static_cast<double>(bi.Gamma()),
            static_cast<double>(bi.CustomGamma()), (bi.Flags() & BMM_CUSTOM_GAMMA) ? 1 : 0);
        result = output->Write(&bi, BMM_SINGLEFRAME);
        if (result != BMMRES_SUCCESS)
            LogFormat(L"Error in outputBmp->Write. Error code: %i", result & 0xFFFF);
        output->Close(&bi);
        output.reset();
    }
    LogFormat(L"Image save %ls", result == BMMRES_SUCCESS ? L"completed" : L"failed");
    return result == BMMRES_SUCCESS ? 1 : 0;
}

}  // namespace
}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int SaveToFile(const ImageSaveSettings* settings, const uint8_t* stampFirstPixel, int stampStride,
                          bool quiet, const char* filename) {
    return ExportGuard("SaveToFile", 0, [&]() -> int {
        if (!settings) return 0;
        // Taken inside the guard, so an exception releases the lock on its way out. It covers the
        // whole save, because the pipeline state and working buffer are shared.
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        return SaveRecord(*settings, stampFirstPixel, stampStride, quiet, filename);
    });
}
