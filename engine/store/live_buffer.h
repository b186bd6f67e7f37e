// Live records: records over the host's own output bitmaps while a render or a
// render-to-texture pass fills them, detached into copies when it ends.
#pragma once

#include <string>

class Bitmap;

namespace Keldra2 {

// The bitmap the Keldra2 interface keeps after SetTempValue (the host's, never
// freed here); null when it keeps none.
Bitmap* KeptTempBitmap();
void SetKeptTempBitmap(Bitmap* bm);

// A host wide name as an element name: UTF-8 cut to at most 31 bytes, never
// inside a character.
std::string ElementNameFromWide(const wchar_t* name);

// Gives live record `id` its own copy of the pixels, writes its cache file
// (not on a network render node) and clears `live`. Unknown ids, unloaded
// records and records that are not live are left alone. False when the copy
// could not be made: the record then lets go of the host's bitmap and is
// unloaded, restorable only when its cache file could be written from the
// host's pixels; the failure is logged.
bool DetachLiveRecord(int id);
// Makes the copy of the next detaches fail, as when memory runs out.
void SetLiveCopyFaultForTest(bool fail);

// The host let go of `gone` before its live records were detached: they are
// cut loose without reading it (they keep no pixels and are no longer live).
// Returns how many there were.
int ForgetLiveRecordsOver(const Bitmap* gone);

}  // namespace Keldra2
