// ImageRecord: one image held natively, by the id the user interface chose, over
// a host bitmap; ImageTable: the process-wide map of them.
#pragma once

#include <cstdint>
#include <map>

#include "platform/sdk/bitmap.h"

namespace Keldra2 {

enum ElementType : int32_t { kMainImage = 0, kRenderElement = 1, kGBufferChannel = 2, kBakeElement = 3 };

uint64_t NextRecordSerial();

struct ImageRecord {
    // Captures `source`. With `makeCopy` the record gets its own bitmap (of the
    // record's type) and its cache file is written; without, it stays live over
    // the source. Raises a runtime error when the copy cannot be made.
    ImageRecord(int32_t id, Bitmap* source, const char* cachePath, bool makeCopy, int32_t elementType,
                const char* elementName);
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;
    // For the cache reader, which builds records from files.
    ImageRecord() = default;

    int32_t id = 0;
    Bitmap* bitmap = nullptr;
    BitmapInfo info;
    uint8_t loaded = 0;
    uint8_t fromCache = 0;
    uint8_t live = 0;
    // 1 while a complete cache file exists for the record (written, or the file
    // it was restored from); only such records may give up their pixels.
    uint8_t cacheValid = 0;
    int32_t elementType = kMainImage;
    // Unique for the life of the process: tells a record from an earlier one
    // that had the same id (the working buffer must never show the old pixels).
    uint64_t serial = NextRecordSerial();
    char elementName[32] = {};

    void SetElementName(const char* name);
};

// The type a record of a source of `type` is described with: always one the
// cache file can pack when the source's depth has one.
int RecordTypeFor(int type);
int BytesPerPixel(int type);
int BitsPerChannel(int type);

using ImageTableMap = std::map<int32_t, ImageRecord*>;
ImageTableMap& ImageTable();
// The record registered under `id`, or null.
ImageRecord* FindRecord(int32_t id);
// Registers `record` under its id; a record already there is released first.
void RegisterRecord(ImageRecord* record);

// Frees the pixels of a loaded copy record that has a complete cache file; a live
// record, and one whose file could not be written (or, on a network render node,
// never was), is never unloaded.
void UnloadImageRecord(ImageRecord* record);
// One pixel as linear floats, read with the gamma switch off; zeros when the
// record is not loaded or (x, y) lies outside it.
BMM_Color_fl ReadRawPixel(const ImageRecord* record, int x, int y);

}  // namespace Keldra2
