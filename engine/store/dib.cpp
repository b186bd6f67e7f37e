/*
 * Turns a packed DIB of 1, 4, 8, 24 or 32 bits into 32-bit pixels, and from those into a host
 * bitmap fitted to a target size. Both public functions go through one layout reader, which checks
 * header, colour table and rows against the buffer before a pixel is touched. The bitmap path
 * works on its own copy of the caller's DIB: it converts the copy, reads the layout anew because
 * the offsets have moved, settles the alpha bytes, then creates the bitmap and resizes it if
 * needed.
 */
#include "engine/store/dib.h"

#include <cstring>
#include <memory>

#include "platform/sdk/bitmap.h"

namespace Keldra2 {
namespace {

// The host's bitmaps have 16-bit sides.
constexpr int64_t kMaxSide = 65535;

// Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes.
uint64_t RowBytes(int64_t width, int bits) { return static_cast<uint64_t>((width * bits + 31) / 32) * 4; }

// Where the parts of a DIB lie, every part checked against the buffer.
struct DibLayout {
    BITMAPINFOHEADER header;
    int64_t width = 0, height = 0;  // height without its sign
    uint64_t tableOffset = 0;
    uint32_t tableEntries = 0;
    uint64_t bitsOffset = 0;
    uint64_t rowBytes = 0;
};

bool ReadLayout(const PackedDib& dib, DibLayout& out) {
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return false;
    std::memcpy(&out.header, dib.data(), sizeof out.header);
    const BITMAPINFOHEADER& h = out.header;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > dib.size()) return false;
    if (h.biCompression != BI_RGB) return false;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    out.width = h.biWidth;
    // Widened before the sign is dropped, because the lowest 32-bit value has no positive 32-bit
    // counterpart.
    out.height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (out.width <= 0 || out.height <= 0 || out.width > kMaxSide || out.height > kMaxSide) return false;
    out.tableOffset = h.biSize;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        // A count of 0 means the full table: 2, 16 or 256 entries for 1, 4 or 8 bits.
        out.tableEntries = h.biClrUsed ? h.biClrUsed : most;
        if (out.tableEntries > most) return false;
    } else {
        // A table beside true-colour pixels is only an optimisation hint; skip it.
        if (h.biClrUsed > 256) return false;
        out.tableEntries = h.biClrUsed;
    }
    out.bitsOffset = out.tableOffset + uint64_t{out.tableEntries} * 4;
    out.rowBytes = RowBytes(out.width, bits);
    // The first test keeps the subtraction from wrapping below zero. Dividing by the row size,
    // non-zero since the width is at least 1, counts the whole rows that fit without a product
    // that could overflow.
    return out.bitsOffset <= dib.size() &&
           (dib.size() - out.bitsOffset) / out.rowBytes >= static_cast<uint64_t>(out.height);
}

}  // namespace

bool ConvertDibTo32(PackedDib& dib) {
    DibLayout l;
    if (!ReadLayout(dib, l)) return false;
    const int bits = l.header.biBitCount;
    if (bits == 32) return true;

    BITMAPINFOHEADER nh;
    nh.biSize = sizeof(BITMAPINFOHEADER);
    nh.biWidth = l.header.biWidth;
    nh.biHeight = l.header.biHeight;
    nh.biPlanes = 1;
    nh.biBitCount = 32;
    nh.biCompression = BI_RGB;
    nh.biSizeImage = 0;
    nh.biXPelsPerMeter = 27306;
    nh.biYPelsPerMeter = 27306;
    nh.biClrUsed = 0;
    nh.biClrImportant = 0;
    const size_t w = static_cast<size_t>(l.width), h = static_cast<size_t>(l.height);
    // Built beside the input, so that a bad colour index halfway through still leaves `dib`
    // unchanged. Rows of 4-byte pixels need no padding.
    PackedDib out(sizeof nh + w * h * 4);
    std::memcpy(out.data(), &nh, sizeof nh);

    const uint8_t* table = dib.data() + l.tableOffset;
    uint8_t* dst = out.data() + sizeof nh;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* row = dib.data() + l.bitsOffset + y * l.rowBytes;
        uint8_t* d = dst + y * w * 4;
        for (size_t x = 0; x < w; ++x, d += 4) {
            if (bits == 24) {
                std::memcpy(d, row + 3 * x, 3);
                d[3] = 0;
                continue;
            }
            // The leftmost pixel sits in the highest bits: at 4 bits, pixel 3 is the low half of
            // byte 1; at 1 bit, pixel 10 is byte 1 shifted right by 5.
            uint32_t index;
            if (bits == 8)
                index = row[x];
            else if (bits == 4)
                index = (row[x / 2] >> ((x % 2) ? 0 : 4)) & 0xF;
            else
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            if (index >= l.tableEntries) return false;
            std::memcpy(d, table + 4 * index, 4);
        }
    }
    dib.swap(out);
    return true;
}

Bitmap* BitmapFromDib(const PackedDib& source, int targetWidth, int targetHeight) {
    PackedDib dib = source;
    if (!ConvertDibTo32(dib)) return nullptr;
    // Asked of the source, since the converted copy says 32 bits in every case; otherwise the
    // fourth byte of a colour table entry could pass for alpha.
    const bool hadAlpha = source.size() >= sizeof(BITMAPINFOHEADER) &&
                          reinterpret_cast<const BITMAPINFOHEADER*>(source.data())->biBitCount == 32;
    DibLayout l;
    if (!ReadLayout(dib, l)) return nullptr;
    const int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
    uint8_t* bits = dib.data() + l.bitsOffset;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    bool anyAlpha = false;
    for (size_t i = 0; hadAlpha && !anyAlpha && i < pixels; ++i) anyAlpha = bits[4 * i + 3] != 0;
    if (!anyAlpha)
        for (size_t i = 0; i < pixels; ++i) bits[4 * i + 3] = 255;

    auto del = [](Bitmap* b) { b->DeleteThis(); };
    BitmapInfo bi;
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    std::unique_ptr<Bitmap, decltype(del)> first(TheManager->Create(&bi), del);
    if (!first || !first->FromDib(bits, w, h, w * 4, l.header.biHeight < 0)) return nullptr;

    // The longer side takes its target length and the other follows by the DIB's ratio, rounded
    // down: 200 x 100 into 50 x 50 gives 50 x 25. A square DIB follows the target height.
    int64_t fw, fh;
    if (w > h) {
        fw = targetWidth;
        fh = static_cast<int64_t>(targetWidth) * h / w;
    } else {
        fh = targetHeight;
        fw = static_cast<int64_t>(targetHeight) * w / h;
    }
    // A thin image can round away to nothing: 1000 x 1 at a target width of 100 gets height 0 and
    // is refused. The upper bound keeps the casts to WORD from cutting the size.
    if (fw <= 0 || fh <= 0 || fw > kMaxSide || fh > kMaxSide) return nullptr;
    if (fw == w && fh == h) return first.release();
    bi.SetWidth(static_cast<WORD>(fw));
    bi.SetHeight(static_cast<WORD>(fh));
    std::unique_ptr<Bitmap, decltype(del)> fitted(TheManager->Create(&bi), del);
    if (!fitted || !fitted->CopyImage(first.get(), COPY_IMAGE_RESIZE_HI_QUALITY)) return nullptr;
    return fitted.release();
}

}  // namespace Keldra2
