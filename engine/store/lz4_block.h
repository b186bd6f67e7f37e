// One LZ4 block compressed on all cores. The input is cut into segments, each
// compressed on a worker of its own with the previous 64 KiB of input as its
// dictionary (so its matches may reach back into the segment before), and the
// segments' outputs are joined into one block of the plain LZ4 block format:
// each segment ends in a run of literals only, which is moved to the front of
// the next segment's first sequence. Any LZ4 decoder reads the result as one
// block; its size stays within LZ4_compressBound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Keldra2 {

// Input bytes per segment: enough for LZ4 to find its matches, few enough to
// keep every core busy on one 4K image.
constexpr size_t kLz4SegmentBytes = size_t{1} << 20;

class Lz4Block {
public:
    // A run of the block's bytes: pieces in order make the whole block.
    struct Piece {
        const uint8_t* data;
        size_t size;
    };

    // Compresses input[0, size) (at most LZ4_MAX_INPUT_SIZE bytes) in segments
    // of kLz4SegmentBytes. False when LZ4 fails; std::bad_alloc when the
    // compression buffer cannot be had.
    bool Compress(const uint8_t* input, size_t size);
    // The same, cut at the given offsets (ascending, at most `size`; equal
    // offsets make empty segments).
    bool Compress(const uint8_t* input, size_t size, const std::vector<size_t>& cuts);

    size_t Size() const { return size_; }
    // The pieces point into the input and into this object: both must outlive them.
    const std::vector<Piece>& Pieces() const { return pieces_; }
    // The block in one buffer of Size() bytes.
    void CopyTo(uint8_t* out) const;

private:
    struct Segment;
    bool Join(const uint8_t* input, size_t size, const std::vector<Segment>& segments);

    struct FreeBuffer {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], FreeBuffer> buffer_;  // the segments' outputs
    std::vector<std::vector<uint8_t>> headers_;      // re-encoded sequence starts
    std::vector<Piece> pieces_;
    size_t size_ = 0;
};

// A buffer about to be filled whole, front to back: large ones are advised for
// huge pages, so that filling them costs one page fault per 2 MiB instead of
// per 4 KiB, and no page is touched before it is written. Free with std::free.
uint8_t* AllocateFillBuffer(size_t bytes);

}  // namespace Keldra2
