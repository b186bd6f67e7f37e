#include "engine/store/lz4_block.h"

#include <lz4.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/common/parallel.h"

namespace Keldra2 {

// One segment: its input range, its output in the block's buffer, and where
// its first and last sequences are.
struct Lz4Block::Segment {
    size_t begin = 0, end = 0;
    size_t out = 0, size = 0;
    uint8_t firstToken = 0;
    size_t firstHeader = 0;  // the first sequence's token and literal-length bytes
    size_t firstLiterals = 0;
    size_t lastStart = 0;  // the last sequence, literals only
    size_t lastLiterals = 0;
};

namespace {

constexpr size_t kDictionaryBytes = 64 * 1024;  // as far back as an LZ4 match reaches

size_t Bound(size_t n) { return n ? static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))) : 0; }

// Walks the sequences of one LZ4 block and notes its first and last ones;
// false when the bytes are not a complete block.
bool FindEnds(const uint8_t* p, size_t n, size_t& firstHeader, size_t& firstLiterals, uint8_t& firstToken,
              size_t& lastStart, size_t& lastLiterals) {
    size_t i = 0;
    bool first = true;
    while (i < n) {
        const size_t start = i;
        const uint8_t token = p[i++];
        size_t literals = token >> 4;
        if (literals == 15) {
            uint8_t b;
            do {
                if (i >= n) return false;
                b = p[i++];
                literals += b;
            } while (b == 255);
        }
        if (first) {
            firstToken = token;
            firstHeader = i;
            firstLiterals = literals;
            first = false;
        }
        if (literals > n - i) return false;
        i += literals;
        if (i == n) {  // the last sequence has no match
            lastStart = start;
            lastLiterals = literals;
            return (token & 15) == 0;
        }
        if (n - i < 2) return false;
        i += 2;
        if ((token & 15) == 15) {
            uint8_t b;
            do {
                if (i >= n) return false;
                b = p[i++];
            } while (b == 255);
        }
    }
    return false;
}

// A sequence's token and literal-length bytes for `literals` literals.
std::vector<uint8_t> SequenceStart(uint8_t matchNibble, size_t literals) {
    std::vector<uint8_t> h;
    if (literals < 15) {
        h.push_back(static_cast<uint8_t>((literals << 4) | matchNibble));
        return h;
    }
    const size_t rest = literals - 15;
    h.assign(2 + rest / 255, 255);
    h[0] = static_cast<uint8_t>(0xF0 | matchNibble);
    h.back() = static_cast<uint8_t>(rest % 255);
    return h;
}

}  // namespace

void Lz4Block::FreeBuffer::operator()(uint8_t* p) const { std::free(p); }

bool Lz4Block::Compress(const uint8_t* input, size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = kLz4SegmentBytes; at < size; at += kLz4SegmentBytes) cuts.push_back(at);
    return Compress(input, size, cuts);
}

bool Lz4Block::Compress(const uint8_t* input, size_t size, const std::vector<size_t>& cuts) {
    buffer_.reset();
    headers_.clear();
    pieces_.clear();
    size_ = 0;
    if (size > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return false;

    std::vector<Segment> segments(cuts.size() + 1);
    size_t at = 0, total = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : size;
        if (end < at || end > size) return false;
        segments[i].begin = at;
        segments[i].end = end;
        segments[i].out = total;
        total += Bound(end - at);
        at = end;
    }
    buffer_.reset(AllocateFillBuffer(total));
    if (!buffer_) throw std::bad_alloc();

    std::atomic<bool> ok{true};
    ParallelItems(0, segments.size(), [&](size_t i) {
        Segment& s = segments[i];
        const size_t n = s.end - s.begin;
        if (n == 0) return;
        LZ4_stream_t stream;
        LZ4_initStream(&stream, sizeof stream);
        // The input just before the segment, contiguous with it: LZ4 takes it
        // as the prefix its matches may reach into.
        const size_t dict = std::min(kDictionaryBytes, s.begin);
        if (dict)
            LZ4_loadDict(&stream, reinterpret_cast<const char*>(input + s.begin - dict),
                         static_cast<int>(dict));
        uint8_t* out = buffer_.get() + s.out;
        const int c = LZ4_compress_fast_continue(&stream, reinterpret_cast<const char*>(input + s.begin),
                                                 reinterpret_cast<char*>(out), static_cast<int>(n),
                                                 static_cast<int>(Bound(n)), 1);
        s.size = c > 0 ? static_cast<size_t>(c) : 0;
        if (!s.size ||
            !FindEnds(out, s.size, s.firstHeader, s.firstLiterals, s.firstToken, s.lastStart, s.lastLiterals))
            ok.store(false, std::memory_order_relaxed);
    });
    return ok.load() && Join(input, size, segments);
}

bool Lz4Block::Join(const uint8_t* input, size_t size, const std::vector<Segment>& segments) {
    headers_.reserve(segments.size() + 1);  // pieces point into them: no reallocation
    size_t pending = 0;                     // literals not yet written start here in the input
    for (const Segment& s : segments) {
        // A segment of literals only (or none) adds them to the pending run.
        if (s.begin == s.end || s.lastStart == 0) continue;
        const size_t literals = s.begin - pending + s.firstLiterals;
        headers_.push_back(SequenceStart(s.firstToken & 15, literals));
        pieces_.push_back({headers_.back().data(), headers_.back().size()});
        if (literals) pieces_.push_back({input + pending, literals});
        const size_t from = s.firstHeader + s.firstLiterals;
        pieces_.push_back({buffer_.get() + s.out + from, s.lastStart - from});
        pending = s.end - s.lastLiterals;
    }
    headers_.push_back(SequenceStart(0, size - pending));
    pieces_.push_back({headers_.back().data(), headers_.back().size()});
    if (size > pending) pieces_.push_back({input + pending, size - pending});
    for (const Piece& p : pieces_) size_ += p.size;
    // A joined block is never larger than the bound: each sequence with a match
    // saves at least as much as its literal-length bytes cost.
    return size_ <= std::max<size_t>(Bound(size), 1);
}

void Lz4Block::CopyTo(uint8_t* out) const {
    for (const Piece& p : pieces_) {
        std::memcpy(out, p.data, p.size);
        out += p.size;
    }
}

uint8_t* AllocateFillBuffer(size_t bytes) {
    auto* p = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    constexpr size_t kHuge = size_t{2} << 20;
    if (p && bytes >= 2 * kHuge) {
        static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
        const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
        // Only advice: without huge pages the buffer fills as before.
        if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
    }
    return p;
}

}  // namespace Keldra2
