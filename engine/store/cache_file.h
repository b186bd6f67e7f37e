// The image cache file: the compressed copy of a record's pixels from which an
// unloaded record is restored.
#pragma once

namespace Keldra2 {

struct ImageRecord;

// Writes the record's cache file; false when it could not be written whole
// (reported in the log; the record then keeps its pixels).
bool WriteCacheFile(ImageRecord* record);
// Brings an unloaded record's pixels back from its cache file; raises a runtime
// error when it cannot.
void ReloadFromCache(ImageRecord* record);
// Reloads when the record is not loaded; the step every pixel user takes first.
void EnsureLoaded(ImageRecord* record);

}  // namespace Keldra2
