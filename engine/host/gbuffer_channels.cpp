// The G-buffer channels of a closed render turned into displayable records: id
// channels through the host's id colours, depth and velocity through the ranges
// the renderer reported, the rest by their own values.
#include "engine/host/gbuffer_channels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/exports.h"
#include "engine/store/cache_file.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/live_buffer.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/gbuffer.h"

namespace Keldra2 {
namespace {

// Converts one G-buffer channel of a loaded render into a new bitmap and registers it as an image
// record under the caller's id. GetGBufferChannelIDs reports which channels exist as a bit mask,
// and GetGBufferChannel accepts a single bit of such a mask. The bit's position then selects the
// bitmap type, the element size and the conversion. ConvertChannel fills one row at a time, in
// float or 16-bit colour, and hands it to the bitmap. Id channels take their colours from one
// palette shared by all calls.
constexpr float kByteScale = std::bit_cast<float>(0x3B808080u);  // 1 / 255 in single precision
constexpr float kUvBlue = std::bit_cast<float>(0x3EA0A090u);     // 0.313725

// The fractional part with the value's sign (-1.25 gives -0.25).
float Frac(float v) { return v - std::trunc(v); }

// Truncates rather than rounds: 0.5 gives 32767. The negated test also sends NaN to 0, and both
// limits are checked before the cast because converting an out-of-range float to an integer is
// undefined.
uint16_t To16(float v) {
    const float s = v * 65535.0f;
    if (!(s > 0.0f)) return 0;
    return s >= 65535.0f ? uint16_t{65535} : static_cast<uint16_t>(s);
}

// This is the type of the stored bitmap, not of the rows written to it: id channels go out as
// 16-bit rows and channel 6 as float rows, yet all of them get BMM_TRUE_32.
int RecordTypeOfChannel(int position) {
    switch (position) {
        case 0: return BMM_FLOAT_GRAY_32;
        case 3:
        case 4:
        case 5:
        case 11: return BMM_FLOAT_RGBA_32;
        default: return BMM_TRUE_32;
    }
}

bool IsIdChannel(int position) { return position == 1 || position == 2 || position == 8; }

// v = (z - min) / (max - min) from the minimum up; a range without width maps
// everything at or above it to 1 rather than dividing by zero.
struct DepthMap {
    // Stays false when the renderer reported no range; depth then passes through unscaled, with
    // negatives and NaN turned into 0.
    bool ranged = false;
    float minimum = 0, maximum = 0;
    float operator()(float z) const {
        if (!ranged) return z >= 0 ? z : 0.0f;
        if (z < minimum) return 0.0f;
        // With a range of 10 to 30, a depth of 15 gives 0.25. There is no upper clamp, so 40 gives
        // 1.5.
        const float span = maximum - minimum;
        return span > 0 ? (z - minimum) / span : 1.0f;
    }
};

// Scales the larger magnitude to 0.5, so that adding the 0.5 midpoint keeps the range within 0 to
// 1. For -4 to 2 the scale is 0.125, which puts -4 at 0 and 2 at 0.75. When both ends are under
// 0.005 the scale is 0: the picture stays at the midpoint and nothing is divided by a value near
// zero.
float VelocityScale(float minimum, float maximum) {
    const float lo = std::fabs(minimum), hi = std::fabs(maximum);
    if (lo < 0.005f && hi < 0.005f) return 0.0f;
    return 0.5f / std::max(lo, hi);
}

// Row y of a channel: width values of `bytes` each.
const uint8_t* Row(const void* data, int width, int y, int bytes) {
    // Rows are packed without padding. The offset is computed in size_t because the product could
    // overflow an int on a large image.
    return static_cast<const uint8_t*>(data) + static_cast<size_t>(y) * static_cast<size_t>(width) * bytes;
}

// Copying the bytes avoids misaligned and wrongly typed access into the raw channel data;
// sizeof(T) bytes must be readable at p.
template <typename T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void ConvertChannel(const GBuffer& gb, int position, const void* data, Bitmap* out) {
    const int w = gb.Width(), h = gb.Height();
    const int bytes = GBDataSize(position);
    const GBufferIdPalette& palette = GBufferIdColors();
    DepthMap depth;
    if (position == 0) depth.ranged = gb.GetChannelRange(0, &depth.minimum, &depth.maximum);
    float sx = 1.0f, sy = 1.0f;
    if (position == 11) {
        float lo[2], hi[2];
        // Index 0 is x and index 1 is y. Each axis gets its own scale, so the ratio between them
        // is not kept; without a range both scales stay 1.
        if (gb.GetChannelRange(11, lo, hi)) {
            sx = VelocityScale(lo[0], hi[0]);
            sy = VelocityScale(lo[1], hi[1]);
        }
    }
    std::vector<BMM_Color_fl> rowF(static_cast<size_t>(w));
    std::vector<BMM_Color_64> row16(static_cast<size_t>(w));
    // Must name exactly the positions whose case below fills c. A case missing here would have its
    // row16 values ignored and rowF sent instead.
    const bool sixteen = IsIdChannel(position) || position == 13;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = Row(data, w, y, bytes);
        for (int x = 0; x < w; ++x, src += bytes) {
            BMM_Color_fl& f = rowF[static_cast<size_t>(x)];
            BMM_Color_64& c = row16[static_cast<size_t>(x)];
            switch (position) {
                case 0: {
                    const float v = depth(Read<float>(src));
                    f = {v, v, v, 0};
                    break;
                }
                case 1:
                case 2:
                case 8: {
                    // Position 1 holds one byte, the other two hold 16 bits. The largest id is
                    // therefore 65535, which the 65536-entry palette covers without a bounds
                    // check.
                    const unsigned id = position == 1 ? src[0] : Read<uint16_t>(src);
                    const auto& rgb = palette[id];
                    c = {To16(rgb[0]), To16(rgb[1]), To16(rgb[2]), 0};
                    break;
                }
                case 3: {
                    const float u = Read<float>(src), v = Read<float>(src + 4);
                    f = {kUvBlue, Frac(v), Frac(u), 0};
                    break;
                }
                case 4: {
                    const Point3 n = DeCompressNormal(Read<ULONG>(src));
                    f = {n.x, n.y, n.z, 0};
                    break;
                }
                case 5: {
                    float r, g, b;
                    ExpandRealPixel(Read<RealPixel>(src), r, g, b);
                    f = {Frac(r), Frac(g), Frac(b), 0};
                    break;
                }
                case 6: {
                    const float v = src[0] * kByteScale;
                    f = {v, v, v, 0};
                    break;
                }
                case 11: {
                    const float vx = Read<float>(src), vy = Read<float>(src + 4);
                    // No motion gives 0.5 in both channels. The y term is subtracted, so a
                    // positive vy lowers green while a positive vx raises red.
                    f = {sx * vx + 0.5f, 0.5f - sy * vy, 0.5f, 0};
                    break;
                }
                case 13: c = {0, Read<uint16_t>(src), 0, 0}; break;
                default:  // 3 bytes r, g, b: background, colour, transparency, weight
                    f = {src[0] * kByteScale, src[1] * kByteScale, src[2] * kByteScale, 0};
            }
        }
        if (sixteen)
            out->PutPixels(0, y, w, row16.data());
        else
            out->PutPixels(0, y, w, rowF.data());
    }
}

}  // namespace

// The table takes 65536 * 3 floats, or 786432 bytes, so it is built on the heap. Initialising a
// function-local static runs once even when several threads arrive together.
const GBufferIdPalette& GBufferIdColors() {
    static const std::unique_ptr<GBufferIdPalette> palette = [] {
        auto p = std::make_unique<GBufferIdPalette>();
        // The counter is an int because a 16-bit one would wrap to 0 and never reach the limit.
        for (int id = 0; id < 65536; ++id) GetGBufferIdColor(id, (*p)[static_cast<size_t>(id)].data());
        return p;
    }();
    return *palette;
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API uint32_t GetGBufferChannelIDs(int sourceID) {
    return ExportGuard("GetGBufferChannelIDs", 0u, [&]() -> uint32_t {
        ImageRecord* r = FindRecord(sourceID);
        // A result of 0 covers an unknown or unloaded record, a bitmap without storage and a
        // render without a G-buffer alike.
        if (!r || !r->loaded || !r->bitmap || !r->bitmap->Storage()) return 0;
        const GBuffer* gb = r->bitmap->Storage()->GetGBuffer();
        return gb ? gb->ChannelsPresent() : 0;
    });
}

KELDRA_API int GetGBufferChannel(int sourceID, uint32_t channelID, int newID, const char* filename) {
    return ExportGuard("GetGBufferChannel", -1, [&]() -> int {
        // Exactly one bit must be set, so 0 and combined masks are refused. The bit's index
        // becomes the channel position: 0x800 gives 11.
        if (!std::has_single_bit(channelID) || channelID >= (1u << NUMGBCHAN)) return -1;
        const int position = std::countr_zero(channelID);
        ImageRecord* source = FindRecord(sourceID);
        if (!source || !source->loaded || !source->bitmap || !source->bitmap->Storage()) return -1;
        const GBuffer* gb = source->bitmap->Storage()->GetGBuffer();
        const void* data = gb ? gb->GetChannel(channelID) : nullptr;
        // ConvertChannel walks the data by the G-buffer's own size; a buffer that does not match
        // its bitmap is refused before anything is created.
        if (!data || gb->Width() != source->bitmap->Width() || gb->Height() != source->bitmap->Height())
            return -1;
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(gb->Width()));
        bi.SetHeight(static_cast<WORD>(gb->Height()));
        bi.SetType(RecordTypeOfChannel(position));
        struct Deleter {
            // Lets unique_ptr free a host bitmap through DeleteThis, as on an exception during the
            // conversion.
            void operator()(Bitmap* b) const { b->DeleteThis(); }
        };
        std::unique_ptr<Bitmap, Deleter> bm(TheManager->Create(&bi));
        if (!bm) return -1;
        ConvertChannel(*gb, position, data, bm.get());
        // The record owns the bitmap made here: it is freed with the record, and
        // unloaded like any copy once its cache file is written.
        auto record = std::make_unique<ImageRecord>(newID, bm.get(), filename, false, kGBufferChannel,
                                                    ElementNameFromWide(GBChannelName(position)).c_str());
        record->live = 0;
        // Given up only once the record exists, so a throw while building it still frees the
        // bitmap.
        bm.release();
        ImageRecord* r = record.release();
        RegisterRecord(r);
        WriteCacheFile(r);
        return 1;
    });
}
