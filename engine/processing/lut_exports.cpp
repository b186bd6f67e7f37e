/*
 * Lets the host add 3D LUTs to the user store and remove them by id, under the processing mutex.
 */
#include <mutex>

#include "engine/exports.h"
#include "engine/processing/lut_store.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/export_guard.h"
#include "engine/store/logger.h"

using namespace Keldra2;

KELDRA_API int Create3DLUT(int size, float* values) {
    return ExportGuard("Create3DLUT", 0, [&]() -> int {
        if (size < 1 || size > kMaxLutSize || !values) {
            LogFormat(L"Create3DLUT: unusable LUT size %i", size);
            return 0;
        }
        // Built before the lock is taken, so copying a large table does not hold up processing. A
        // size of 2 reads 27 triples, 81 floats.
        std::unique_ptr<Lut3D> lut = MakeLut3D(size, values);
        // Never while a processing call reads the store.
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        return AddLut(GetUserLutStore(), std::move(lut));
    });
}

KELDRA_API void DeleteLUT(int id) {
    ExportGuard("DeleteLUT", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        RemoveLut(GetUserLutStore(), id);
    });
}
