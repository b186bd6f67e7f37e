// The exports that choose the glare kernel.
#include <exception>
#include <memory>
#include <mutex>

#include "engine/exports.h"
#include "engine/processing/glare.h"
#include "engine/processing/glare_presets.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"

using namespace Keldra2;

namespace {

void LogExportFailure(const wchar_t* where, const std::exception& e) {
    LogFormat(L"%ls: %ls", where, WideFromUtf8(e.what()).c_str());
}

// Unloads a record again that was restored only to be read.
struct UnloadAgain {
    ImageRecord* record;
    bool wasLoaded;
    ~UnloadAgain() {
        if (!wasLoaded && record->loaded) UnloadImageRecord(record);
    }
};

}  // namespace

KELDRA_API void SetGlarePreset(int id) {
    try {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        LogFormat(L"Setting preset ID to %i", id);
        RGBABuffer image = MakeGlarePreset(id);  // an unknown id leaves the kernel as it is
        GlareKernelHolder& holder = TheGlareKernelHolder();
        holder.kernel.reset();  // the old pyramid goes before the new one is built
        holder.kernel = std::make_unique<GlareKernel>(image);
    } catch (const std::exception& e) {
        LogExportFailure(L"SetGlarePreset", e);
    } catch (...) {
        LogMessage(L"SetGlarePreset: unknown error");
    }
}

KELDRA_API void SetGlareImage(int id) {
    try {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        GlareKernelHolder& holder = TheGlareKernelHolder();
        holder.kernel.reset();
        if (id == 0) return;
        ImageRecord* record = FindRecord(id);
        if (!record) {
            LogFormat(L"Image ID %i not found", id);
            return;
        }
        UnloadAgain guard{record, record->loaded != 0};
        EnsureLoaded(record);
        const RGBABuffer source(*record);
        holder.kernel = std::make_unique<GlareKernel>(source);
    } catch (const std::exception& e) {
        LogExportFailure(L"SetGlareImage", e);
    } catch (...) {
        LogMessage(L"SetGlareImage: unknown error");
    }
}
