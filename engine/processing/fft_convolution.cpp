/*
 * Convolves images by multiplying their spectra. A source is placed in a PaddedComplexImage, Fft2D
 * takes it forward, MultiplySpectra combines two such spectra, Fft2D goes back and ExtractReal
 * reads the source region. Each cell carries four independent complex numbers, one a colour
 * channel, so one FourLaneFft does four transforms at once. The forward result stays transposed
 * until the inverse turns it back, so the two calls belong together. The convolution is circular,
 * so the padding has to absorb what wraps round.
 */
#include "engine/processing/fft_convolution.h"

#include <kiss_fft.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/processing/complex_cell_vec.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

inline CVec MulTw(CVec a, float tr, float ti) {
    const Vec4 r(tr), i(ti);
    return {a.re * r - a.im * i, a.re * i + a.im * r};
}

int64_t CellCount(int32_t w, int32_t h) {
    if (w < 0 || h < 0) throw std::bad_alloc();
    return static_cast<int64_t>(w) * static_cast<int64_t>(h);
}

// Every bit zero (a -0.0 counts as not zero).
bool IsZeroRow(const ComplexCell* row, int n) {
    // Stops at the first set bit, so rows with data cost little and zero padding skips a whole
    // transform.
    for (int x = 0; x < n; ++x) {
        const __m128i bits = _mm_castps_si128(_mm_or_ps(Vec4::Load(row[x].re), Vec4::Load(row[x].im)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) != 0xFFFF) return false;
    }
    return true;
}

// Scratch rows of one pass, one a worker thread.
using ScratchRow = std::vector<ComplexCell>;

// Every row of `b` through one transform of its width; the inverse also
// divides by the length.
// Rows [0, rows) of `b`.
void RowPass(ComplexImageBuffer& b, bool inverse, int rows) {
    const int n = b.width;
    if (n <= 0 || rows <= 0) return;
    // All threads share the plan, which Transform only reads; each has its own scratch row because
    // the transform cannot work in place.
    const FourLaneFft plan(n, inverse);
    // Each inverse pass divides by its own length, so the two passes over a W x H image divide by
    // W * H in total and undo the unscaled forward transform.
    const Vec4 scale(inverse ? static_cast<float>(1.0 / n) : 1.0f);
    tbb::enumerable_thread_specific<ScratchRow> scratch;
    ParallelRows(0, rows, [&](int y) {
        ScratchRow& s = scratch.local();
        if (s.size() != static_cast<size_t>(n)) s.resize(n);
        ComplexCell* row = b.Row(y);
        if (IsZeroRow(row, n)) return;  // transforms to zero in either direction
        plan.Transform(row, s.data());
        if (inverse) {
            for (int x = 0; x < n; ++x) {
                const CVec v = Load(s[x]);
                Store(row[x], {v.re * scale, v.im * scale});
            }
        } else {
            std::memcpy(static_cast<void*>(row), s.data(), static_cast<size_t>(n) * sizeof(ComplexCell));
        }
    });
}

// The rows of a real signal two at a time, one through the real lanes and
// one through the imaginary lanes of one transform. Forward: rows of real
// cells become their spectra, parted again by their symmetry. Inverse: the
// spectra of real rows become those rows (imaginary parts 0).
void RealRowPairPass(ComplexImageBuffer& b, bool inverse) {
    const int n = b.width;
    if (n <= 0 || b.height <= 0) return;
    const FourLaneFft plan(n, inverse);
    const Vec4 scale(inverse ? static_cast<float>(1.0 / n) : 1.0f);
    struct Scratch {
        ScratchRow in, out;
    };
    tbb::enumerable_thread_specific<Scratch> scratch;
    // The pair count is rounded up: height 5 gives 3 pairs, and row 4 goes with zeros as its
    // partner.
    ParallelRows(0, (b.height + 1) / 2, [&](int j) {
        Scratch& s = scratch.local();
        if (s.in.size() != static_cast<size_t>(n)) s.in.resize(n), s.out.resize(n);
        ComplexCell* ra = b.Row(2 * j);
        ComplexCell* rb = 2 * j + 1 < b.height ? b.Row(2 * j + 1) : nullptr;
        if (IsZeroRow(ra, n) && (!rb || IsZeroRow(rb, n))) return;
        ComplexCell* in = s.in.data();
        ComplexCell* out = s.out.data();
        if (!inverse) {
            for (int x = 0; x < n; ++x) {
                Vec4::Load(ra[x].re).Store(in[x].re);
                (rb ? Vec4::Load(rb[x].re) : Vec4::Zero()).Store(in[x].im);
            }
            plan.Transform(in, out);
            for (int k = 0; k < n; ++k) {
                // With z = a + ib and both rows real, a's spectrum is (Z(k) + conj Z(n - k)) / 2
                // and b's is (Z(k) - conj Z(n - k)) / 2i. Index 0 is its own partner, as n would
                // be past the end.
                const RealPair p = SplitRealPair(Load(out[k]), Load(out[k == 0 ? 0 : n - k]));
                Store(ra[k], p.a);
                if (rb) Store(rb[k], p.b);
            }
        } else {
            for (int k = 0; k < n; ++k) {
                const CVec c = rb ? Load(rb[k]) : CVec{Vec4::Zero(), Vec4::Zero()};
                Store(in[k], JoinRealPair(Load(ra[k]), c));
            }
            // The transform is linear, so spectra joined as A + iB come back as a + ib, which can
            // be parted only because both rows are real.
            plan.Transform(in, out);
            for (int x = 0; x < n; ++x) {
                const CVec v = Load(out[x]);
                Store(ra[x], {v.re * scale, Vec4::Zero()});
                if (rb) Store(rb[x], {v.im * scale, Vec4::Zero()});
            }
        }
    });
}

}  // namespace

// Gives the smallest size from n up with no prime factor above 5, such as 100 for 97. Such lengths
// avoid the generic butterfly, whose work grows with the square of its radix.
int NextFastSize(int n) { return kiss_fft_next_fast_size(n); }

// ---- one-dimensional transform ----

FourLaneFft::FourLaneFft(int n, bool inverse) : n_(n), inverse_(inverse) {
    if (n < 1) throw std::invalid_argument("FFT length must be at least 1");
    twiddles_.resize(n);
    // Each angle is computed in double from its own index, so rounding does not build up along the
    // table. This sign alone sets the direction for every butterfly except radix 4.
    const double sign = inverse ? 1.0 : -1.0;
    for (int i = 0; i < n; ++i) {
        const double phase = sign * 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        twiddles_[i] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
    }
    // Radix 4 first, then 2, then odd radices; a remaining prime above the
    // square root is one generic stage.
    int rest = n, p = 4;
    // factors_ holds pairs of a radix p and the length m left after it: 60 gives 4, 15, 3, 5, 5,
    // 1. Once p passes the root, what is left is prime: 14 gives 2, 7, 7, 1.
    const int root = static_cast<int>(std::floor(std::sqrt(static_cast<double>(n))));
    while (rest > 1) {
        while (rest % p) {
            p = p == 4 ? 2 : p == 2 ? 3 : p + 2;
            if (p > root) p = rest;
        }
        rest /= p;
        factors_.push_back(p);
        factors_.push_back(rest);
    }
    if (factors_.empty()) {  // n = 1
        factors_.push_back(1);
        factors_.push_back(1);
    }
}

// `in` and `out` must not overlap: the input is read with strides while the output is filled from
// the front.
void FourLaneFft::Transform(const ComplexCell* in, ComplexCell* out) const {
    if (n_ == 1) {
        out[0] = in[0];
        return;
    }
    Work(out, in, 1, 0);
}

// Decimation in time: the p interleaved sub-sequences are transformed into
// consecutive blocks of m cells, then combined by one radix-p butterfly.
void FourLaneFft::Work(ComplexCell* out, const ComplexCell* in, int64_t fstride, int factorIndex) const {
    // At every level fstride * p * m equals n, so fstride is both the gap between this
    // sub-sequence's inputs and the step through the twiddle table. For 60 it runs 1, 4, 12.
    const int p = factors_[2 * factorIndex];
    const int m = factors_[2 * factorIndex + 1];
    if (m == 1) {
        for (int q = 0; q < p; ++q) out[q] = in[q * fstride];
    } else {
        for (int q = 0; q < p; ++q)
            Work(out + static_cast<int64_t>(q) * m, in + q * fstride, fstride * p, factorIndex + 1);
    }
    switch (p) {
        case 2: Butterfly2(out, fstride, m); break;
        case 3: Butterfly3(out, fstride, m); break;
        case 4: Butterfly4(out, fstride, m); break;
        case 5: Butterfly5(out, fstride, m); break;
        default: ButterflyGeneric(out, fstride, m, p); break;
    }
}

void FourLaneFft::Butterfly2(ComplexCell* f, int64_t fstride, int m) const {
    for (int u = 0; u < m; ++u) {
        const Twiddle& w = twiddles_[u * fstride];
        const CVec t = MulTw(Load(f[u + m]), w.re, w.im);
        const CVec a = Load(f[u]);
        Store(f[u + m], a - t);
        Store(f[u], a + t);
    }
}

void FourLaneFft::Butterfly3(ComplexCell* f, int64_t fstride, int m) const {
    // Index fstride * m is n / 3, a third of a turn, so this is the sine, about -0.866 forward and
    // +0.866 inverse; the cosine is -0.5 both ways, hence `half`. Bins u + m and u + 2m are `mid`
    // plus and minus i * s0.
    const Vec4 epi3(twiddles_[fstride * m].im);
    const Vec4 half(0.5f);
    for (int u = 0; u < m; ++u) {
        const Twiddle& w1 = twiddles_[u * fstride];
        const Twiddle& w2 = twiddles_[2 * u * fstride];
        const CVec s1 = MulTw(Load(f[u + m]), w1.re, w1.im);
        const CVec s2 = MulTw(Load(f[u + 2 * m]), w2.re, w2.im);
        const CVec s3 = s1 + s2;
        const CVec s0 = {(s1.re - s2.re) * epi3, (s1.im - s2.im) * epi3};
        const CVec a = Load(f[u]);
        const CVec mid = {a.re - s3.re * half, a.im - s3.im * half};
        Store(f[u], a + s3);
        Store(f[u + 2 * m], {mid.re + s0.im, mid.im - s0.re});
        Store(f[u + m], {mid.re - s0.im, mid.im + s0.re});
    }
}

void FourLaneFft::Butterfly4(ComplexCell* f, int64_t fstride, int m) const {
    for (int u = 0; u < m; ++u) {
        const Twiddle& w1 = twiddles_[u * fstride];
        const Twiddle& w2 = twiddles_[2 * u * fstride];
        const Twiddle& w3 = twiddles_[3 * u * fstride];
        const CVec s0 = MulTw(Load(f[u + m]), w1.re, w1.im);
        const CVec s1 = MulTw(Load(f[u + 2 * m]), w2.re, w2.im);
        const CVec s2 = MulTw(Load(f[u + 3 * m]), w3.re, w3.im);
        const CVec a = Load(f[u]);
        const CVec s5 = a - s1;
        const CVec a1 = a + s1;
        const CVec s3 = s0 + s2;
        const CVec s4 = s0 - s2;
        Store(f[u + 2 * m], a1 - s3);
        Store(f[u], a1 + s3);
        // A quarter turn only swaps real and imaginary parts and flips one sign, so no table entry
        // carries the direction: bin u + m is s5 - i * s4 forward and s5 + i * s4 inverse.
        if (inverse_) {
            Store(f[u + m], {s5.re - s4.im, s5.im + s4.re});
            Store(f[u + 3 * m], {s5.re + s4.im, s5.im - s4.re});
        } else {
            Store(f[u + m], {s5.re + s4.im, s5.im - s4.re});
            Store(f[u + 3 * m], {s5.re - s4.im, s5.im + s4.re});
        }
    }
}

void FourLaneFft::Butterfly5(ComplexCell* f, int64_t fstride, int m) const {
    // These are the factors for one and two fifths of a turn; the other two are their conjugates.
    // Inputs 1 and 4, and 2 and 3, are therefore folded into sums and differences, and each pair
    // of mirrored bins shares its terms and differs in one sign.
    const Twiddle ya = twiddles_[fstride * m];
    const Twiddle yb = twiddles_[fstride * 2 * m];
    const Vec4 yar(ya.re), yai(ya.im), ybr(yb.re), ybi(yb.im);
    for (int u = 0; u < m; ++u) {
        const Twiddle& w1 = twiddles_[u * fstride];
        const Twiddle& w2 = twiddles_[2 * u * fstride];
        const Twiddle& w3 = twiddles_[3 * u * fstride];
        const Twiddle& w4 = twiddles_[4 * u * fstride];
        const CVec s0 = Load(f[u]);
        const CVec s1 = MulTw(Load(f[u + m]), w1.re, w1.im);
        const CVec s2 = MulTw(Load(f[u + 2 * m]), w2.re, w2.im);
        const CVec s3 = MulTw(Load(f[u + 3 * m]), w3.re, w3.im);
        const CVec s4 = MulTw(Load(f[u + 4 * m]), w4.re, w4.im);
        const CVec s7 = s1 + s4, s10 = s1 - s4, s8 = s2 + s3, s9 = s2 - s3;
        Store(f[u], {s0.re + (s7.re + s8.re), s0.im + (s7.im + s8.im)});
        const CVec s5 = {s0.re + s7.re * yar + s8.re * ybr, s0.im + s7.im * yar + s8.im * ybr};
        const CVec s6 = {s10.im * yai + s9.im * ybi, Vec4::Zero() - s10.re * yai - s9.re * ybi};
        Store(f[u + m], s5 - s6);
        Store(f[u + 4 * m], s5 + s6);
        const CVec s11 = {s0.re + s7.re * ybr + s8.re * yar, s0.im + s7.im * ybr + s8.im * yar};
        const CVec s12 = {Vec4::Zero() - s10.im * ybi + s9.im * yai, s10.re * ybi - s9.re * yai};
        Store(f[u + 2 * m], s11 + s12);
        Store(f[u + 3 * m], s11 - s12);
    }
}

void FourLaneFft::ButterflyGeneric(ComplexCell* f, int64_t fstride, int m, int p) const {
    std::vector<ComplexCell> scratch(p);
    for (int u = 0; u < m; ++u) {
        // The outputs overwrite these same p cells, so all inputs are copied out first.
        for (int q = 0; q < p; ++q) scratch[q] = f[u + static_cast<int64_t>(q) * m];
        for (int q1 = 0; q1 < p; ++q1) {
            const int64_t k = u + static_cast<int64_t>(q1) * m;
            CVec acc = Load(scratch[0]);
            int64_t tw = 0;
            for (int q = 1; q < p; ++q) {
                // Input q needs the factor at q * fstride * k, which joins the stage's twiddle and
                // the butterfly's own. Reducing modulo n keeps the index in the table: with n = 7
                // and k = 3 it goes 3, 6, 2.
                tw += fstride * k;
                tw %= n_;
                acc = acc + MulTw(Load(scratch[q]), twiddles_[tw].re, twiddles_[tw].im);
            }
            Store(f[k], acc);
        }
    }
}

// ---- complex buffers ----

ComplexImageBuffer::ComplexImageBuffer(int32_t w, int32_t h, bool zero) : width(w), stride(w), height(h) {
    const int64_t n = CellCount(w, h);
    if (static_cast<uint64_t>(n) > std::numeric_limits<size_t>::max() / sizeof(ComplexCell))
        throw std::bad_alloc();
    // At least one cell is requested, so an empty image still gets a valid pointer.
    const size_t bytes = std::max<size_t>(static_cast<size_t>(n) * sizeof(ComplexCell), sizeof(ComplexCell));
    void* p = nullptr;
    if (posix_memalign(&p, 32, bytes) != 0 || !p) throw std::bad_alloc();
    cells = static_cast<ComplexCell*>(p);
    // Zeroed in parallel: the buffers are large and first touch decides where
    // their pages live. Without `zero` the caller's writes touch them first.
    if (!zero) return;
    const int64_t rowBytes = static_cast<int64_t>(w) * static_cast<int64_t>(sizeof(ComplexCell));
    ParallelRows(0, h,
                 [&](int y) { std::memset(static_cast<void*>(Row(y)), 0, static_cast<size_t>(rowBytes)); });
}

ComplexImageBuffer::~ComplexImageBuffer() { std::free(cells); }

void ComplexImageBuffer::Transpose() {
    // The swaps below index the cells as contiguous rows of exactly `width`, which a wider stride
    // would break.
    if (stride != width) throw std::runtime_error("Transpose unsupported for alignment padded buffer");
    const int64_t w = width, h = height;
    if (w == h) {
        // Tiles of 16 x 16 cells: each task swaps the tiles of one tile row with
        // those of the matching tile column.
        constexpr int64_t kTile = 16;
        const int tiles = static_cast<int>((w + kTile - 1) / kTile);
        ParallelRows(0, tiles, [&](int bi) {
            const int64_t i0 = bi * kTile, i1 = std::min(w, i0 + kTile);
            // Starting at the diagonal tile and at j > i, each pair is swapped once, by the task
            // that owns the smaller index, so no two tasks touch the same cell.
            for (int64_t j0 = i0; j0 < w; j0 += kTile) {
                const int64_t j1 = std::min(w, j0 + kTile);
                for (int64_t i = i0; i < i1; ++i)
                    for (int64_t j = std::max(j0, i + 1); j < j1; ++j)
                        std::swap(cells[i * w + j], cells[j * w + i]);
            }
        });
    } else if (w > 1 && h > 1) {
        // The cell at index k goes to k * h mod (N - 1); cells 0 and N - 1 stay.
        const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        // Row i, column j has k = i * w + j and must go to j * h + i; as w * h is 1 modulo N - 1,
        // k * h gives just that. With w = 3 and h = 2, k runs 1, 2, 4, 3 and back to 1.
        const uint64_t mod = n - 1;
        std::vector<uint64_t> visited((n + 63) / 64, 0);
        for (uint64_t k = 1; k < mod; ++k) {
            if (visited[k >> 6] & (uint64_t(1) << (k & 63))) continue;
            ComplexCell carry = cells[k];
            uint64_t cur = k;
            do {
                const uint64_t next = (cur * static_cast<uint64_t>(h)) % mod;
                std::swap(carry, cells[next]);
                visited[next >> 6] |= uint64_t(1) << (next & 63);
                cur = next;
            } while (cur != k);
        }
    }
    // A single row or column is already in transposed order and needs only this swap of sides.
    width = stride = static_cast<int32_t>(h);
    height = static_cast<int32_t>(w);
}

// ---- padded images ----

namespace {

// Checked before anything is allocated.
int32_t CheckedPaddedWidth(const RGBABuffer& source, int32_t W, int32_t H, int32_t offsetX, int32_t offsetY,
                           bool padEdges) {
    if (padEdges && (offsetX < 0 || offsetY < 0))
        throw std::invalid_argument("Padding colors with negative offsets is not implemented.");
    if (W < source.width || H < source.height)
        throw std::invalid_argument("Source image larger than buffer.");
    return W;
}

int32_t WrapOffset(int32_t offset, int32_t size) {
    if (size <= 0) return 0;
    if (offset >= 0) return offset % size;
    const int64_t a = -static_cast<int64_t>(offset);
    // The outer modulo turns a whole multiple into 0: in size 10, -3 gives 7 and -10 gives 0, not
    // 10.
    return static_cast<int32_t>((size - a % size) % size);
}

inline void SetReal(ComplexCell& c, const RGBAPixel& p) {
    LoadPixel(p).Store(c.re);
    Vec4::Zero().Store(c.im);
}

}  // namespace

// Places the source at the offset modulo the sides: with W = 8 and offset -1 its first column
// lands in column 7 and the next in column 0. The wrapped offsets are kept, and ExtractReal uses
// them to find the region again.
PaddedComplexImage::PaddedComplexImage(const RGBABuffer& source, int32_t W, int32_t H, int32_t ox, int32_t oy,
                                       bool padEdges)
    // With edge padding every cell is written below.
    : buffer(CheckedPaddedWidth(source, W, H, ox, oy, padEdges), H,
             !padEdges || source.width <= 0 || source.height <= 0),
      sourceWidth(source.width),
      sourceHeight(source.height),
      width(W),
      height(H) {
    offsetX = WrapOffset(ox, W);
    offsetY = WrapOffset(oy, H);
    const int32_t sw = sourceWidth, sh = sourceHeight;
    if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0) return;
    ParallelRows(0, sh, [&](int y) {
        ComplexCell* row = buffer.Row(static_cast<int32_t>((static_cast<int64_t>(offsetY) + y) % H));
        const RGBAPixel* src = source.Row(y);
        for (int32_t x = 0; x < sw; ++x) SetReal(row[(static_cast<int64_t>(offsetX) + x) % W], src[x]);
        if (padEdges) {
            for (int32_t x = 0; x < offsetX; ++x) SetReal(row[x], src[0]);
            for (int64_t x = static_cast<int64_t>(offsetX) + sw; x < W; ++x) SetReal(row[x], src[sw - 1]);
        }
    });
    // Whole rows are copied, so the source rows must already have their sides filled; the corners
    // then take the source's corner pixels.
    if (padEdges) {
        const size_t rowBytes = static_cast<size_t>(W) * sizeof(ComplexCell);
        const int32_t last = offsetY + sh - 1;
        ParallelRows(0, offsetY, [&](int y) {
            std::memcpy(static_cast<void*>(buffer.Row(y)), buffer.Row(offsetY), rowBytes);
        });
        if (last < H - 1)
            ParallelRows(last + 1, H, [&](int y) {
                std::memcpy(static_cast<void*>(buffer.Row(y)), buffer.Row(last), rowBytes);
            });
    }
}

// Does a row pass, one transpose and a second row pass: forward leaves W rows of H cells, and
// inverse expects that layout. With `realSignal`, forward ignores imaginary parts and inverse
// needs the spectrum of a real image.
void Fft2D(PaddedComplexImage& image, bool inverse, bool realSignal) {
    ComplexImageBuffer& b = image.buffer;
    if (!realSignal) {
        RowPass(b, inverse, b.height);
        b.Transpose();
        RowPass(b, inverse, b.height);
        return;
    }
    // A real signal's rows go through the transforms two at a time, and its
    // spectrum is Hermitian, X(W - u, v) = conj X(u, H - v): in the transposed
    // layout (rows u) half of the rows follow from the others.
    if (!inverse) {
        RealRowPairPass(b, false);
        b.Transpose();
        const int W = b.height, H = b.width;
        // With W = 8, rows 0 to 4 are transformed here and rows 5, 6, 7 are then taken from 3, 2,
        // 1, so this pass must come first.
        RowPass(b, false, W / 2 + 1);
        ParallelRows(W / 2 + 1, W, [&](int u) {
            const ComplexCell* src = b.Row(W - u);
            ComplexCell* dst = b.Row(u);
            for (int v = 0; v < H; ++v) Store(dst[v], Conj(Load(src[v == 0 ? 0 : H - v])));
        });
    } else {
        // After the transform along v the rows W - u and u are conjugates.
        const int W = b.height, H = b.width;
        // The stored rows past W / 2 are overwritten below without being read, so the spectrum
        // must be Hermitian.
        RowPass(b, true, W / 2 + 1);
        ParallelRows(W / 2 + 1, W, [&](int u) {
            const ComplexCell* src = b.Row(W - u);
            ComplexCell* dst = b.Row(u);
            for (int y = 0; y < H; ++y) Store(dst[y], Conj(Load(src[y])));
        });
        b.Transpose();
        RealRowPairPass(b, true);
    }
}

// Multiplies cell by cell into `a`, which keeps its own offsets and source size, so the result is
// later read from where its source lay. Both buffers need the same transposed layout; a size
// mismatch throws before anything changes.
void MultiplySpectra(PaddedComplexImage& a, const PaddedComplexImage& b) {
    if (a.buffer.width != b.buffer.width || a.buffer.height != b.buffer.height)
        throw std::invalid_argument("Spectra of different sizes");
    ComplexImageBuffer& ab = a.buffer;
    const ComplexImageBuffer& bb = b.buffer;
    ParallelRows(0, ab.height, [&](int y) {
        ComplexCell* ra = ab.Row(y);
        const ComplexCell* rb = bb.Row(y);
        for (int32_t x = 0; x < ab.width; ++x) {
            const CVec va = Load(ra[x]), vb = Load(rb[x]);
            Store(ra[x], {va.re * vb.re - vb.im * va.im, vb.im * va.re + va.im * vb.re});
        }
    });
}

// Belongs after the inverse Fft2D, when the rows run along x again. Only the real lanes are read,
// and `out` must already have the source's size.
void ExtractReal(const PaddedComplexImage& image, RGBABuffer& out) {
    if (out.width != image.sourceWidth || out.height != image.sourceHeight)
        throw std::invalid_argument("Output size differs from the source region");
    const ComplexImageBuffer& b = image.buffer;
    const int32_t W = b.width, H = b.height;
    if (W <= 0 || H <= 0) return;
    ParallelRows(0, image.sourceHeight, [&](int y) {
        const ComplexCell* row = b.Row(static_cast<int32_t>((static_cast<int64_t>(image.offsetY) + y) % H));
        RGBAPixel* dst = out.Row(y);
        for (int32_t x = 0; x < image.sourceWidth; ++x)
            StorePixel(dst[x], Vec4::Load(row[(static_cast<int64_t>(image.offsetX) + x) % W].re));
    });
}

}  // namespace Keldra2
