// The plug-in's reading of a packed DIB (the clipboard import): a bitmap of the
// DIB's size or nothing, never a read outside the buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/store/dib.h"
#include "platform/sdk/bitmap.h"
#include "tests/fuzz/fuzz_common.h"

namespace {
std::string Dib(int w, int h, int bits, int entries) {
    BITMAPINFOHEADER hdr{};
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = static_cast<WORD>(bits);
    hdr.biClrUsed = static_cast<DWORD>(entries);
    std::string out(reinterpret_cast<const char*>(&hdr), sizeof hdr);
    for (int i = 0; i < entries * 4; ++i) out += static_cast<char>(i * 11);
    const int stride = ((w * bits + 31) / 32) * 4;
    for (int i = 0; i < stride * (h < 0 ? -h : h); ++i)
        out += static_cast<char>((i * 37) % (entries ? entries : 256));
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keldra_fuzz::WriteSeed("mono.dib", Dib(10, 2, 1, 2));
    keldra_fuzz::WriteSeed("nibbles.dib", Dib(3, 2, 4, 16));
    keldra_fuzz::WriteSeed("bytes.dib", Dib(5, -3, 8, 200));
    keldra_fuzz::WriteSeed("rgb.dib", Dib(3, 2, 24, 0));
    keldra_fuzz::WriteSeed("rgba.dib", Dib(2, 2, 32, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 22) return 0;
    const Keldra2::PackedDib dib(data, data + size);
    Bitmap* bm = Keldra2::BitmapFromDib(dib, 64, 64);
    if (!bm) return 0;
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, data, sizeof hdr);  // a bitmap means the header was there
    if (bm->Type() != BMM_TRUE_32 || bm->Width() <= 0 || bm->Height() <= 0 || bm->Width() > 64 ||
        bm->Height() > 64)
        std::abort();
    bm->DeleteThis();
    return 0;
}
