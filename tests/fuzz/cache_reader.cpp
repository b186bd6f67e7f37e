// The cache reader on arbitrary files: LoadFromCache builds a record from the
// bytes (or refuses them); a record it built is unloaded and restored again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/exports.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static keldra_fuzz::MemFile file;
    file.Fill(data, size);

    int width = 0, height = 0, depth = 0, elementType = 0;
    float gamma = 0;
    char name[32];
    if (LoadFromCache(1, file.path, width, height, depth, gamma, elementType, name) == 1) {
        Keldra2::ImageRecord* r = Keldra2::FindRecord(1);
        if (!r || !r->loaded || r->info.Width() != width || r->info.Height() != height) std::abort();
        KeldraUnloadImage(1);
        try {
            Keldra2::ReloadFromCache(r);
        } catch (const std::runtime_error&) {
            std::abort();  // the same file was accepted a moment ago
        }
        KeldraDeleteImage(1);
    }
    return 0;
}
