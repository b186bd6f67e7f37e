// The exports that choose the glare kernel.
#include <memory>
#include <mutex>

#include "engine/exports.h"
#include "engine/processing/glare.h"
#include "engine/processing/glare_presets.h"
#include "engine/processing/loaded_for_build.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"

using namespace Keldra2;

// The preset is drawn before the reset, so when MakeGlarePreset throws for an id outside 1 to 7
// the old kernel is still held. The mutex stays locked for the whole build.
KELDRA_API void SetGlarePreset(int id) {
    ExportGuard("SetGlarePreset", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        LogFormat(L"Setting preset ID to %i", id);
        RGBABuffer image = MakeGlarePreset(id);  // an unknown id leaves the kernel as it is
        GlareKernelHolder& holder = TheGlareKernelHolder();
        holder.kernel.reset();  // the old pyramid goes before the new one is built
        holder.kernel = std::make_unique<GlareKernel>(image);
    });
}

// Unlike SetGlarePreset, this drops the old kernel first: id 0 or an id that is not found leaves
// none, and ApplyGlare then returns at once.
KELDRA_API void SetGlareImage(int id) {
    ExportGuard("SetGlareImage", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        GlareKernelHolder& holder = TheGlareKernelHolder();
        holder.kernel.reset();
        if (id == 0) return;
        ImageRecord* record = FindRecord(id);
        if (!record) {
            LogFormat(L"Image ID %i not found", id);
            return;
        }
        // Declared first and so destroyed last: it outlives source and the pyramid build that
        // reads source.
        LoadedForBuild loaded(*record);
        const RGBABuffer source(*record);
        holder.kernel = std::make_unique<GlareKernel>(source);
    });
}
