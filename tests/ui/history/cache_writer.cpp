/*
 * Produces inputs for the history tests: a cache file from a float bitmap of one colour, G-buffer
 * channels on the last rendered image, and a 24-bit bitmap on the clipboard. The functions do not
 * depend on each other, but the last two change state of the host or the clipboard that outlives
 * the call.
 */
#include "tests/ui/history/cache_writer.h"

#include <cstring>
#include <vector>

#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/win32/win32.h"

namespace history_test {

void WriteTestCache(const std::string& path, int elementType, const char* name, int w, int h) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_fl> row(static_cast<size_t>(w), BMM_Color_fl{0.25f, 0.5f, 0.75f, 1.0f});
    for (int y = 0; y < h; ++y) bm->PutPixels(0, y, w, row.data());
    // One fixed id can serve each call because the record is deleted again before returning, and
    // before the bitmap it was built from.
    const int id = 2000000000;
    Keldra2::RegisterRecord(new Keldra2::ImageRecord(id, bm, path.c_str(), true, elementType, name));
    KeldraDeleteImage(id);
    bm->DeleteThis();
}

void GiveLastRenderGBuffer(unsigned mask) {
    GetCOREInterface()->GetLastRenderedImage()->Storage()->CreateChannels(mask);
}

void PutDibOnClipboard(int w, int h, unsigned char b, unsigned char g, unsigned char r) {
    // DIB rows are padded to a multiple of four bytes: w = 3 needs 9, and (9 + 3) / 4 * 4 = 12.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride * h), 0);
    BITMAPINFOHEADER hdr{};
    hdr.biSize = sizeof hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biPlanes = 1;
    hdr.biBitCount = 24;
    std::memcpy(dib.data(), &hdr, sizeof hdr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = dib.data() + sizeof hdr + static_cast<size_t>(y * stride + x * 3);
            p[0] = b, p[1] = g, p[2] = r;
        }
    OpenClipboard(nullptr);
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(mem), dib.data(), dib.size());
    GlobalUnlock(mem);
    // On success the system owns the memory, so it is not freed here.
    SetClipboardData(CF_DIB, mem);
    CloseClipboard();
}

}  // namespace history_test
