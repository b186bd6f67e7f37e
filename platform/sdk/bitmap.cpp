/*
 * Stores images in a choice of packed pixel layouts and converts rows of pixels between those
 * layouts and two exchange forms, float RGBA and 16-bit RGBA. The storage class owns the bytes and
 * an optional G-buffer; a bitmap pairs one storage with its description and a list of output
 * names, and the manager creates bitmaps after checking the description. Float reads decode gamma
 * for integer layouts, while the other transfers move values in their stored encoding. Row
 * transfers return 1 when done and 0 when the pointer is null or the span does not fit.
 */
#include "platform/sdk/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sdk/gamma.h"

namespace {

// Shared by all bitmaps in the process; atomic so that creating and deleting on different threads
// keeps the count right.
std::atomic<int> g_liveBitmaps{0};
BitmapManager g_manager;

inline float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;  // NaN and negatives
    return v < 1.0f ? v : 1.0f;
}
// Adding 0.5 before the cast rounds to nearest instead of truncating: 0.5 gives 127.5 + 0.5 = 128.
inline BYTE To8(float v) { return static_cast<BYTE>(Clamp01(v) * 255.0f + 0.5f); }
inline WORD To16(float v) { return static_cast<WORD>(Clamp01(v) * 65535.0f + 0.5f); }
inline float From8(BYTE b) { return static_cast<float>(b) / 255.0f; }
inline float From16(WORD w) { return static_cast<float>(w) / 65535.0f; }
// 65535 is 255 * 257, so dividing by 257 maps the full ranges onto each other, and adding 128
// rounds to nearest: 128 gives 0, 129 gives 1. A byte widened by * 257 comes back unchanged.
inline BYTE W16To8(WORD w) { return static_cast<BYTE>((static_cast<unsigned>(w) + 128u) / 257u); }

// Grey from a colour: the colour itself when it is already grey, so grey images
// survive a round trip through RGBA exactly.
inline float Grey(float r, float g, float b) {
    if (r == g && g == b) return r;
    // Rec. 709 luminance weights, which sum to 1, so white stays at 1.
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// Shared-exponent RGB (Ward's RGBE).
void EncodeRGBE(float r, float g, float b, BYTE* out) {
    r = std::max(r, 0.0f);
    g = std::max(g, 0.0f);
    b = std::max(b, 0.0f);
    // std::max returns its first argument when the comparison fails, so a NaN passes through the
    // clamps above and has to be removed here.
    if (std::isnan(r)) r = 0;
    if (std::isnan(g)) g = 0;
    if (std::isnan(b)) b = 0;
    float m = std::max(r, std::max(g, b));
    // An exponent byte of 0 is the mark for black that DecodeRGBE tests first.
    if (m < 1e-32f) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    int e;
    // frexp splits m into a fraction in [0.5, 1) and a power of two, so scale equals 256 / 2^e and
    // the largest channel lands in 128..255. For (1, 0.5, 0.25), e is 1 and scale is 128, which
    // stores 128, 64, 32 and the exponent byte 129.
    float scale = std::frexp(m, &e) * 256.0f / m;
    out[0] = static_cast<BYTE>(std::min(255.0f, r * scale));
    out[1] = static_cast<BYTE>(std::min(255.0f, g * scale));
    out[2] = static_cast<BYTE>(std::min(255.0f, b * scale));
    out[3] = static_cast<BYTE>(std::clamp(e + 128, 0, 255));
}

void DecodeRGBE(const BYTE* in, float* rgb) {
    if (in[3] == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Undoes the 128 bias and the factor of 256 (8 bits) in one step: exponent byte 129 gives
    // 2^-7, or 1/128.
    float f = std::ldexp(1.0f, static_cast<int>(in[3]) - (128 + 8));
    // The encoder truncates, so the added half puts the result in the middle of the step: byte 128
    // with exponent 129 reads as 128.5 / 128, about 1.004. A zero byte beside a brighter channel
    // reads as half a step, not as 0.
    rgb[0] = (in[0] + 0.5f) * f;
    rgb[1] = (in[1] + 0.5f) * f;
    rgb[2] = (in[2] + 0.5f) * f;
}

}  // namespace

BitmapManager* TheManager = &g_manager;

// Bytes per pixel, used for both row size and pixel offsets, so it must agree with the strides in
// the transfer methods below. The result 0 marks an unknown type, which BitmapManager::Create
// refuses.
int BitmapTypeStorageBytes(int type) {
    switch (type) {
        case BMM_GRAY_8: return 1;
        case BMM_GRAY_16: return 2;
        case BMM_TRUE_32: return 4;
        case BMM_TRUE_64: return 8;
        case BMM_TRUE_24: return 3;
        case BMM_TRUE_48: return 6;
        // Four RGBE bytes, then alpha in the fifth; the last three are never written and keep
        // their initial zero.
        case BMM_REALPIX_32: return 8;
        case BMM_FLOAT_RGBA_32: return 16;
        case BMM_FLOAT_GRAY_32: return 4;
        case BMM_FLOAT_RGB_32: return 12;
        case BMM_FLOAT_A_32: return 4;
        default: return 0;
    }
}

// Float layouts hold linear values, so GetLinearPixels skips gamma decoding for the types listed
// here.
bool BitmapTypeIsFloat(int type) {
    return type == BMM_REALPIX_32 || type == BMM_FLOAT_RGBA_32 || type == BMM_FLOAT_GRAY_32 ||
           type == BMM_FLOAT_RGB_32 || type == BMM_FLOAT_A_32;
}

bool BitmapTypeHasAlpha(int type) {
    return type == BMM_TRUE_32 || type == BMM_TRUE_64 || type == BMM_REALPIX_32 ||
           type == BMM_FLOAT_RGBA_32 || type == BMM_FLOAT_A_32;
}

// ---- BitmapInfo ----

float BitmapInfo::GetEffectiveGamma(float defaultGamma) const {
    if (flags_ & (BMM_CUSTOM_GAMMA | BMM_CUSTOM_FILEGAMMA)) return customGamma_;
    return defaultGamma;
}

void BitmapInfo::CopyImageInfo(const BitmapInfo* from) {
    if (!from) return;
    // The name is not among the copied fields, so the target keeps its own.
    width_ = from->width_;
    height_ = from->height_;
    type_ = from->type_;
    aspect_ = from->aspect_;
    gamma_ = from->gamma_;
    customGamma_ = from->customGamma_;
    flags_ = from->flags_;
}

// ---- BitmapStorage ----

void BitmapStorage::FreeBytes::operator()(BYTE* p) const { std::free(p); }

BitmapStorage::BitmapStorage(int width, int height, int type) : width_(width), height_(height), type_(type) {
    // Rows are packed without padding, so a pixel starts at y * rowBytes_ + x * bytes per pixel.
    // The factors are widened before multiplying, as the product may not fit an int.
    rowBytes_ = static_cast<size_t>(width) * static_cast<size_t>(BitmapTypeStorageBytes(type));
    const size_t bytes = rowBytes_ * static_cast<size_t>(height);
    // Zeroed memory makes a new image black, and transparent where the layout has alpha. An empty
    // image still asks for one byte, because calloc(0) may return null, which would look like a
    // failed allocation. FreeBytes must use std::free to match.
    data_.reset(static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)));
    if (!data_) throw std::bad_alloc();
}

GBuffer* BitmapStorage::CreateChannels(ULONG channels) {
    // Replaces the earlier G-buffer, so pointers to it must not be kept across this call. Zero
    // channels just removes it and returns null.
    gbuffer_.reset(channels ? new GBuffer(width_, height_, channels) : nullptr);
    return gbuffer_.get();
}

int BitmapStorage::CopyChannels(const BitmapStorage* from) {
    const GBuffer* gb = from ? from->GetGBuffer() : nullptr;
    if (!gb || gb->Width() != width_ || gb->Height() != height_) {
        // A missing source or a different size also drops the channels already here, so data that
        // does not belong to the image is not left behind.
        gbuffer_.reset();
        return 0;
    }
    // Copying from itself keeps the buffer as it is; otherwise this storage gets a copy of its
    // own.
    if (gb != gbuffer_.get()) gbuffer_ = std::make_unique<GBuffer>(*gb);
    return 1;
}

bool BitmapStorage::InBounds(int x, int y, int count) const {
    if (x < 0 || y < 0 || count < 0 || y >= height_) return false;
    // The span must fit whole, as nothing is clipped. The sum is 64-bit because x + count can
    // overflow an int: x = 10 with count = 2147483647 must fail, not wrap to a negative number. A
    // count of 0 passes even at x = width_.
    return static_cast<int64_t>(x) + count <= width_;
}

int BitmapStorage::GetLinearPixels(int x, int y, int count, BMM_Color_fl* dest) const {
    if (!dest || !InBounds(x, y, count)) return 0;
    const BYTE* p = data_.get() + static_cast<size_t>(y) * rowBytes_ +
                    static_cast<size_t>(x) * BitmapTypeStorageBytes(type_);
    if (type_ == BMM_FLOAT_RGBA_32) {  // the store's working type: one copy a row
        std::memcpy(dest, p, static_cast<size_t>(count) * 16);
        return 1;
    }
    const bool gamma = gammaMgr.IsEnabled() && !BitmapTypeIsFloat(type_);
    // Applied to colour only; alpha is coverage and is read without decoding.
    auto dec = [gamma](float v) { return gamma ? gammaMgr.DecodeStored(v) : v; };
    for (int i = 0; i < count; ++i) {
        BMM_Color_fl& c = dest[i];
        switch (type_) {
            case BMM_GRAY_8: {
                float v = dec(From8(p[i]));
                c = {v, v, v, 1.0f};
                break;
            }
            case BMM_GRAY_16: {
                WORD w;
                std::memcpy(&w, p + 2 * i, 2);
                float v = dec(From16(w));
                c = {v, v, v, 1.0f};
                break;
            }
            case BMM_TRUE_32: {
                const BYTE* q = p + 4 * i;
                c = {dec(From8(q[0])), dec(From8(q[1])), dec(From8(q[2])), From8(q[3])};
                break;
            }
            case BMM_TRUE_24: {
                const BYTE* q = p + 3 * i;
                c = {dec(From8(q[0])), dec(From8(q[1])), dec(From8(q[2])), 1.0f};
                break;
            }
            case BMM_TRUE_64: {
                WORD w[4];
                std::memcpy(w, p + 8 * i, 8);
                c = {dec(From16(w[0])), dec(From16(w[1])), dec(From16(w[2])), From16(w[3])};
                break;
            }
            case BMM_TRUE_48: {
                WORD w[3];
                std::memcpy(w, p + 6 * i, 6);
                c = {dec(From16(w[0])), dec(From16(w[1])), dec(From16(w[2])), 1.0f};
                break;
            }
            case BMM_REALPIX_32: {
                float rgb[3];
                DecodeRGBE(p + 8 * i, rgb);
                c = {rgb[0], rgb[1], rgb[2], From8(p[8 * i + 4])};
                break;
            }
            case BMM_FLOAT_RGBA_32: std::memcpy(&c, p + 16 * i, 16); break;
            case BMM_FLOAT_RGB_32: {
                float f[3];
                std::memcpy(f, p + 12 * i, 12);
                c = {f[0], f[1], f[2], 1.0f};
                break;
            }
            case BMM_FLOAT_GRAY_32: {
                float v;
                std::memcpy(&v, p + 4 * i, 4);
                c = {v, v, v, 1.0f};
                break;
            }
            case BMM_FLOAT_A_32: {
                float v;
                std::memcpy(&v, p + 4 * i, 4);
                // An alpha-only pixel shows its alpha as grey too, so it is visible when read as a
                // colour.
                c = {v, v, v, v};
                break;
            }
            default: c = {};
        }
    }
    return 1;
}

// Stores values as given, with no gamma step. For integer layouts the caller therefore passes
// values in the stored encoding, and with gamma on GetLinearPixels returns them decoded. Integer
// layouts clamp to 0..1; plain float layouts keep negatives and values above 1.
int BitmapStorage::PutPixels(int x, int y, int count, const BMM_Color_fl* src) {
    if (!src || !InBounds(x, y, count)) return 0;
    BYTE* p = data_.get() + static_cast<size_t>(y) * rowBytes_ +
              static_cast<size_t>(x) * BitmapTypeStorageBytes(type_);
    if (type_ == BMM_FLOAT_RGBA_32) {
        std::memcpy(p, src, static_cast<size_t>(count) * 16);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const BMM_Color_fl& c = src[i];
        switch (type_) {
            case BMM_GRAY_8: p[i] = To8(Grey(c.r, c.g, c.b)); break;
            case BMM_GRAY_16: {
                WORD w = To16(Grey(c.r, c.g, c.b));
                std::memcpy(p + 2 * i, &w, 2);
                break;
            }
            case BMM_TRUE_32: {
                BYTE* q = p + 4 * i;
                q[0] = To8(c.r);
                q[1] = To8(c.g);
                q[2] = To8(c.b);
                q[3] = To8(c.a);
                break;
            }
            case BMM_TRUE_24: {
                BYTE* q = p + 3 * i;
                q[0] = To8(c.r);
                q[1] = To8(c.g);
                q[2] = To8(c.b);
                break;
            }
            case BMM_TRUE_64: {
                WORD w[4] = {To16(c.r), To16(c.g), To16(c.b), To16(c.a)};
                std::memcpy(p + 8 * i, w, 8);
                break;
            }
            case BMM_TRUE_48: {
                WORD w[3] = {To16(c.r), To16(c.g), To16(c.b)};
                std::memcpy(p + 6 * i, w, 6);
                break;
            }
            case BMM_REALPIX_32:
                EncodeRGBE(c.r, c.g, c.b, p + 8 * i);
                p[8 * i + 4] = To8(c.a);
                break;
            case BMM_FLOAT_RGBA_32: std::memcpy(p + 16 * i, &c, 16); break;
            case BMM_FLOAT_RGB_32: {
                float f[3] = {c.r, c.g, c.b};
                std::memcpy(p + 12 * i, f, 12);
                break;
            }
            case BMM_FLOAT_GRAY_32: {
                float v = Grey(c.r, c.g, c.b);
                std::memcpy(p + 4 * i, &v, 4);
                break;
            }
            case BMM_FLOAT_A_32: std::memcpy(p + 4 * i, &c.a, 4); break;
            default: break;
        }
    }
    return 1;
}

// Returns the stored code values without gamma decoding. Bytes widen by * 257, which reaches both
// ends of the range: 255 becomes 65535 and 128 becomes 32896. Layouts without alpha report it as
// opaque, 65535.
int BitmapStorage::Get16Gamma(int x, int y, int count, BMM_Color_64* dest) const {
    if (!dest || !InBounds(x, y, count)) return 0;
    const BYTE* p = data_.get() + static_cast<size_t>(y) * rowBytes_ +
                    static_cast<size_t>(x) * BitmapTypeStorageBytes(type_);
    for (int i = 0; i < count; ++i) {
        BMM_Color_64& c = dest[i];
        switch (type_) {
            case BMM_GRAY_8:
                c.r = c.g = c.b = static_cast<WORD>(p[i] * 257);
                c.a = 65535;
                break;
            case BMM_TRUE_32: {
                const BYTE* q = p + 4 * i;
                c = {static_cast<WORD>(q[0] * 257), static_cast<WORD>(q[1] * 257),
                     static_cast<WORD>(q[2] * 257), static_cast<WORD>(q[3] * 257)};
                break;
            }
            case BMM_TRUE_24: {
                const BYTE* q = p + 3 * i;
                c = {static_cast<WORD>(q[0] * 257), static_cast<WORD>(q[1] * 257),
                     static_cast<WORD>(q[2] * 257), 65535};
                break;
            }
            case BMM_GRAY_16: {
                WORD w;
                std::memcpy(&w, p + 2 * i, 2);
                c = {w, w, w, 65535};
                break;
            }
            case BMM_TRUE_64: std::memcpy(&c, p + 8 * i, 8); break;
            case BMM_TRUE_48: {
                WORD w[3];
                std::memcpy(w, p + 6 * i, 6);
                c = {w[0], w[1], w[2], 65535};
                break;
            }
            default: {  // float layouts: the float read, which the gamma switch never changes
                BMM_Color_fl f;
                GetLinearPixels(x + i, y, 1, &f);
                // To16 clamps, so a float value of 2.0 reads as 65535.
                c = {To16(f.r), To16(f.g), To16(f.b), To16(f.a)};
            }
        }
    }
    return 1;
}

// The inverse of Get16Gamma for the integer layouts: words are stored directly or narrowed with
// W16To8. Other cases go through PutPixels one pixel at a time.
int BitmapStorage::Put16Gamma(int x, int y, int count, const BMM_Color_64* src) {
    if (!src || !InBounds(x, y, count)) return 0;
    BYTE* p = data_.get() + static_cast<size_t>(y) * rowBytes_ +
              static_cast<size_t>(x) * BitmapTypeStorageBytes(type_);
    for (int i = 0; i < count; ++i) {
        const BMM_Color_64& c = src[i];
        switch (type_) {
            case BMM_TRUE_32: {
                BYTE* q = p + 4 * i;
                q[0] = W16To8(c.r);
                q[1] = W16To8(c.g);
                q[2] = W16To8(c.b);
                q[3] = W16To8(c.a);
                break;
            }
            case BMM_TRUE_24: {
                BYTE* q = p + 3 * i;
                q[0] = W16To8(c.r);
                q[1] = W16To8(c.g);
                q[2] = W16To8(c.b);
                break;
            }
            case BMM_TRUE_64: std::memcpy(p + 8 * i, &c, 8); break;
            case BMM_TRUE_48: {
                WORD w[3] = {c.r, c.g, c.b};
                std::memcpy(p + 6 * i, w, 6);
                break;
            }
            case BMM_GRAY_16:
                // Equal channels are stored as the exact word. A real colour falls through to the
                // float path, where Grey weighs the channels.
                if (c.r == c.g && c.g == c.b) {
                    std::memcpy(p + 2 * i, &c.r, 2);
                    break;
                }
                [[fallthrough]];
            default: {
                BMM_Color_fl f(From16(c.r), From16(c.g), From16(c.b), From16(c.a));
                PutPixels(x + i, y, 1, &f);
            }
        }
    }
    return 1;
}

// ---- Bitmap ----

Bitmap::Bitmap(const BitmapInfo& bi)
    : info_(bi), storage_(std::make_unique<BitmapStorage>(bi.Width(), bi.Height(), bi.Type())) {
    // Reached only once the storage exists, so a failed allocation leaves the count unchanged.
    ++g_liveBitmaps;
}

void Bitmap::DeleteThis() {
    // Pairs with the increment in the constructor. The caller's pointer is dead after this call.
    --g_liveBitmaps;
    delete this;
}

int Bitmap::FromDib(const BYTE* bits, int width, int height, int rowBytes, bool topDown) {
    // A larger image is refused; a smaller one fills the top-left corner and leaves the other
    // pixels as they were.
    if (!bits || width <= 0 || height <= 0 || width > Width() || height > Height()) return 0;
    std::vector<BMM_Color_fl> row(width);
    for (int y = 0; y < height; ++y) {
        // Bottom-up images store the last row first: with height 3, y = 0 reads source row 2. The
        // cast keeps the byte offset from overflowing an int in large images.
        const BYTE* src = bits + static_cast<ptrdiff_t>(topDown ? y : height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const BYTE* q = src + 4 * x;
            // DIB pixels are 4 bytes in blue, green, red, alpha order, so red and blue swap places
            // here.
            row[x] = {From8(q[2]), From8(q[1]), From8(q[0]), From8(q[3])};
        }
        PutPixels(0, y, width, row.data());
    }
    return 1;
}

int Bitmap::FindOutput(BitmapInfo* bi) const {
    if (!bi) return 0;
    // Names are compared exactly, including case.
    return std::find(outputs_.begin(), outputs_.end(), std::wstring(bi->Name())) != outputs_.end();
}

BMMRES Bitmap::OpenOutput(BitmapInfo* bi) {
    if (!bi || !*bi->Name()) return BMMRES_BADPARAMETER;
    // Opening only records the name, and a name is held once. Opening it again succeeds, and a
    // single Close removes it.
    if (!FindOutput(bi)) outputs_.push_back(bi->Name());
    return BMMRES_SUCCESS;
}

BMMRES Bitmap::Close(BitmapInfo* bi) {
    if (!bi) return BMMRES_BADPARAMETER;
    // Closing a name that was never opened also succeeds.
    std::erase(outputs_, std::wstring(bi->Name()));
    return BMMRES_SUCCESS;
}

// ---- BitmapManager ----

Bitmap* BitmapManager::Create(BitmapInfo* bi) {
    // Both checks come before allocation: an empty image or a type without a known pixel size
    // yields null.
    if (!bi || bi->Width() == 0 || bi->Height() == 0 || BitmapTypeStorageBytes(bi->Type()) == 0)
        return nullptr;
    // Turns running out of memory into null, so one null check covers this failure and the
    // refusals above.
    try {
        return new Bitmap(*bi);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int BitmapManager::LiveBitmaps() const { return g_liveBitmaps.load(); }
