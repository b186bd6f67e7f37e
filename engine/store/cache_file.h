// The image cache file (".quon"): the compressed copy of a record's pixels from
// which an unloaded record is restored and the history of earlier runs is rebuilt.
//
// Layout, little-endian: a 64-byte CacheHeader; with compression 2 an int32 chunk
// count, a table of (int32 compressedSize, int32 rawSize) per chunk and the chunks'
// LZ4 blocks in table order; with compression 1 (older files, read only) one LZ4
// block filling the rest of the file. The raw image is the pixels row after row
// from the top, packed by type (6: bytes RGBA, 7: 16-bit RGBA, 17: float RGBA,
// 18: one float).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class Bitmap;

namespace Keldra2 {

struct ImageRecord;

// Writes the record's cache file (to a temporary file renamed into place). True
// when the record has a complete cache file afterwards; false when it could not
// be written whole, which is logged: the record then keeps its pixels and is
// never unloaded. Records restored from their file are not written again.
bool WriteCacheFile(ImageRecord* record);
// Brings an unloaded record's pixels back from its cache file; raises a runtime
// error when it cannot (the record stays unloaded and unchanged).
void ReloadFromCache(ImageRecord* record);
// Reloads when the record is not loaded; the step every pixel user takes first.
void EnsureLoaded(ImageRecord* record);

// ---- the format, for the writer, the reader and their tests ----

constexpr int32_t kCacheVersion = 2;
constexpr int32_t kCacheSingleBlock = 1;
constexpr int32_t kCacheChunked = 2;
// The largest input one LZ4 block accepts.
constexpr uint64_t kCacheChunkLimit = 0x7E000000;

struct CacheHeader {
    int32_t version = kCacheVersion;
    int32_t compression = kCacheChunked;
    int32_t bufferType = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rawSize = 0;  // compression 1 only
    float gamma = 1.0f;
    int32_t elementType = 0;
    char elementName[32] = {};
};
static_assert(sizeof(CacheHeader) == 64, "the header is 64 bytes on disk");

// The writer's note of one chunk: where its compressedSize field is in the file.
struct CacheChunkEntry {
    uint64_t position = 0;
    int32_t compressedSize = 0;
    int32_t rawSize = 0;
};

// Errors of the reader; every one is a runtime error for the callers.
struct CacheError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Logs the header and checks version, type, size, gamma and element type.
bool ValidateCacheHeader(const CacheHeader& header);
// BytesPerPixel(type) x width x height in 64 bits (0 for a negative size).
uint64_t CacheRawSize(int type, int width, int height);
// Chunks of at most the chunk limit bytes each; none for 0 bytes.
std::vector<CacheChunkEntry> SplitCacheChunks(uint64_t rawSize);

// The raw image of a body, read from `fd` just after its header, checked
// against the header and the file size. `size` receives its length.
struct FreeDeleter {
    void operator()(void* p) const;
};
using RawBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;
RawBuffer ReadCacheData(int fd, uint64_t fileSize, const CacheHeader& header, uint64_t* size);

// Raw pixels to and from a host bitmap of the given type and size (rows in parallel).
bool PackCachePixels(const Bitmap* bitmap, int type, uint8_t* buffer, int width, int height);
void UnpackCachePixels(Bitmap* bitmap, int type, const uint8_t* buffer, int width, int height);

// ---- test hooks ----

// Lowers the chunk limit (0 restores it), so that tests can make many chunks.
void SetCacheChunkLimitForTest(uint64_t limit);
// Makes one step of the next writes fail, as the system or LZ4 would.
enum class CacheWriteFault { None, Open, Write, Seek, Close, Allocate, Compress };
void SetCacheWriteFaultForTest(CacheWriteFault fault);

}  // namespace Keldra2
