#include "engine/store/cache_file.h"

#include <stdexcept>

#include "engine/store/image_record.h"

namespace Keldra2 {

// The cache-file format is not built yet: nothing is written, and a reload fails,
// so an unloaded record stays unloaded.
bool WriteCacheFile(ImageRecord*) { return true; }

void ReloadFromCache(ImageRecord*) {
    throw std::runtime_error("Image cache files are not available");
}

void EnsureLoaded(ImageRecord* record) {
    if (record && !record->loaded) ReloadFromCache(record);
}

}  // namespace Keldra2
