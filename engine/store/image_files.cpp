// Records from image files and the clipboard, the host's image dialogs, and
// pixels for the user interface's own bitmaps (stamp images, thumbnails).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/message_box.h"
#include "engine/store/cache_file.h"
#include "engine/store/dib.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/gamma.h"
#include "platform/sdk/sdk_text.h"
#ifndef KELDRA_NO_WINDOW_SYSTEM
#include "platform/win32/win32.h"
#endif

namespace Keldra2 {
namespace {

// The callers' text buffers: 512 units with the terminator.
constexpr size_t kPathBuffer = 512;

// Host bitmaps are released through DeleteThis, not delete, so every OwnedBitmap needs this
// deleter.
struct BitmapDeleter {
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};
using OwnedBitmap = std::unique_ptr<Bitmap, BitmapDeleter>;

const wchar_t* YesNo(bool b) { return b ? L"Yes" : L"No"; }

// Copies `text` with its terminator when it fits `units`; a cut path would name
// another file, so one that does not fit is refused (the buffer is then empty).
template <typename Char>
bool CopyWhole(const std::basic_string<Char>& text, Char* out, size_t units) {
    if (!out) return false;
    // The terminator needs a unit of its own: with 512 units, 511 characters fit and 512 do not.
    if (text.size() >= units) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(Char));
    return true;
}

// A wide string the caller passed in a byte buffer, read without assuming the
// buffer is aligned for wide characters.
std::wstring WideFromBytes(const char* bytes) {
    std::wstring out;
    if (!bytes) return out;
    // The text ends at the first zero wide character and no length is passed, so the caller's
    // buffer must hold that terminator.
    for (size_t i = 0;; i += sizeof(wchar_t)) {
        wchar_t c;
        std::memcpy(&c, bytes + i, sizeof c);
        if (!c) break;
        out += c;
    }
    return out;
}

float EffectiveGamma(const BitmapInfo& bi) { return bi.GetEffectiveGamma(gammaMgr.GetFileInGamma()); }

// Writes the gamma state of `bi` before and after a load, to show what the load changed. With
// `withBitmapGamma` the line also carries the bitmap's own gamma, or 0 when there is no bitmap or
// it has no storage.
void LogGamma(const wchar_t* when, const BitmapInfo& bi, const Bitmap* bm, bool withBitmapGamma) {
    const bool fileGamma = (bi.Flags() & BMM_CUSTOM_FILEGAMMA) != 0;
    const bool customGamma = (bi.Flags() & BMM_CUSTOM_GAMMA) != 0;
    if (!withBitmapGamma) {
        LogFormat(
            L"%ls bi.Gamma: %f, bi.CustomGamma: %f, bi.EffectiveGamma: %f, BMM_CUSTOM_FILEGAMMA: %ls, "
            L"BMM_CUSTOM_GAMMA: %ls",
            when, static_cast<double>(bi.Gamma()), static_cast<double>(bi.CustomGamma()),
            static_cast<double>(EffectiveGamma(bi)), YesNo(fileGamma), YesNo(customGamma));
        return;
    }
    const double bmGamma = bm && bm->Storage() ? static_cast<double>(bm->Info().Gamma()) : 0.0;
    LogFormat(
        L"%ls bi.Gamma: %f, bi.CustomGamma: %f, bi.EffectiveGamma: %f, BMM_CUSTOM_FILEGAMMA: %ls, "
        L"BMM_CUSTOM_GAMMA: %ls, bmp.Gamma : %f",
        when, static_cast<double>(bi.Gamma()), static_cast<double>(bi.CustomGamma()),
        static_cast<double>(EffectiveGamma(bi)), YesNo(fileGamma), YesNo(customGamma), bmGamma);
}

// Registers a copy record of `bm` (its own pixels and cache file).
ImageRecord* MakeCopyRecord(int id, Bitmap* bm, const char* cachePath) {
    // The callers keep ownership of `bm` and delete it when they return, so the record must hold
    // pixels of its own rather than this pointer.
    auto record = std::make_unique<ImageRecord>(id, bm, cachePath, true, kMainImage, "Main");
    ImageRecord* r = record.release();
    RegisterRecord(r);
    return r;
}

// Switches the host's gamma correction off for a raw load, and back.
class GammaOff {
public:
    // Remembers the state it finds instead of assuming gamma was on, so the destructor puts back
    // exactly that state, also when a load throws or returns early.
    GammaOff() : was_(gammaMgr.IsEnabled()) { gammaMgr.Enable(FALSE); }
    ~GammaOff() { gammaMgr.Enable(was_); }
    GammaOff(const GammaOff&) = delete;
    GammaOff& operator=(const GammaOff&) = delete;

private:
    BOOL was_;
};

// Clamps to 0..1 and cuts the fraction off instead of rounding: 0.5 x 255 = 127.5 becomes 127. The
// negated comparison is what sends NaN to 0, as every comparison with NaN is false.
uint8_t Byte01(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f);
}

#ifndef KELDRA_NO_WINDOW_SYSTEM
// The clipboard stays open for the guard's life.
class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
    ~OpenedClipboard() {
        // Closes only what this guard opened; a failed open leaves the clipboard to whoever holds
        // it.
        if (open_) CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    bool IsOpen() const { return open_; }

private:
    bool open_;
};

// The clipboard's bitmap as a packed DIB of its own bit count; empty when there
// is none or it cannot be read.
PackedDib ClipboardDib() {
    if (!IsClipboardFormatAvailable(CF_BITMAP)) return {};
    // The handle fetched below belongs to the clipboard: it is used only while this guard lives
    // and is not deleted here.
    OpenedClipboard clip(MaxMainWindow());
    if (!clip.IsOpen()) return {};
    HANDLE handle = GetClipboardData(CF_BITMAP);
    if (!handle) return {};
    BITMAP info{};
    if (GetObjectW(handle, sizeof info, &info) != static_cast<int>(sizeof info)) return {};
    // Older bitmap layouts spread a pixel over several planes, so the depth is bits times planes,
    // with 0 planes counted as one.
    const int bits = info.bmBitsPixel * std::max<int>(info.bmPlanes, 1);
    if (info.bmWidth <= 0 || info.bmHeight <= 0 || bits <= 0 || bits > 32) return {};
    const uint64_t stride = static_cast<uint64_t>((int64_t{info.bmWidth} * bits + 31) / 32) * 4;
    // GetDIBits writes the colour table between header and rows, so the full table must have room
    // even if the image uses few colours: 1024 bytes at 8 bits, 64 at 4 bits, none above 8.
    const uint64_t table = bits <= 8 ? (uint64_t{1} << bits) * 4 : 0;
    PackedDib dib(sizeof(BITMAPINFOHEADER) + table + stride * static_cast<uint64_t>(info.bmHeight));
    BITMAPINFOHEADER h;
    h.biSize = sizeof h;
    h.biWidth = info.bmWidth;
    // A positive height asks for the rows bottom-up.
    h.biHeight = info.bmHeight;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    std::memcpy(dib.data(), &h, sizeof h);
    HDC dc = GetDC(nullptr);
    const int rows =
        GetDIBits(dc, static_cast<HBITMAP>(handle), 0, static_cast<UINT>(info.bmHeight),
                  dib.data() + sizeof h + table, reinterpret_cast<BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetDIBits returns the number of rows it copied; anything short of the full height would
    // leave blank rows, so the whole bitmap is dropped.
    if (rows != info.bmHeight) return {};
    return dib;
}
#endif

}  // namespace

}  // namespace Keldra2

using namespace Keldra2;

// Loads an image into a new record, in one of two modes. With `fromFilename`, `name` is input: a
// wide string passed in a byte buffer. Otherwise the user picks the file, and `name` and
// `fullPath` are outputs that receive UTF-8 text and must each hold 512 bytes. Returns 1 on
// success and 0 on cancel or failure.
KELDRA_API int LoadFromFile(int id, const char* cachePath, int& width, int& height, int& depth, float& gamma,
                            char* name, char* fullPath, bool fromFilename) {
    return ExportGuard("LoadFromFile", 0, [&]() -> int {
        BitmapInfo bi;
        const bool dialog = !fromFilename;
        if (!name || (dialog && !fullPath)) return 0;
        if (fromFilename) {
            const std::wstring path = WideFromBytes(name);
            if (path.empty()) return 0;
            bi.SetName(path.c_str());
            TheManager->GetImageInfo(&bi);
        } else if (!TheManager->SelectFileInput(&bi, MaxMainWindow(), L"Open Image File")) {
            return 0;
        }
        // The names go back whole or not at all.
        std::string fileName, fullName;
        if (dialog) {
            fullName = Utf8FromWide(bi.Name());
            fileName = hostsdk::Utf8(hostsdk::WideFromPath(hostsdk::PathFromWide(bi.Name()).filename()));
            // Tested before the load, so that a path that does not fit leaves no record behind.
            // The file name is the last part of this path.
            if (fullName.size() >= kPathBuffer) {
                LogMessage(L"Keldra ERROR: the image's path does not fit its buffer");
                return 0;
            }
        }
        LogGamma(L"Before Loading image.", bi, nullptr, false);
        BMMRES status = BMMRES_SUCCESS;
        OwnedBitmap bm(TheManager->Load(&bi, &status));
        LogGamma(L"After loading image. ", bi, bm.get(), true);
        // Taken from `bi` after the load and handed back even when the load failed, unlike width,
        // height and depth.
        gamma = EffectiveGamma(bi);
        // A bitmap that arrives with an error status counts as failed too; its owner frees it on
        // return.
        if (!bm || status != BMMRES_SUCCESS) {
            LogMessage(L"Error loading image");
            // Only a user who has just chosen a file sees a message box; a load by name reports
            // through the log and the return value.
            if (dialog)
                HostMessageBox(nullptr, L"Keldra: Error loading image", L"Error", MB_ICONERROR | MB_OK);
            return 0;
        }
        width = bm->Width();
        height = bm->Height();
        if (dialog) {
            CopyWhole(fileName, name, kPathBuffer);
            CopyWhole(fullName, fullPath, kPathBuffer);
        }
        ImageRecord* r = MakeCopyRecord(id, bm.get(), cachePath);
        // The depth is that of the record's own pixel type, so it is known only once the record
        // exists.
        depth = BitsPerChannel(r->info.Type());
        return 1;
    });
}

// Lets the user choose an image and reports its path and size without loading pixels or making a
// record. `path` must hold 512 wide characters. On cancel no output is touched; a path that does
// not fit leaves `path` empty and the size unset.
KELDRA_API bool GetImageOpenFilename(wchar_t* path, int& width, int& height) {
    return ExportGuard("GetImageOpenFilename", false, [&]() -> bool {
        if (!path) return false;
        BitmapInfo bi;
        if (!TheManager->SelectFileInput(&bi, MaxMainWindow(), L"Open Image")) return false;
        if (!CopyWhole(std::wstring(bi.Name()), path, kPathBuffer)) {
            LogMessage(L"Keldra ERROR: the chosen image's path does not fit its buffer");
            return false;
        }
        TheManager->GetImageInfo(&bi);
        width = bi.Width();
        height = bi.Height();
        return true;
    });
}

// Only asks for the target path, as UTF-8 in a buffer of 512 bytes; nothing is saved here.
KELDRA_API bool GetImageSaveFilename(char* path, float& customGamma) {
    return ExportGuard("GetImageSaveFilename", false, [&]() -> bool {
        if (!path) return false;
        BitmapInfo bi;
        if (!TheManager->SelectFileOutput(&bi, MaxMainWindow(), L"Save Image")) return false;
        if (!CopyWhole(Utf8FromWide(bi.Name()), path, kPathBuffer)) {
            LogMessage(L"Keldra ERROR: the chosen image's path does not fit its buffer");
            return false;
        }
        // `customGamma` is written only if the user set a custom gamma, so the caller must give it
        // a usable value beforehand.
        if (bi.Flags() & BMM_CUSTOM_GAMMA) customGamma = bi.CustomGamma();
        return true;
    });
}

KELDRA_API void GetImageDimensions(const wchar_t* filename, int& width, int& height) {
    ExportGuard("GetImageDimensions", [&] {
        BitmapInfo bi(filename ? filename : L"");
        // A failed query may have left `bi` half filled; a fresh BitmapInfo makes the size
        // returned the default one instead.
        if (TheManager->GetImageInfo(&bi) != BMMRES_SUCCESS) bi = BitmapInfo();
        width = bi.Width();
        height = bi.Height();
    });
}

// Fills the caller's 32-bit bitmap with the file's values, four bytes a pixel in the order blue,
// green, red, alpha. The image is not scaled: only the overlap from the top left corner is copied,
// and where the image is smaller the rest of the caller's bitmap keeps its bytes.
KELDRA_API bool LoadImageToDotnetBitmap(const wchar_t* filename, uint8_t* firstPixel, int stride, int width,
                                        int height) {
    return ExportGuard("LoadImageToDotnetBitmap", false, [&]() -> bool {
        // The stride may be negative for a bitmap stored bottom-up, so its size is what counts:
        // 100 pixels need at least 400 bytes a row. The 64-bit arithmetic keeps both sides from
        // overflowing.
        if (!filename || !firstPixel || width <= 0 || height <= 0 ||
            std::abs(static_cast<int64_t>(stride)) < int64_t{width} * 4) {
            LogMessage(L"Keldra ERROR: LoadImageToDotnetBitmap was given no bitmap to fill");
            return false;
        }
        BitmapInfo bi(filename);
        TheManager->GetImageInfo(&bi);
        OwnedBitmap bm;
        {
            GammaOff off;
            // Set after GetImageInfo, which may have filled in the file's own gamma; gamma 1.0
            // with correction off keeps the load from altering the stored values.
            bi.ResetFlags(BMM_CUSTOM_FILEGAMMA);
            bi.SetGamma(1.0f);
            bi.SetCustomGamma(1.0f);
            bm.reset(TheManager->Load(&bi));
        }
        if (!bm) {
            LogMessage(L"Error loading image at LoadImageToDotnetBitmap");
            return false;
        }
        const int w = std::min(width, bm->Width()), h = std::min(height, bm->Height());
        if (w < bm->Width() || h < bm->Height())
            LogFormat(
                L"Keldra: the image (%i x %i) is larger than its bitmap (%i x %i); the rest is left out",
                bm->Width(), bm->Height(), width, height);
        std::vector<BMM_Color_fl> row(static_cast<size_t>(w));
        // The first guard ended with its block, so correction is switched off again for reading
        // the pixels.
        GammaOff off;
        for (int y = 0; y < h; ++y) {
            bm->GetLinearPixels(0, y, w, row.data());
            // Widened before multiplying, so that large images do not overflow an int and a
            // negative stride steps backwards.
            uint8_t* d = firstPixel + static_cast<ptrdiff_t>(y) * stride;
            for (int x = 0; x < w; ++x, d += 4) {
                d[0] = Byte01(row[static_cast<size_t>(x)].b);
                d[1] = Byte01(row[static_cast<size_t>(x)].g);
                d[2] = Byte01(row[static_cast<size_t>(x)].r);
                d[3] = Byte01(row[static_cast<size_t>(x)].a);
            }
        }
        return true;
    });
}

// Writes the record's image, stretched to exactly `width` x `height`, as three bytes a pixel in
// the order blue, green, red. Keeping the aspect is up to the caller. An unloaded record is loaded
// for the duration of the call only.
KELDRA_API int GetThumbnail(int id, int width, int height, uint8_t* firstPixel, int stride) {
    return ExportGuard("GetThumbnail", 0, [&]() -> int {
        if (width <= 0 || height <= 0 || !firstPixel ||
            std::abs(static_cast<int64_t>(stride)) < int64_t{width} * 3)
            return 0;
        ImageRecord* r = FindRecord(id);
        if (!r) return 0;
        // Noted before EnsureLoaded changes it, so that a record that was already loaded stays
        // loaded.
        const bool wasUnloaded = !r->loaded;
        // Caught here rather than left to ExportGuard, so that the log names the image.
        try {
            EnsureLoaded(r);
        } catch (const std::exception& e) {
            LogFormat(L"Keldra ERROR: no thumbnail of image %i: %ls", id, WideFromUtf8(e.what()).c_str());
            return 0;
        }
        // Unloaded again however the thumbnail ends.
        struct Unload {
            ImageRecord* r;
            bool again;
            ~Unload() {
                if (again) UnloadImageRecord(r);
            }
        } unload{r, wasUnloaded};
        // Checked after the guard is in place, so this return also unloads the record again.
        if (!r->bitmap) return 0;
        BitmapInfo bi;
        bi.SetType(BMM_TRUE_64);
        // Bitmap sides are 16-bit; without the limit, a width of 65536 would wrap to 0 in the
        // cast.
        bi.SetWidth(static_cast<WORD>(std::min(width, 65535)));
        bi.SetHeight(static_cast<WORD>(std::min(height, 65535)));
        OwnedBitmap thumb(TheManager->Create(&bi));
        if (!thumb || !thumb->CopyImage(r->bitmap, COPY_IMAGE_RESIZE_HI_QUALITY)) return 0;
        const int w = thumb->Width(), h = thumb->Height();
        std::vector<BMM_Color_64> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            thumb->GetPixels(0, y, w, row.data());
            uint8_t* d = firstPixel + static_cast<ptrdiff_t>(y) * stride;
            for (int x = 0; x < w; ++x, d += 3) {
                const BMM_Color_64& c = row[static_cast<size_t>(x)];
                // The high byte of a 16-bit channel is its 8-bit value: 0x8000 becomes 0x80, and
                // 0xFFFF becomes 0xFF.
                d[0] = static_cast<uint8_t>(c.b >> 8);
                d[1] = static_cast<uint8_t>(c.g >> 8);
                d[2] = static_cast<uint8_t>(c.r >> 8);
            }
        }
        return 1;
    });
}

KELDRA_API bool AddFromClipboard(int id, const char* cachePath, int& width, int& height) {
    return ExportGuard("AddFromClipboard", false, [&]() -> bool {
#ifdef KELDRA_NO_WINDOW_SYSTEM
        (void)id, (void)cachePath, (void)width, (void)height;
        return false;  // a host without windows has no clipboard
#else
        // An empty result covers both a clipboard without a bitmap and one that could not be read;
        // neither is logged here.
        const PackedDib dib = ClipboardDib();
        if (dib.empty()) return false;
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
        // Passing the DIB's own size as the target makes an exact copy without resizing. The
        // height goes in without its sign, which only tells the row order.
        OwnedBitmap bm(BitmapFromDib(dib, h->biWidth, h->biHeight < 0 ? -h->biHeight : h->biHeight));
        if (!bm) {
            LogMessage(L"Keldra ERROR: the clipboard's bitmap cannot be read");
            return false;
        }
        width = bm->Width();
        height = bm->Height();
        // Comes last, so a record is registered only for a bitmap that was read whole.
        MakeCopyRecord(id, bm.get(), cachePath);
        return true;
#endif
    });
}
