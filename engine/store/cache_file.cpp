/*
 * Keeps an image's pixels in a file and brings them back. Writing packs the bitmap into raw rows,
 * cuts them into chunks, compresses each with LZ4 and stores header, chunk table and blocks.
 * Reading checks header and table against the file's size, decompresses into one raw buffer and
 * unpacks that into a new host bitmap. WriteCacheFile and ReloadFromCache serve an existing
 * record, whose cacheValid and loaded fields tell which copy exists; LoadFromCache makes a new
 * record. Read errors are thrown as CacheError, which ReloadFromCache passes on and LoadFromCache
 * turns into 0; WriteCacheFile returns false.
 */
#include "engine/store/cache_file.h"

#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

#include "engine/common/parallel.h"
#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/lz4_block.h"
#include "engine/store/text.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/file_write.h"
#include "platform/sdk/gamma.h"

namespace Keldra2 {
namespace {

constexpr const char* kUncompressError = "Failed to uncompress data. Invalid file.";
constexpr const char* kDamagedTableError = "Invalid chunk table in cache file.";
// The file is laid out as header, a 4-byte chunk count, the table of 8 bytes a chunk, then the
// blocks without gaps.
constexpr uint64_t kChunkTableOffset = sizeof(CacheHeader) + 4;
// Chunks decompressed at the same time hold at most this many bytes of input
// (at least one chunk), so huge images stay within memory.
constexpr uint64_t kParallelChunkBytes = 1ull << 30;

// These two are changed only by the test setters below. They are atomic because worker threads may
// read them while a file is written.
std::atomic<uint64_t> g_chunkLimit{kCacheChunkLimit};
std::atomic<int> g_fault{static_cast<int>(CacheWriteFault::None)};

bool Faulted(CacheWriteFault f) { return g_fault.load(std::memory_order_relaxed) == static_cast<int>(f); }

uint64_t ChunkLimit() { return g_chunkLimit.load(std::memory_order_relaxed); }

// The record's image name doubles as the path of its cache file.
std::string PathOf(const ImageRecord& record) { return Utf8FromWide(record.info.Name()); }

// An open descriptor, closed on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
    // nothing.
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

bool WriteAll(int fd, const void* data, uint64_t size) {
    if (Faulted(CacheWriteFault::Write)) return false;
    return hostsdk::WriteAll(fd, data, size);
}

bool ReadAt(int fd, void* data, uint64_t size, uint64_t offset) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        // pread takes its own offset and leaves the file position alone, so several threads can
        // share one descriptor. A call may return fewer bytes than asked, hence the loop.
        ssize_t n = ::pread(fd, p, std::min<uint64_t>(size, 1u << 30), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // 0 means the file ended before the wanted bytes, which is a failure here just as an error
        // is.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Large transfers go in pieces on several threads: first touches of fresh
// memory and page-cache copies are what a cache file costs, and both scale.
constexpr uint64_t kPieceBytes = 8u << 20;

template <typename Fn>
bool ForPieces(uint64_t size, Fn fn) {
    // Between 1 and 16 pieces of at least 8 MiB once there are two or more: 20 MiB goes as 2
    // pieces of 10 MiB, 1 GiB as 16 of 64 MiB. Anything below 16 MiB stays on the calling thread.
    const uint64_t pieces = std::max<uint64_t>(1, std::min<uint64_t>(16, size / kPieceBytes));
    if (pieces == 1) return fn(0, size);
    std::atomic<bool> ok{true};
    ParallelItems(0, pieces, [&](uint64_t i) {
        // Both ends come from the same formula, so the pieces meet without gap or overlap even
        // when the size does not divide: 10 bytes in 3 pieces give 0-3, 3-6 and 6-10.
        const uint64_t a = size * i / pieces, b = size * (i + 1) / pieces;
        // The flag only ever changes from true to false, so it does not matter which failing piece
        // stores first.
        if (!fn(a, b - a)) ok.store(false, std::memory_order_relaxed);
    });
    return ok.load();
}

bool ReadAtParallel(int fd, void* data, uint64_t size, uint64_t offset) {
    return ForPieces(size, [&](uint64_t a, uint64_t n) {
        return ReadAt(fd, static_cast<char*>(data) + a, n, offset + a);
    });
}

RawBuffer Allocate(uint64_t bytes) {
    // A size that does not fit size_t gives an empty buffer, like a failed allocation, so callers
    // have one case to test.
    if (bytes > SIZE_MAX) return RawBuffer();
    return RawBuffer(AllocateFillBuffer(static_cast<size_t>(bytes)));
}

// Copied bytewise because the position in the table need not be aligned for an int32_t. The bytes
// are in the machine's own order.
void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Groups of consecutive chunks whose buffers together stay under the budget.
template <typename Size, typename Fn>
void ForChunkGroups(size_t count, Size bytesOf, Fn fn) {
    size_t first = 0;
    while (first < count) {
        // The first chunk joins without a test, so one that is over the budget by itself still
        // gets a group and the loop always advances. Sizes of 600, 300 and 400 MiB make the groups
        // 0-1 and 2, since the third would exceed 1024 MiB.
        size_t last = first + 1;
        uint64_t total = bytesOf(first);
        while (last < count && total + bytesOf(last) <= kParallelChunkBytes) total += bytesOf(last++);
        fn(first, last);
        first = last;
    }
}

// Rows in parallel; each task gets its own range of rows.
template <typename Fn>
void ForRows(int height, Fn fn) {
    // Passing ranges instead of single rows lets fn allocate its row buffer once per range.
    ParallelRowRanges(0, height, fn, {.grain = 16});
}

bool HasPacking(int type) {
    // Both the writer and the header check rely on this list. A type added here also needs a case
    // in PackCachePixels and UnpackCachePixels, whose switches otherwise do nothing for it.
    return type == BMM_TRUE_32 || type == BMM_TRUE_64 || type == BMM_FLOAT_RGBA_32 ||
           type == BMM_FLOAT_GRAY_32;
}

// One chunk compressed on all cores into one LZ4 block; its size is 0 on failure.
struct Block {
    Lz4Block lz4;
    int32_t size = 0;
};

Block CompressCacheChunk(const uint8_t* data, int32_t rawSize) {
    Block b;
    // Returning the fresh block leaves its size at 0, which WriteFile takes as a failed
    // compression.
    if (Faulted(CacheWriteFault::Compress)) return b;
    try {
        if (b.lz4.Compress(data, static_cast<size_t>(rawSize))) b.size = static_cast<int32_t>(b.lz4.Size());
    } catch (const std::bad_alloc&) {
        // Given a readable message here; WriteCacheFile catches it and logs that text as the
        // reason.
        throw std::runtime_error("Failed to allocate memory for cache compression buffer.");
    }
    return b;
}

// The block's pieces written one after another from `offset`, batches of them
// side by side.
bool WriteBlock(int fd, const Lz4Block& block, uint64_t offset) {
    if (Faulted(CacheWriteFault::Write)) return false;
    struct Batch {
        size_t first, last;
        uint64_t offset;
    };
    const std::vector<Lz4Block::Piece>& pieces = block.Pieces();
    std::vector<Batch> batches;
    // The offsets are added up before any thread starts, so each batch knows its place in the
    // file. A batch takes pieces until it has reached 8 MiB or 256 pieces, and at least one. Three
    // pieces of 5 MiB make a batch of two and a batch of one, the second starting 10 MiB further
    // on.
    for (size_t i = 0; i < pieces.size();) {
        Batch b{i, i, offset};
        uint64_t bytes = 0;
        while (b.last < pieces.size() && (b.last == b.first || bytes < kPieceBytes) && b.last - b.first < 256)
            bytes += pieces[b.last++].size;
        batches.push_back(b);
        offset += bytes;
        i = b.last;
    }
    std::atomic<bool> ok{true};
    ParallelItems(0, batches.size(), [&](size_t k) {
        const Batch& b = batches[k];
        std::vector<iovec> v;
        for (size_t i = b.first; i < b.last; ++i)
            v.push_back({const_cast<uint8_t*>(pieces[i].data), pieces[i].size});
        if (!hostsdk::WriteVectorAt(fd, std::move(v), b.offset)) ok.store(false, std::memory_order_relaxed);
    });
    return ok.load();
}

// Writes the whole file; returns the reason it could not, or null.
const char* WriteFile(ImageRecord& record, const std::string& path) {
    const Bitmap* bm = record.bitmap;
    const BitmapStorage* st = bm ? bm->Storage() : nullptr;
    const int width = st ? st->Width() : 0;
    const int height = st ? st->Height() : 0;
    const int type = record.info.Type();
    if (!HasPacking(type)) return "no packing for the image type";

    CacheHeader h;
    h.version = kCacheVersion;
    h.compression = kCacheChunked;
    h.bufferType = type;
    h.width = width;
    h.height = height;
    h.rawSize = 0;
    // The display gamma in force at the time of writing, or 1.0 with correction off. The pixels
    // are not changed by it; LoadFromCache hands it back as the original gamma.
    h.gamma = gammaMgr.IsEnabled() ? gammaMgr.GetDisplayGamma() : 1.0f;
    h.elementType = record.elementType;
    std::memcpy(h.elementName, record.elementName, sizeof h.elementName - 1);  // stays NUL-ended

    const uint64_t rawSize = CacheRawSize(type, width, height);
    std::vector<CacheChunkEntry> chunks = SplitCacheChunks(rawSize);

    // The whole image is held uncompressed next to the bitmap until its last chunk is written.
    RawBuffer raw = Faulted(CacheWriteFault::Allocate) ? RawBuffer() : Allocate(rawSize);
    if (!raw) return "out of memory for the raw image";
    if (!PackCachePixels(bm, type, raw.get(), width, height)) return "the pixels could not be read";

    // Written beside its path and renamed there once complete.
    if (Faulted(CacheWriteFault::Open)) return "the file could not be created";
    hostsdk::AtomicFile out(path);
    if (!out.IsOpen()) return "the file could not be created";

    // Header, chunk count and a table of zero compressed sizes, patched at the end.
    std::vector<uint8_t> head(kChunkTableOffset + 8 * chunks.size());
    std::memcpy(head.data(), &h, sizeof h);
    Put32(head.data() + sizeof h, static_cast<int32_t>(chunks.size()));
    for (size_t i = 0; i < chunks.size(); ++i) {
        // Entry i starts 8 * i bytes into the table: first the compressed size, then the raw size
        // 4 bytes later. ReadBody relies on this order. A compressed size still at 0 is refused
        // there, so a table that was never patched cannot pass as an image.
        chunks[i].position = kChunkTableOffset + 8 * i;
        Put32(head.data() + chunks[i].position, 0);
        Put32(head.data() + chunks[i].position + 4, chunks[i].rawSize);
    }
    if (!WriteAll(out.Fd(), head.data(), head.size())) return "write failed";
    uint64_t end = head.size();  // blocks are written at their offsets

    // One chunk at a time, each compressed on all cores.
    const char* failure = nullptr;
    uint64_t offset = 0;
    for (CacheChunkEntry& c : chunks) {
        // The offset runs through the raw image and `end` through the file. Blocks follow one
        // another directly, because the reader finds each by adding up the compressed sizes before
        // it.
        Block b = CompressCacheChunk(raw.get() + offset, c.rawSize);
        offset += static_cast<uint64_t>(c.rawSize);
        if (b.size <= 0) {
            failure = "Error compressing cache!";
            break;
        }
        if (!WriteBlock(out.Fd(), b.lz4, end)) {
            failure = "write failed";
            break;
        }
        c.compressedSize = b.size;
        end += static_cast<uint64_t>(b.size);
    }
    if (failure) return failure;
    // The raw image is not needed for the table, so its memory is given back first.
    raw.reset();

    // The sizes are patched in the memory copy of the head, and then the table part alone is
    // written over the zeros. The header and count stay as they were first written.
    for (const CacheChunkEntry& c : chunks) Put32(head.data() + c.position, c.compressedSize);
    if (Faulted(CacheWriteFault::Seek) ||
        ::lseek(out.Fd(), static_cast<off_t>(kChunkTableOffset), SEEK_SET) < 0)
        return "seek failed";
    if (!WriteAll(out.Fd(), head.data() + kChunkTableOffset, head.size() - kChunkTableOffset))
        return "write failed";
    if (::lseek(out.Fd(), static_cast<off_t>(end), SEEK_SET) != static_cast<off_t>(end)) return "seek failed";
    // Closing comes before the rename and can itself report a failed write, in which case the file
    // must not take the place of the one at the path.
    if (!out.Close() || Faulted(CacheWriteFault::Close)) return "close failed";
    if (!out.Commit()) return "the file could not be renamed into place";
    return nullptr;
}

// Opens a cache file and takes its size; false when it cannot be opened.
bool OpenCacheFile(const std::string& path, Fd& fd, uint64_t& fileSize) {
    fd.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.fd < 0) return false;
    struct stat s;
    // Reading at offsets and comparing sizes makes sense for regular files only, so directories
    // and pipes are refused.
    if (::fstat(fd.fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_size < 0) return false;
    fileSize = static_cast<uint64_t>(s.st_size);
    return true;
}

bool ReadHeader(int fd, uint64_t fileSize, CacheHeader& h) {
    // A file shorter than the header is refused without reading, so the subtractions of the
    // header's size later on start from a large enough file.
    if (fileSize < sizeof h) return false;
    return ReadAt(fd, &h, sizeof h, 0);
}

// Decompresses one block; it must fill exactly `rawSize` bytes.
bool Decompress(const uint8_t* src, int32_t compressedSize, uint8_t* dst, int32_t rawSize) {
    // The call never writes more than rawSize bytes and returns a negative number for damaged
    // input. A block that ends early is refused as well, since it would leave part of the image
    // unset.
    int n = LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dst),
                                compressedSize, rawSize);
    return n == rawSize;
}

// The most bytes a block of `compressed` bytes can decompress to (a length byte
// adds at most 255).
uint64_t MaxExpansion(uint64_t compressed) { return compressed * 255 + 255; }

}  // namespace

void FreeDeleter::operator()(void* p) const { std::free(p); }

void SetCacheChunkLimitForTest(uint64_t limit) {
    // 0 puts the normal limit back. Larger values are cut to it too, because the reader refuses
    // chunks above that size.
    g_chunkLimit.store(limit == 0 || limit > kCacheChunkLimit ? kCacheChunkLimit : limit);
}

void SetCacheWriteFaultForTest(CacheWriteFault fault) { g_fault.store(static_cast<int>(fault)); }

uint64_t CacheRawSize(int type, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Multiplied in 64 bits: the largest image the header check accepts, 65535 by 65535, needs
    // over 68 billion bytes at 16 bytes a pixel.
    return static_cast<uint64_t>(BytesPerPixel(type)) * static_cast<uint64_t>(width) *
           static_cast<uint64_t>(height);
}

std::vector<CacheChunkEntry> SplitCacheChunks(uint64_t rawSize) {
    std::vector<CacheChunkEntry> chunks;
    const uint64_t limit = ChunkLimit();
    // Rounded up, so a last partial chunk is counted: 10 bytes with a limit of 4 make chunks of 4,
    // 4 and 2. An empty image gives an empty list.
    chunks.reserve(static_cast<size_t>((rawSize + limit - 1) / limit));
    while (rawSize > 0) {
        uint64_t n = std::min(rawSize, limit);
        CacheChunkEntry c;
        c.rawSize = static_cast<int32_t>(n);
        chunks.push_back(c);
        rawSize -= n;
    }
    return chunks;
}

bool ValidateCacheHeader(const CacheHeader& h) {
    LogFormat(
        L"Validating image header: Version: %i, Element: %i, Buffer type: %i, Width: %i, Height: %i, Gamma: "
        L"%f",
        h.version, h.elementType, h.bufferType, h.width, h.height, static_cast<double>(h.gamma));
    // Runs before any size is worked out from the header. The 65535 bound lets the sides pass
    // through a WORD unchanged. A gamma that is not a number fails the first comparison, and the
    // unsigned cast refuses negative element types together with those above 3.
    const bool ok = h.version == kCacheVersion && HasPacking(h.bufferType) && h.width >= 1 &&
                    h.width <= 65535 && h.height >= 1 && h.height <= 65535 && h.gamma > 0.0f &&
                    h.gamma <= 10.0f && static_cast<uint32_t>(h.elementType) <= 3;
    if (ok) LogMessage(L"Validation successful.");
    return ok;
}

namespace {

// The body's checks, then its reading; `checked` runs once the file's sizes are
// known to be sound and before anything is allocated from them.
RawBuffer ReadBody(int fd, uint64_t fileSize, const CacheHeader& h, const std::function<void()>& checked) {
    // The image size according to the header. Both layouts must produce exactly this many bytes.
    const uint64_t expected = CacheRawSize(h.bufferType, h.width, h.height);
    struct Chunk {
        int32_t compressed, raw;
        // `in` counts from the start of the blocks in the file, `out` from the start of the raw
        // image.
        uint64_t in, out;
    };
    std::vector<Chunk> chunks;
    uint64_t bodyStart = sizeof h;
    if (h.compression == kCacheSingleBlock) {
        // With a file no longer than the header this is 0 or wraps around, but the first test
        // below then throws before the value matters.
        const uint64_t blockSize = fileSize - sizeof h;
        if (fileSize <= sizeof h || h.rawSize <= 0 || static_cast<uint64_t>(h.rawSize) != expected ||
            blockSize > static_cast<uint64_t>(LZ4_compressBound(h.rawSize)) ||
            static_cast<uint64_t>(h.rawSize) > MaxExpansion(blockSize))
            throw CacheError(kUncompressError);
        // The older layout has no table: everything after the header is one block.
        chunks.push_back({static_cast<int32_t>(blockSize), h.rawSize, 0, 0});
    } else if (h.compression == kCacheChunked) {
        // The table: count and sizes must fit the file and add up to the header's image.
        uint8_t countBytes[4];
        if (fileSize < kChunkTableOffset || !ReadAt(fd, countBytes, 4, sizeof h))
            throw CacheError(kDamagedTableError);
        const int32_t count = Get32(countBytes);
        // Compared by division so that a huge count cannot overflow, and before the table is
        // allocated, so its memory is bounded by the file. With 100 bytes after the count, 12
        // entries are the most allowed.
        if (count < 0 || static_cast<uint64_t>(count) > (fileSize - kChunkTableOffset) / 8)
            throw CacheError(kDamagedTableError);
        std::vector<uint8_t> table(8 * static_cast<size_t>(count));
        if (!ReadAt(fd, table.data(), table.size(), kChunkTableOffset)) throw CacheError(kDamagedTableError);
        bodyStart = kChunkTableOffset + table.size();
        chunks.resize(static_cast<size_t>(count));
        uint64_t inTotal = 0, outTotal = 0;
        for (int32_t i = 0; i < count; ++i) {
            Chunk& c = chunks[static_cast<size_t>(i)];
            c.compressed = Get32(&table[8 * static_cast<size_t>(i)]);
            c.raw = Get32(&table[8 * static_cast<size_t>(i) + 4]);
            // A block of 0 bytes is a chunk the writer failed to compress.
            if (c.compressed <= 0 || c.raw <= 0) throw CacheError(kUncompressError);
            // The two sizes must be possible together: the input no larger than LZ4 can make of
            // that output, the output no larger than the input can expand to. A block of 10 bytes
            // can give 2805 at most.
            if (static_cast<uint64_t>(c.raw) > kCacheChunkLimit ||
                static_cast<uint64_t>(c.compressed) > static_cast<uint64_t>(LZ4_compressBound(c.raw)) ||
                static_cast<uint64_t>(c.raw) > MaxExpansion(static_cast<uint64_t>(c.compressed)))
                throw CacheError(kDamagedTableError);
            // A chunk's two positions are the sums of the sizes before it, so chunks neither
            // overlap nor leave holes.
            c.in = inTotal;
            c.out = outTotal;
            inTotal += static_cast<uint64_t>(c.compressed);
            outTotal += static_cast<uint64_t>(c.raw);
            // Tested in every round, which keeps both sums in bounds and stops a bad table early.
            // Bytes left over after the last block are allowed; a raw total short of the image is
            // not, as the next check shows.
            if (inTotal > fileSize - bodyStart || outTotal > expected) throw CacheError(kDamagedTableError);
        }
        if (outTotal != expected) throw CacheError(kDamagedTableError);
    } else {
        throw CacheError("Invalid header compression type.");
    }
    // Lets the caller start making its bitmap while the reading below goes on.
    if (checked) checked();

    RawBuffer out = Allocate(expected);
    if (!out) throw CacheError("Not enough memory to read the cache file.");
    // Groups of chunks are read together and decompressed in parallel.
    auto bytesOf = [&](size_t i) { return static_cast<uint64_t>(chunks[i].compressed); };
    ForChunkGroups(chunks.size(), bytesOf, [&](size_t first, size_t last) {
        const uint64_t from = chunks[first].in;
        // The blocks of a group lie next to each other, so one read from the first block's start
        // to the last block's end gets them all.
        const uint64_t length =
            chunks[last - 1].in + static_cast<uint64_t>(chunks[last - 1].compressed) - from;
        RawBuffer in = Allocate(length);
        if (!in) throw CacheError("Not enough memory to read the cache file.");
        if (!ReadAtParallel(fd, in.get(), length, bodyStart + from))
            throw CacheError("Failed to read the cache file.");
        std::atomic<bool> ok{true};
        ParallelItems(first, last, [&](size_t i) {
            const Chunk& c = chunks[i];
            // `in` holds only this group, so the file position is made relative to the group's
            // start. Each chunk writes its own part of the output, which is why no lock is needed.
            if (!Decompress(in.get() + (c.in - from), c.compressed, out.get() + c.out, c.raw))
                ok.store(false, std::memory_order_relaxed);
        });
        if (!ok.load()) throw CacheError(kUncompressError);
    });
    return out;
}

// The host's bitmap for a file being read, made on another thread meanwhile: a
// new bitmap's storage costs about as much as the decompression. Freed unless taken.
class PendingBitmap {
public:
    // Small images are made at once: a thread would cost more than it saves.
    void Start(const BitmapInfo* info) {
        // Only the pointer is captured, so the description must outlive this object and stay
        // unchanged until the bitmap is made.
        auto create = [info] { return TheManager->Create(const_cast<BitmapInfo*>(info)); };
        const uint64_t bytes = CacheRawSize(info->Type(), info->Width(), info->Height());
        // A deferred creation runs inside Take, on the thread that calls it. The other kind starts
        // at once.
        future_ = std::async(bytes < kPieceBytes ? std::launch::deferred : std::launch::async, create);
    }
    Bitmap* Take() {
        // Waits for the creation if it is still running and rethrows what it threw. The future is
        // empty afterwards, so the destructor leaves the bitmap to the caller.
        Bitmap* bm = future_.valid() ? future_.get() : nullptr;
        if (!bm) throw CacheError("Failed to create the bitmap of a cached image.");
        return bm;
    }
    ~PendingBitmap() {
        // A deferred creation that was never asked for makes nothing.
        if (!future_.valid() || future_.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
            return;
        // Reached when reading failed after the creation had started. It waits for the bitmap and
        // frees it, and lets no exception out, since the destructor may already run because of
        // one.
        try {
            if (Bitmap* bm = future_.get()) bm->DeleteThis();
        } catch (...) {}
    }

private:
    std::future<Bitmap*> future_;
};

}  // namespace

RawBuffer ReadCacheData(int fd, uint64_t fileSize, const CacheHeader& h, uint64_t* size) {
    // Runs the same checks as a reload, with no bitmap started alongside.
    RawBuffer out = ReadBody(fd, fileSize, h, {});
    *size = CacheRawSize(h.bufferType, h.width, h.height);
    return out;
}

bool PackCachePixels(const Bitmap* bm, int type, uint8_t* buffer, int width, int height) {
    if (width <= 0 || height <= 0) return true;
    // A larger bitmap is accepted, and its top left part is packed.
    if (!bm || bm->Width() < width || bm->Height() < height) return false;
    // The stored values, not the display's: the reload puts them back as they are.
    const BOOL gammaWas = gammaMgr.IsEnabled();
    gammaMgr.Enable(FALSE);
    std::atomic<bool> ok{true};
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(type));
    ForRows(height, [&](int y0, int y1) {
        // Only the two types that need converting use a row buffer. The others are read straight
        // into their place in the output.
        std::vector<BMM_Color_fl> row;
        if (type == BMM_TRUE_32 || type == BMM_FLOAT_GRAY_32) row.resize(static_cast<size_t>(width));
        for (int y = y0; y < y1; ++y) {
            uint8_t* dst = buffer + rowBytes * static_cast<size_t>(y);
            int got = 0;
            switch (type) {
                case BMM_TRUE_32:
                    got = bm->GetLinearPixels(0, y, width, row.data());
                    for (int x = 0; x < width; ++x) {
                        const float* c = &row[static_cast<size_t>(x)].r;
                        for (int k = 0; k < 4; ++k) {
                            // Truncated toward zero, low 8 bits kept.
                            double v = static_cast<double>(c[k]) * 255.0;
                            // The range test keeps the conversion defined; not a number and huge
                            // values give 0. Values above 1 wrap instead of being held: 1.2 gives
                            // 306 and is stored as 50, while 0.5 gives 127.
                            int64_t i = (v > -9.2e18 && v < 9.2e18) ? static_cast<int64_t>(v) : 0;
                            dst[4 * x + k] = static_cast<uint8_t>(i & 0xFF);
                        }
                    }
                    break;
                case BMM_TRUE_64:
                    got = bm->GetPixels(0, y, width, reinterpret_cast<BMM_Color_64*>(dst));
                    break;
                case BMM_FLOAT_RGBA_32:
                    got = bm->GetLinearPixels(0, y, width, reinterpret_cast<BMM_Color_fl*>(dst));
                    break;
                case BMM_FLOAT_GRAY_32:
                    got = bm->GetLinearPixels(0, y, width, row.data());
                    for (int x = 0; x < width; ++x)
                        std::memcpy(dst + 4 * x, &row[static_cast<size_t>(x)].r, 4);
                    break;
                default: break;
            }
            // A row that could not be read fails the whole packing, but the other rows still run.
            if (!got) ok.store(false, std::memory_order_relaxed);
        }
    });
    // Put back only after all rows are done, because the switch applies to every thread that reads
    // the bitmap.
    gammaMgr.Enable(gammaWas);
    return ok.load();
}

void UnpackCachePixels(Bitmap* bm, int type, const uint8_t* buffer, int width, int height) {
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(BytesPerPixel(type));
    float k;
    const uint32_t kBits = 0x3B808080;  // 1/255 as the reader has always scaled bytes
    std::memcpy(&k, &kBits, 4);
    ForRows(height, [&](int y0, int y1) {
        std::vector<BMM_Color_fl> row;
        if (type == BMM_TRUE_32 || type == BMM_FLOAT_GRAY_32) row.resize(static_cast<size_t>(width));
        for (int y = y0; y < y1; ++y) {
            const uint8_t* src = buffer + rowBytes * static_cast<size_t>(y);
            switch (type) {
                case BMM_TRUE_32:
                    for (int x = 0; x < width; ++x) {
                        const uint8_t* p = src + 4 * x;
                        row[static_cast<size_t>(x)] = BMM_Color_fl(p[0] * k, p[1] * k, p[2] * k, p[3] * k);
                    }
                    bm->PutPixels(0, y, width, row.data());
                    break;
                case BMM_TRUE_64:
                    bm->PutPixels(0, y, width, reinterpret_cast<const BMM_Color_64*>(src));
                    break;
                case BMM_FLOAT_RGBA_32:
                    bm->PutPixels(0, y, width, reinterpret_cast<const BMM_Color_fl*>(src));
                    break;
                case BMM_FLOAT_GRAY_32:
                    for (int x = 0; x < width; ++x) {
                        float v;
                        std::memcpy(&v, src + 4 * x, 4);
                        // The single stored value fills all three colours, and alpha becomes 1.
                        row[static_cast<size_t>(x)] = BMM_Color_fl(v, v, v, 1.0f);
                    }
                    bm->PutPixels(0, y, width, row.data());
                    break;
                default: break;
            }
        }
    });
}

bool WriteCacheFile(ImageRecord* record) {
    if (!record) return false;
    if (record->fromCache) return true;  // its file exists already
    // An unloaded image exists only in its file, so there is nothing to write and the answer is
    // whether that file is good.
    if (!record->loaded) return record->cacheValid != 0;
    const std::string path = PathOf(*record);
    // Cleared before the attempt, so a failure at any point leaves the record marked as having no
    // file.
    record->cacheValid = 0;
    const char* failure = nullptr;
    std::string reason;
    try {
        failure = path.empty() ? "no cache file path" : WriteFile(*record, path);
    } catch (const std::exception& e) {
        // The text belongs to the exception and is gone after this block, so it is copied into a
        // string that lasts until the log call.
        reason = e.what();
        failure = reason.c_str();
    }
    if (failure) {
        // An older file at the path would come back as this record's image at
        // the next start-up or reload.
        if (!path.empty()) ::unlink(path.c_str());
        // Kept in memory: without a complete file the record is never unloaded.
        if (std::strcmp(failure, "Error compressing cache!") == 0) LogMessage(L"Error compressing cache!");
        LogFormat(L"Cache file not written (%ls), image %i stays in memory: %ls",
                  WideFromUtf8(failure).c_str(), record->id, record->info.Name());
        return false;
    }
    // Set only after the finished file has been renamed into place.
    record->cacheValid = 1;
    return true;
}

void ReloadFromCache(ImageRecord* record) {
    if (!record || record->loaded) return;
    LogMessage(L"Loading image...");
    Fd fd(-1);
    uint64_t fileSize = 0;
    if (!OpenCacheFile(PathOf(*record), fd, fileSize)) throw CacheError("Failed to load file");
    CacheHeader h;
    // Short-circuit order matters: the header is checked only after it has been read in full.
    if (!ReadHeader(fd.fd, fileSize, h) || !ValidateCacheHeader(h)) throw CacheError("Invalid header");
    // Unpacking goes by the record's own description; a file of another image
    // must not be read into it.
    if (h.bufferType != record->info.Type() || h.width != record->info.Width() ||
        h.height != record->info.Height())
        throw CacheError("The cache file does not match its image.");
    PendingBitmap pending;
    // The bitmap is started once the file's sizes have passed. If the reading throws later,
    // `pending` waits for the bitmap and frees it.
    RawBuffer raw = ReadBody(fd.fd, fileSize, h, [&] { pending.Start(&record->info); });
    ::close(fd.Release());
    Bitmap* bm = pending.Take();
    UnpackCachePixels(bm, h.bufferType, raw.get(), h.width, h.height);
    // The record gets the bitmap only when its pixels are in. Any error before this leaves the
    // record unloaded, so a later call can try again.
    record->bitmap = bm;
    record->loaded = 1;
}

void EnsureLoaded(ImageRecord* record) {
    // Does nothing for a null or loaded record. Otherwise the reload's CacheError reaches the
    // caller.
    if (record && !record->loaded) ReloadFromCache(record);
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int LoadFromCache(int id, const char* filename, int& width, int& height, int& depth,
                             float& originalGamma, int& elementType, char* elementName) {
    // Declared outside the try block so that the handlers can free it. It is not null only while
    // this function still owns a bitmap.
    Bitmap* bm = nullptr;
    try {
        if (!filename) return 0;
        Fd fd(-1);
        uint64_t fileSize = 0;
        if (!OpenCacheFile(filename, fd, fileSize)) return 0;
        CacheHeader h;
        if (!ReadHeader(fd.fd, fileSize, h) || !ValidateCacheHeader(h)) return 0;
        // Set as soon as the header has passed, so these outputs may have changed even when the
        // call returns 0.
        width = h.width;
        height = h.height;
        originalGamma = h.gamma;

        const std::wstring name = WideFromUtf8(filename);
        // Declared before `pending`, and so destroyed after it, because the bitmap's creation
        // keeps a pointer to this description.
        BitmapInfo bi(name);
        bi.SetType(h.bufferType);
        bi.SetWidth(static_cast<WORD>(h.width));
        bi.SetHeight(static_cast<WORD>(h.height));
        PendingBitmap pending;
        RawBuffer raw = ReadBody(fd.fd, fileSize, h, [&] { pending.Start(&bi); });
        ::close(fd.Release());
        bm = pending.Take();
        UnpackCachePixels(bm, h.bufferType, raw.get(), h.width, h.height);
        raw.reset();

        auto record = std::make_unique<ImageRecord>();
        record->id = id;
        record->bitmap = bm;
        record->info.CopyImageInfo(&bm->Info());
        // The name has to be the cache file's path, since PathOf looks there for a later reload.
        record->info.SetName(name.c_str());
        record->info.SetDevice(L"");
        record->loaded = 1;
        // Tells WriteCacheFile that the file is already there, so it returns at once instead of
        // writing it again.
        record->fromCache = 1;
        record->live = 0;
        record->cacheValid = 1;
        record->elementType = h.elementType;
        char headerName[32];
        // The 31 bytes plus an ending zero give a proper string even when the file's name field
        // has no zero in it.
        std::memcpy(headerName, h.elementName, 31);
        headerName[31] = 0;
        record->SetElementName(headerName);

        elementType = h.elementType;
        if (elementName) {
            // All 32 bytes are copied whatever the name's length, so the caller's buffer must be
            // that large.
            std::memcpy(elementName, headerName, 32);
        } else {
            LogFormat(L"Error reading element name: %i", EINVAL);
        }
        bm = nullptr;  // the record owns it now
        ImageRecord* r = record.release();
        RegisterRecord(r);
        depth = BitsPerChannel(r->info.Type());
        return 1;
    } catch (const std::exception& e) {
        // Frees a bitmap that no record has taken over yet. After the hand-over above, the pointer
        // is null and this does nothing.
        if (bm) bm->DeleteThis();
        LogFormat(L"%ls", WideFromUtf8(e.what()).c_str());
        return 0;
    } catch (...) {
        if (bm) bm->DeleteThis();
        return 0;
    }
}
