// The clipboard's DIB reader: a packed DIB put on the clipboard is taken (and
// read back through the bitmap the plug-in asks for) or refused.
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/win32.h"
#include "tests/fuzz/fuzz_common.h"

namespace {
// Builds a packed DIB: the header and then the rows, with no colour table, so it suits 24 and 32
// bits. A negative height marks rows stored top down.
std::string Dib(int w, int h, int bits) {
    BITMAPINFOHEADER hdr{};
    hdr.biSize = sizeof hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = static_cast<WORD>(bits);
    std::string out(reinterpret_cast<const char*>(&hdr), sizeof hdr);
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and are stored in
    // 12.
    const int stride = (w * bits / 8 + 3) & ~3;
    for (int i = 0; i < stride * (h < 0 ? -h : h); ++i) out += static_cast<char>(i * 37);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keldra_fuzz::WriteSeed("rgb.dib", Dib(3, 2, 24));
    keldra_fuzz::WriteSeed("rgba.dib", Dib(2, 2, 32));
    keldra_fuzz::WriteSeed("topdown.dib", Dib(3, -2, 32));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Qt allows one application object at a time, so it is made at the first input and kept for
    // the whole run. The platform is chosen before it is constructed, and argc and argv are static
    // because Qt refers to them for as long as the application lives.
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_clipboard_dib";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    if (size > 1 << 22) return 0;
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem) std::abort();
    if (size) std::memcpy(GlobalLock(mem), data, size);
    GlobalUnlock(mem);
    if (!OpenClipboard(nullptr)) std::abort();
    EmptyClipboard();
    if (!SetClipboardData(CF_DIB, mem)) {
        // A refused block still belongs to the caller. Once accepted it belongs to the clipboard,
        // and so does the bitmap got from it, so neither is freed here.
        GlobalFree(mem);
    } else if (HANDLE bm = GetClipboardData(CF_BITMAP)) {
        BITMAP info{};
        if (GetObjectW(bm, sizeof info, &info) != sizeof info) std::abort();
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = info.bmWidth;
        bi.bmiHeader.biHeight = info.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        // Rows of 24-bit pixels, padded to 4 bytes. The call below must deliver every row of the
        // height that GetObjectW reported.
        std::vector<BYTE> rows(size_t((info.bmWidth * 3 + 3) & ~3) * size_t(info.bmHeight));
        if (GetDIBits(nullptr, static_cast<HBITMAP>(bm), 0, UINT(info.bmHeight), rows.data(), &bi, 0) !=
            info.bmHeight)
            std::abort();
    }
    CloseClipboard();
    return 0;
}
