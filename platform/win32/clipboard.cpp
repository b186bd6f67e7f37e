// The clipboard over QClipboard, with the DIB and bitmap forms the plug-in
// reads and writes, and the GDI bitmap handles the clipboard hands out.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win32/window_registry.h"

using namespace hostwin;

namespace {

// ARGB32, or Indexed8 with the colour table of a palettised DIB and its bit
// count (1, 4 or 8) in the text "DibBitCount".
struct GdiBitmap {
    QImage image;
    int bits = 32;
};

// QImage has no 4-bit indexed format, so palettised DIBs are all held as Indexed8 and their real
// depth travels with the image as text.
const char kBitCountKey[] = "DibBitCount";

// 0 means not palettised. An indexed image with no usable count in its text counts as 8 bits.
int PaletteBits(const QImage& img) {
    if (img.format() != QImage::Format_Indexed8) return 0;
    const int bits = img.text(QLatin1String(kBitCountKey)).toInt();
    return bits == 1 || bits == 4 || bits == 8 ? bits : 8;
}

GdiBitmap* MakeBitmap(const QImage& img) {
    if (const int bits = PaletteBits(img)) return new GdiBitmap{img, bits};
    return new GdiBitmap{img.convertToFormat(QImage::Format_ARGB32), 32};
}

// Guards the variables below. It is not recursive, so RequireOpen, ValidBitmap and DeleteObject
// must be called without it. RunOnMain is also called with it released, since a main thread
// waiting for the mutex could not run the work.
std::mutex g_clipMutex;
bool g_open = false;
std::vector<HGLOBAL> g_handedBlocks;      // freed when the clipboard closes
std::set<GdiBitmap*> g_bitmaps;           // every live bitmap handle
std::vector<GdiBitmap*> g_handedBitmaps;  // the clipboard's own, freed when it closes

// Null without a QGuiApplication, as in a console program; OpenClipboard then refuses and the
// readers report nothing there.
QClipboard* Clip() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

// The handle is only looked up, not dereferenced, so one that is not in the set gives null. The
// lock ends on return: the bitmap must not be deleted while the caller still uses it.
GdiBitmap* ValidBitmap(HGDIOBJ h) {
    std::lock_guard<std::mutex> lock(g_clipMutex);
    auto* b = static_cast<GdiBitmap*>(h);
    return g_bitmaps.count(b) ? b : nullptr;
}

// Bytes per row, rounded up to a multiple of 4: 5 pixels at 24 bits are 120 bits, which gives 16
// bytes.
int Stride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// A packed DIB: header, then rows of 32 bits, bottom-up.
HGLOBAL ImageToDib(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    int w = img.width(), h = img.height(), stride = Stride(w, 32);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + static_cast<size_t>(stride) * h);
    if (!mem) return nullptr;
    auto* bytes = static_cast<BYTE*>(GlobalLock(mem));
    BITMAPINFOHEADER hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biBitCount = 32;
    hdr.biSizeImage = static_cast<DWORD>(stride) * h;
    std::memcpy(bytes, &hdr, sizeof hdr);
    BYTE* rows = bytes + sizeof hdr;
    // ARGB32 pixels lie in memory as B, G, R, A on a little-endian machine, the order of a 32-bit
    // DIB, so rows are copied whole. The image's top row goes last.
    for (int y = 0; y < h; ++y)
        std::memcpy(rows + static_cast<size_t>(h - 1 - y) * stride, img.constScanLine(y),
                    static_cast<size_t>(w) * 4);
    GlobalUnlock(mem);
    return mem;
}

// Gives a null image for anything malformed or unsupported. The header is copied out because the
// bytes may not be aligned for it. biSize may exceed the struct, as longer header versions do, so
// the colour table is found from biSize.
QImage DibToImage(const BYTE* bytes, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER)) return {};
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, bytes, sizeof hdr);
    const int bits = hdr.biBitCount;
    if (hdr.biSize < sizeof hdr || hdr.biSize > size || hdr.biCompression != BI_RGB ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return {};
    if (hdr.biHeight == INT32_MIN) return {};  // no height: its negation overflows
    int w = hdr.biWidth, h = hdr.biHeight < 0 ? -hdr.biHeight : hdr.biHeight;
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return {};
    // Palettised DIBs carry biClrUsed entries (all 2^bits when 0); true colour may carry a table too.
    const size_t entries = bits <= 8 ? (hdr.biClrUsed ? hdr.biClrUsed : size_t{1} << bits) : hdr.biClrUsed;
    if (bits <= 8 && entries > (size_t{1} << bits)) return {};
    if (entries > 256) return {};
    size_t stride = static_cast<size_t>(Stride(w, bits));
    size_t offset = static_cast<size_t>(hdr.biSize) + entries * 4;
    // Testing offset first keeps the subtraction from wrapping. An 8-bit DIB of 3 x 2 pixels with
    // a 40-byte header and a full table needs 40 + 1024 + 2 * 4 = 1072 bytes.
    if (size < offset || size - offset < stride * h) return {};
    const BYTE* rows = bytes + offset;
    if (bits <= 8) {
        QImage img(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (size_t i = 0; i < entries; ++i) {
            const BYTE* e = bytes + hdr.biSize + 4 * i;
            table.append(qRgb(e[2], e[1], e[0]));
        }
        img.setColorTable(table);
        for (int y = 0; y < h; ++y) {
            const BYTE* s = rows + stride * (hdr.biHeight > 0 ? h - 1 - y : y);
            uchar* d = img.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const int bit = x * bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12,
                // so it is byte 1 shifted by 0, the low half.
                const int index = (s[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                // A table shorter than 2^bits leaves some indices without a colour; one such pixel
                // refuses the whole DIB.
                if (static_cast<size_t>(index) >= entries) return {};
                d[x] = static_cast<uchar>(index);
            }
        }
        img.setText(QLatin1String(kBitCountKey), QString::number(bits));
        return img;
    }
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const BYTE* s = rows + stride * (hdr.biHeight > 0 ? h - 1 - y : y);
        auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const BYTE* p = s + x * (bits / 8);
            d[x] = qRgba(p[2], p[1], p[0], bits == 32 ? p[3] : 255);
        }
    }
    return img;
}

bool RequireOpen() {
    std::lock_guard<std::mutex> lock(g_clipMutex);
    if (!g_open) SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return g_open;
}

// The caller holds g_clipMutex. Handles from GetClipboardData end here, so their users must copy
// what they need before closing, and must not free the blocks themselves, which would free them
// twice.
void FreeHandedLocked() {
    for (HGLOBAL m : g_handedBlocks) GlobalFree(m);
    g_handedBlocks.clear();
    for (GdiBitmap* b : g_handedBitmaps)
        if (g_bitmaps.erase(b)) delete b;
    g_handedBitmaps.clear();
}

}  // namespace

namespace hostwin {

void SetClipboardImage(const QImage& image) {
    // QClipboard belongs to the GUI thread, hence RunOnMain here and in the functions below. The
    // lambdas use locals by reference, so they must have run by the time it returns.
    RunOnMain([&] {
        if (QClipboard* c = Clip()) c->setImage(image);
    });
}

QImage ClipboardImage() {
    QImage out;
    RunOnMain([&] {
        QClipboard* c = Clip();
        if (c && c->mimeData() && c->mimeData()->hasImage()) out = c->image();
    });
    return out;
}

void SetClipboardText(const std::wstring& text) {
    RunOnMain([&] {
        if (QClipboard* c = Clip()) c->setText(QString::fromStdWString(text));
    });
}

std::wstring ClipboardText() {
    std::wstring out;
    RunOnMain([&] {
        if (QClipboard* c = Clip()) out = c->text().toStdWString();
    });
    return out;
}

}  // namespace hostwin

extern "C" {

// One flag serves the whole process: a second open fails, even from the same caller, until
// CloseClipboard.
BOOL OpenClipboard(HWND) {
    std::lock_guard<std::mutex> lock(g_clipMutex);
    if (g_open || !Clip()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_open = true;
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> lock(g_clipMutex);
    if (!g_open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    FreeHandedLocked();
    g_open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!RequireOpen()) return FALSE;
    RunOnMain([] {
        if (QClipboard* c = Clip()) c->clear();
    });
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    BOOL out = FALSE;
    RunOnMain([&] {
        QClipboard* c = Clip();
        const QMimeData* m = c ? c->mimeData() : nullptr;
        if (!m) return;
        if (format == CF_BITMAP || format == CF_DIB) out = m->hasImage();
        if (format == CF_UNICODETEXT || format == CF_TEXT) out = m->hasText();
    });
    return out;
}

HANDLE GetClipboardData(UINT format) {
    if (!RequireOpen()) return nullptr;
    if (format == CF_UNICODETEXT) {
        // ClipboardText returns empty text both when there is no text and when the text is empty,
        // so presence is asked separately.
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return nullptr;
        std::wstring text = ClipboardText();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        if (!mem) return nullptr;
        std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        std::lock_guard<std::mutex> lock(g_clipMutex);
        g_handedBlocks.push_back(mem);
        return mem;
    }
    if (format != CF_DIB && format != CF_BITMAP) return nullptr;
    QImage img = ClipboardImage();
    if (img.isNull()) return nullptr;
    std::lock_guard<std::mutex> lock(g_clipMutex);
    if (format == CF_DIB) {
        HGLOBAL mem = ImageToDib(img);
        if (mem) g_handedBlocks.push_back(mem);
        return mem;
    }
    auto* b = MakeBitmap(img);
    g_bitmaps.insert(b);
    g_handedBitmaps.push_back(b);
    return b;
}

// On success the data is consumed: the block or bitmap is freed once its content has been taken,
// and the returned handle only signals success. On failure null comes back and the caller still
// owns the data.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!RequireOpen() || !data) return nullptr;
    if (format == CF_UNICODETEXT) {
        size_t bytes = GlobalSize(data);
        auto* p = static_cast<const wchar_t*>(GlobalLock(data));
        if (!p) return nullptr;
        std::wstring text(p, std::find(p, p + bytes / sizeof(wchar_t), L'\0'));
        GlobalFree(data);
        SetClipboardText(text);
        return data;
    }
    if (format == CF_DIB) {
        auto* p = static_cast<const BYTE*>(GlobalLock(data));
        if (!p) return nullptr;
        QImage img = DibToImage(p, GlobalSize(data));
        if (img.isNull()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        GlobalFree(data);
        SetClipboardImage(img);
        return data;
    }
    if (format == CF_BITMAP) {
        GdiBitmap* b = ValidBitmap(data);
        if (!b) return nullptr;
        SetClipboardImage(b->image);
        // The clipboard shares the pixels by now, so the handle can go. DeleteObject also takes it
        // off g_handedBitmaps, should it have come from GetClipboardData.
        DeleteObject(b);
        return data;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

int GetObjectW(HGDIOBJ obj, int size, void* out) {
    GdiBitmap* b = ValidBitmap(obj);
    if (!b || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    bm.bmWidth = b->image.width();
    bm.bmHeight = b->image.height();
    bm.bmWidthBytes = Stride(b->image.width(), b->bits);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b->bits);
    std::memcpy(out, &bm, sizeof bm);
    return sizeof(BITMAP);
}

int GetDIBits(HDC, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    GdiBitmap* b = ValidBitmap(hbm);
    if (!b || !info) return 0;
    BITMAPINFOHEADER& hdr = info->bmiHeader;
    int w = b->image.width(), h = b->image.height();
    if (!bits) {
        hdr.biWidth = w;
        hdr.biHeight = h;
        hdr.biPlanes = 1;
        if (hdr.biBitCount == 0) hdr.biBitCount = static_cast<WORD>(b->bits);
        hdr.biCompression = BI_RGB;
        hdr.biSizeImage = static_cast<DWORD>(Stride(w, hdr.biBitCount)) * h;
        return h;
    }
    int bpp = hdr.biBitCount;
    if (hdr.biCompression != BI_RGB || hdr.biWidth != w) return 0;
    bool bottomUp = hdr.biHeight > 0;
    int stride = Stride(w, bpp);
    auto* out = static_cast<BYTE*>(bits);
    UINT copied = 0;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        // Indices only from a palettised bitmap whose table fits the bit count.
        const QList<QRgb> table = b->image.colorTable();
        if (b->bits > 8 || table.size() > (1 << bpp)) return 0;
        // The full table of 2^bpp entries follows the header (as the caller's buffer must hold).
        auto* colors = reinterpret_cast<BYTE*>(info) + hdr.biSize;
        // 4 << bpp is 8, 64 or 1024 bytes. Entries past the bitmap's own table stay black.
        std::memset(colors, 0, static_cast<size_t>(4) << bpp);
        for (qsizetype i = 0; i < table.size(); ++i) {
            colors[4 * i] = static_cast<BYTE>(qBlue(table[i]));
            colors[4 * i + 1] = static_cast<BYTE>(qGreen(table[i]));
            colors[4 * i + 2] = static_cast<BYTE>(qRed(table[i]));
        }
        hdr.biClrUsed = 0;
        for (UINT i = 0; i < lines && start + i < static_cast<UINT>(h); ++i, ++copied) {
            int dibRow = static_cast<int>(start + i);
            const uchar* s = b->image.constScanLine(bottomUp ? h - 1 - dibRow : dibRow);
            BYTE* d = out + static_cast<size_t>(i) * stride;
            // Pixels are OR-ed in below, so the row has to start as zero.
            std::memset(d, 0, static_cast<size_t>(stride));
            for (int x = 0; x < w; ++x) {
                const int bit = x * bpp;
                d[bit / 8] = static_cast<BYTE>(d[bit / 8] | (s[x] << (8 - bpp - bit % 8)));
            }
        }
        return static_cast<int>(copied);
    }
    if (bpp != 24 && bpp != 32) return 0;
    // rgb keeps the converted copy alive while src refers to it; 32-bit bitmaps are read in place.
    const QImage rgb = b->bits > 8 ? QImage() : b->image.convertToFormat(QImage::Format_ARGB32);
    const QImage& src = b->bits > 8 ? b->image : rgb;
    for (UINT i = 0; i < lines && start + i < static_cast<UINT>(h); ++i, ++copied) {
        int dibRow = static_cast<int>(start + i);
        int y = bottomUp ? h - 1 - dibRow : dibRow;
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        BYTE* d = out + static_cast<size_t>(i) * stride;
        for (int x = 0; x < w; ++x) {
            BYTE* p = d + x * (bpp / 8);
            p[0] = static_cast<BYTE>(qBlue(s[x]));
            p[1] = static_cast<BYTE>(qGreen(s[x]));
            p[2] = static_cast<BYTE>(qRed(s[x]));
            if (bpp == 32) p[3] = static_cast<BYTE>(qAlpha(s[x]));
        }
    }
    return static_cast<int>(copied);
}

// A handle not in g_bitmaps goes to DeleteDeviceBitmap. Taking b off g_handedBitmaps matters
// because a later bitmap may get the same address, and FreeHandedLocked would then delete that
// one.
BOOL DeleteObject(HGDIOBJ obj) {
    std::lock_guard<std::mutex> lock(g_clipMutex);
    auto* b = static_cast<GdiBitmap*>(obj);
    if (!g_bitmaps.erase(b)) return DeleteDeviceBitmap(obj);
    std::erase(g_handedBitmaps, b);
    delete b;
    return TRUE;
}

}  // extern "C"
