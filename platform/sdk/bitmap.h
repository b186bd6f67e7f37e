// Host bitmaps: descriptions, bitmaps with their pixel storage, and the bitmap
// manager that creates, loads and writes them. Every pixel layout the image
// store names can be created, read as linear float or 16-bit RGBA and written in
// both forms, converted to the bitmap's own type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/gbuffer.h"
#include "platform/sdk/max_types.h"

// Host bitmap type codes.
enum : int {
    BMM_NO_TYPE = 0,
    BMM_GRAY_8 = 3,
    BMM_GRAY_16 = 4,
    BMM_TRUE_32 = 6,         // RGBA, 8 bits a channel
    BMM_TRUE_64 = 7,         // RGBA, 16 bits a channel
    BMM_TRUE_24 = 8,         // RGB, 8 bits a channel
    BMM_TRUE_48 = 9,         // RGB, 16 bits a channel
    BMM_REALPIX_32 = 16,     // shared-exponent RGB (RGBE) with an 8-bit alpha, 8 bytes
    BMM_FLOAT_RGBA_32 = 17,  // RGBA, 32-bit float a channel
    BMM_FLOAT_GRAY_32 = 18,  // grey, 32-bit float
    BMM_FLOAT_RGB_32 = 19,   // RGB, 32-bit float a channel
    BMM_FLOAT_A_32 = 20,     // one 32-bit float channel
};

// Result codes of loads and writes.
typedef int BMMRES;
enum : int {
    BMMRES_SUCCESS = 0,
    BMMRES_ERRORTAKENCARE = 1,
    BMMRES_FILENOTFOUND = 2,
    BMMRES_MEMORYERROR = 3,
    BMMRES_NODRIVER = 4,  // no reader or writer for the file's format
    BMMRES_IOERROR = 5,
    BMMRES_INVALIDFORMAT = 6,
    BMMRES_CORRUPTFILE = 7,
    BMMRES_BADPARAMETER = 8,
    BMMRES_INTERNALERROR = 9,
};

// Description flags.
enum : unsigned {
    BMM_CUSTOM_GAMMA = 1u << 0,
    BMM_CUSTOM_FILEGAMMA = 1u << 1,
    MAP_HAS_ALPHA = 1u << 2,  // the image's alpha is meant (not just opaque)
};

// Frame number of a single-frame write.
constexpr int BMM_SINGLEFRAME = -2000000;

// Image copy modes.
enum : int {
    COPY_IMAGE_CROP = 0,
    COPY_IMAGE_RESIZE_LO_QUALITY = 1,
    COPY_IMAGE_RESIZE_HI_QUALITY = 2,
    COPY_IMAGE_USE_CUSTOM = 3,
};

// Bytes a pixel of each type's storage, 0 for a type the host does not store.
HOST_EXPORT int BitmapTypeStorageBytes(int type);
HOST_EXPORT bool BitmapTypeIsFloat(int type);
HOST_EXPORT bool BitmapTypeHasAlpha(int type);

class HOST_EXPORT BitmapInfo {
public:
    BitmapInfo() = default;
    BitmapInfo(const std::wstring& name) : name_(name) {}

    WORD Width() const { return width_; }
    WORD Height() const { return height_; }
    void SetWidth(WORD w) { width_ = w; }
    void SetHeight(WORD h) { height_ = h; }
    int Type() const { return type_; }
    void SetType(int t) { type_ = t; }
    float Aspect() const { return aspect_; }
    void SetAspect(float a) { aspect_ = a; }
    float Gamma() const { return gamma_; }
    void SetGamma(float g) { gamma_ = g; }
    float CustomGamma() const { return customGamma_; }
    void SetCustomGamma(float g) { customGamma_ = g; }
    unsigned Flags() const { return flags_; }
    void SetFlags(unsigned f) { flags_ |= f; }
    void ResetFlags(unsigned f) { flags_ &= ~f; }
    // The gamma a file is read or written with: the custom gamma when a custom
    // flag is set, else `defaultGamma`.
    float GetEffectiveGamma(float defaultGamma) const;

    // The name: the full path of the file (the image store keeps a record's
    // cache-file path here).
    const MCHAR* Name() const { return name_.c_str(); }
    void SetName(const MCHAR* n) { name_ = n ? n : L""; }
    const MCHAR* Filename() const { return name_.c_str(); }
    const MCHAR* Device() const { return device_.c_str(); }
    void SetDevice(const MCHAR* d) { device_ = d ? d : L""; }
    // A second path some callers keep beside the name (the folder of a file).
    const MCHAR* Path() const { return path_.c_str(); }
    void SetPath(const MCHAR* p) { path_ = p ? p : L""; }

    // Copies the image information (size, type, aspect, gamma values, flags),
    // not the name, device or path.
    void CopyImageInfo(const BitmapInfo* from);

private:
    WORD width_ = 0, height_ = 0;
    int type_ = BMM_NO_TYPE;
    float aspect_ = 1.0f;
    float gamma_ = 1.0f;
    float customGamma_ = 1.0f;
    unsigned flags_ = 0;
    std::wstring name_, device_, path_;
};

// The pixels of a bitmap in its type's layout. Reads and writes outside the
// bitmap are refused (result 0) and touch nothing.
class HOST_EXPORT BitmapStorage {
public:
    BitmapStorage(int width, int height, int type);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Type() const { return type_; }
    bool IsHighDynamicRange() const { return BitmapTypeIsFloat(type_); }

    // Linear floats RGBA; grey types read (v, v, v, 1), types without alpha read alpha 1.
    int GetLinearPixels(int x, int y, int count, BMM_Color_fl* dest) const;
    // RGBA as 16-bit values; 8 to 16 bits is x257, float is clamped and rounded.
    int Get16Gamma(int x, int y, int count, BMM_Color_64* dest) const;
    int PutPixels(int x, int y, int count, const BMM_Color_fl* src);
    int Put16Gamma(int x, int y, int count, const BMM_Color_64* src);

    // The render's auxiliary channels, or null when the bitmap has none.
    GBuffer* GetGBuffer() { return gbuffer_.get(); }
    const GBuffer* GetGBuffer() const { return gbuffer_.get(); }
    // Makes (or remakes) the G-buffer with the given channels; 0 removes it.
    GBuffer* CreateChannels(ULONG channels);
    // Takes a copy of the G-buffer of `from` (channels and ranges) when it has
    // one of this storage's size, else removes this one's. 1 when copied.
    int CopyChannels(const BitmapStorage* from);

    BYTE* Data() { return data_.get(); }
    const BYTE* Data() const { return data_.get(); }
    size_t RowBytes() const { return rowBytes_; }

private:
    bool InBounds(int x, int y, int count) const;
    int width_, height_, type_;
    size_t rowBytes_;
    // Zeroed storage from calloc: large bitmaps get fresh zero pages lazily
    // instead of being cleared byte by byte on one thread.
    struct FreeBytes {
        void operator()(BYTE* p) const;
    };
    std::unique_ptr<BYTE[], FreeBytes> data_;
    std::unique_ptr<GBuffer> gbuffer_;
};

class HOST_EXPORT Bitmap {
public:
    // Bitmaps are made by the bitmap manager only.
    explicit Bitmap(const BitmapInfo& bi);
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int Width() const { return storage_->Width(); }
    int Height() const { return storage_->Height(); }
    int Type() const { return storage_->Type(); }
    float Aspect() const { return info_.Aspect(); }
    BitmapStorage* Storage() { return storage_.get(); }
    const BitmapStorage* Storage() const { return storage_.get(); }
    BitmapInfo& Info() { return info_; }
    const BitmapInfo& Info() const { return info_; }

    int GetLinearPixels(int x, int y, int count, BMM_Color_fl* dest) const {
        return storage_->GetLinearPixels(x, y, count, dest);
    }
    int GetPixels(int x, int y, int count, BMM_Color_64* dest) const {
        return storage_->Get16Gamma(x, y, count, dest);
    }
    int PutPixels(int x, int y, int count, const BMM_Color_fl* src) {
        return storage_->PutPixels(x, y, count, src);
    }
    int PutPixels(int x, int y, int count, const BMM_Color_64* src) {
        return storage_->Put16Gamma(x, y, count, src);
    }

    // Copies `from` into this bitmap, converting to this bitmap's type. Crop mode
    // copies without scaling (the overlap; the rest is `fill`); the resize modes
    // scale the whole source to this bitmap's size (high quality: a filtered
    // resize). Returns 1 on success.
    int CopyImage(const Bitmap* from, int operation, BMM_Color_fl fill = {});
    // CopyImage copies pixels only; this copies the render's G-buffer as well
    // (same size only). 1 when `from` had one and it was copied.
    int CopyChannels(const Bitmap* from) { return storage_->CopyChannels(from ? from->Storage() : nullptr); }

    // Fills the bitmap from a device-independent bitmap: 32 bits a pixel, blue,
    // green, red, alpha, rows `rowBytes` apart, bottom-up unless `topDown`.
    // The pixels' alpha is taken as it is (255 where the source has none).
    int FromDib(const BYTE* bits, int width, int height, int rowBytes, bool topDown);

    // Output: the description names the file; Write stores this bitmap's pixels
    // in the format the file's extension says. Each returns a result code.
    BMMRES OpenOutput(BitmapInfo* bi);
    BMMRES Write(BitmapInfo* bi, int frame = BMM_SINGLEFRAME);
    BMMRES Close(BitmapInfo* bi);
    // 1 when `bi` names an output opened on this bitmap.
    int FindOutput(BitmapInfo* bi) const;
    // The output's I/O module on linear storage: true when Write keeps this
    // bitmap's values linear in the file `bi` names (OpenEXR, Radiance HDR, and
    // TIFF from float pixels, which it writes in float).
    bool OutputUsesLinearStorage(const BitmapInfo* bi) const;

    // Frees the bitmap through the manager.
    void DeleteThis();

private:
    BitmapInfo info_;
    std::unique_ptr<BitmapStorage> storage_;
    std::vector<std::wstring> outputs_;
};

class HOST_EXPORT BitmapManager {
public:
    // A new bitmap of the description's type and size; null when the size is 0,
    // the type unknown or memory runs out.
    Bitmap* Create(BitmapInfo* bi);
    // Loads the file the description names. On success the description holds
    // the file's size and type (float files as 17, 16-bit as 7, 8-bit as 6 or 8,
    // grey as 3, 4 or 18) and the bitmap is returned; else null with `status`.
    Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
    // Reads only the description of a file (size, type).
    BMMRES GetImageInfo(BitmapInfo* bi);
    // The host's image dialogs over `owner`, titled `title`, asked through the
    // host's dialog service and filtered to the formats Load reads. TRUE when a
    // file was chosen: `bi` then names it. The output dialog also sets the file's
    // gamma: BMM_CUSTOM_GAMMA and the custom gamma when the user chose one, the
    // flag cleared otherwise.
    BOOL SelectFileInput(BitmapInfo* bi, HWND owner, const MCHAR* title);
    BOOL SelectFileOutput(BitmapInfo* bi, HWND owner, const MCHAR* title);
    // True when the file's format keeps linear values (EXR, HDR, float TIFF).
    bool HasLinearStorage(const MCHAR* filename) const;
    // Silent mode: the manager shows no error boxes (there are none here; kept
    // because callers set and restore it).
    BOOL SetSilentMode(BOOL s) {
        BOOL old = silent_;
        silent_ = s;
        return old;
    }
    BOOL SilentMode() const { return silent_; }

    // Bitmaps alive now (for tests of ownership).
    int LiveBitmaps() const;

private:
    BOOL silent_ = FALSE;
};

extern HOST_EXPORT BitmapManager* TheManager;
