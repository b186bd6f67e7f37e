/*
 * Checks a list of layers, settles one size and depth for them, converts their float pixels into
 * big-endian planes and drives the writing of the file section by section. The constructor does
 * the checking, so WriteToPsd and the section writers can rely on a non-empty list of equally
 * sized layers. Conversion is a single template, BuildChannels, run over a row type that
 * BuildPsdChannels picks from the document's depth, not from the layer's own type. The layer
 * section starts those builds, and the merged image section reads the bottom layer's channels
 * again, so they must stay in place until the write has ended.
 */
#include "engine/export/psd_document.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include <emmintrin.h>

#include "engine/common/parallel.h"
#include "engine/common/vec4.h"
#include "engine/export/psd_writer.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/file_write.h"

namespace Keldra2 {

namespace {

// Returns 0 for a type it does not know, which the constructor turns into kPsdErrorType.
int DepthForType(int32_t type) {
    switch (type) {
        case 6: return 8;    // 8 bits a channel
        case 7: return 16;   // 16 bits a channel
        case 17: return 32;  // 32-bit float
        default: return 0;
    }
}

inline void Store(uint8_t* p, uint8_t v) { *p = v; }
// Shifts put the high byte first whatever the host's byte order: 0x1234 is stored as 12 34.
inline void Store(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Shifting needs an integer, so the float's bits are copied into one first; 1.0f is 0x3F800000 and
// is stored as 3F 80 00 00.
inline void Store(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    p[0] = static_cast<uint8_t>(bits >> 24);
    p[1] = static_cast<uint8_t>(bits >> 16);
    p[2] = static_cast<uint8_t>(bits >> 8);
    p[3] = static_cast<uint8_t>(bits);
}

// The clamp of PsdClamp in four lanes (a NaN becomes top and a -0 stays, as in
// the scalar form).
inline Vec4 Clamp4(Vec4 v, Vec4 top) { return Clamp(v, Vec4::Zero(), top); }

// Big-endian 16-bit lanes.
inline __m128i Swap16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// An unaligned store, because a plane's row starts at y * RowBytes(), which need not be a multiple
// of 16.
inline void Put16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One image row into the four planes (red, green, blue, alpha), in file form;
// the lanes give exactly the bytes of the scalar conversion.
struct Row8 {
    // BuildChannels sizes the planes by this value, so it must equal the bytes per sample that
    // Convert and Full write, and also depth / 8, from which the layer records compute their
    // lengths.
    static constexpr int kBytes = 1;
    static void Convert(const RGBAPixel* src, int32_t w, uint8_t* const (&out)[4]) {
        // The conversion truncates, so a scale of 255.9 lets 1.0 reach 255 without ever giving
        // 256; 0.5 becomes 127.95 and is stored as 127.
        const Vec4 top(1.0f), scale(255.9f);
        int32_t x = 0;
        // Handles whole blocks of 16 pixels only, so no load or store passes the end of the row.
        // With w = 20 one block runs and the scalar loop below finishes pixels 16 to 19.
        for (; x + 16 <= w; x += 16) {
            __m128i q[4][4];  // [plane][group of 4 pixels]
            for (int k = 0; k < 4; ++k) {
                Vec4 c[4];
                LoadPlanesU(&src[x + 4 * k].r, c);
                for (int p = 0; p < 4; ++p) q[p][k] = TruncToInt(Clamp4(c[p], top) * scale);
            }
            for (int p = 0; p < 4; ++p) {
                // The samples are already within 0..255, so neither pack saturates, and both keep
                // the pixel order: groups 0 to 3 end up as bytes x to x + 15.
                __m128i lo = _mm_packs_epi32(q[p][0], q[p][1]), hi = _mm_packs_epi32(q[p][2], q[p][3]);
                Put16(out[p] + x, _mm_packus_epi16(lo, hi));
            }
        }
        for (; x < w; ++x) {
            out[0][x] = PsdSample8(src[x].r);
            out[1][x] = PsdSample8(src[x].g);
            out[2][x] = PsdSample8(src[x].b);
            out[3][x] = PsdSample8(src[x].a);
        }
    }
    // Writes an opaque row: 0xFF is the largest 8-bit sample.
    static void Full(uint8_t* row, int32_t w) { std::memset(row, 0xFF, static_cast<size_t>(w)); }
};

struct Row16 {
    static constexpr int kBytes = 2;
    static void Convert(const RGBAPixel* src, int32_t w, uint8_t* const (&out)[4]) {
        // As in Row8, the extra 0.9 lets 1.0 truncate to 65535; 65536 would wrap to 0 in 16 bits.
        const Vec4 top(1.0f), scale(65535.9f);
        const __m128i half = _mm_set1_epi32(32768), sign = _mm_set1_epi16(static_cast<short>(0x8000));
        int32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            __m128i q[4][2];
            for (int k = 0; k < 2; ++k) {
                Vec4 c[4];
                LoadPlanesU(&src[x + 4 * k].r, c);
                for (int p = 0; p < 4; ++p)
                    q[p][k] = _mm_sub_epi32(TruncToInt(Clamp4(c[p], top) * scale), half);
            }
            // 0..65535 shifted into the signed range packs without saturating.
            for (int p = 0; p < 4; ++p) {
                // The pack is signed, so 32768 was subtracted before it, and flipping the top bit
                // adds it back: 65535 travels as 32767 and returns as 0xFFFF, 0 travels as -32768
                // and returns as 0.
                __m128i v = _mm_xor_si128(_mm_packs_epi32(q[p][0], q[p][1]), sign);
                Put16(out[p] + 2 * x, Swap16(v));
            }
        }
        for (; x < w; ++x) {
            Store(out[0] + 2 * x, PsdSample16(src[x].r));
            Store(out[1] + 2 * x, PsdSample16(src[x].g));
            Store(out[2] + 2 * x, PsdSample16(src[x].b));
            Store(out[3] + 2 * x, PsdSample16(src[x].a));
        }
    }
    // 65535 is FF FF in either byte order, so a plain fill will do.
    static void Full(uint8_t* row, int32_t w) { std::memset(row, 0xFF, static_cast<size_t>(w) * 2); }
};

struct Row32 {
    static constexpr int kBytes = 4;
    static void Convert(const RGBAPixel* src, int32_t w, uint8_t* const (&out)[4]) {
        // Float samples are clamped but not scaled, so values above 1.0 survive up to this limit.
        const Vec4 top(10000000.0f);
        int32_t x = 0;
        for (; x + 4 <= w; x += 4) {
            Vec4 c[4];
            LoadPlanesU(&src[x].r, c);
            for (int p = 0; p < 4; ++p) {
                __m128i v = AsInt(Clamp4(c[p], top));
                // Swapping the 16-bit halves and then the bytes inside each half reverses all four
                // bytes: 0x3F800000 becomes 0x00003F80, then 0x0000803F, which lies in memory as
                // 3F 80 00 00.
                v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);  // swap the halves
                Put16(out[p] + 4 * x, Swap16(v));
            }
        }
        for (; x < w; ++x) {
            Store(out[0] + 4 * x, PsdSample32(src[x].r));
            Store(out[1] + 4 * x, PsdSample32(src[x].g));
            Store(out[2] + 4 * x, PsdSample32(src[x].b));
            Store(out[3] + 4 * x, PsdSample32(src[x].a));
        }
    }
    // Opaque is 1.0f here, whose four bytes differ, so the row is filled sample by sample.
    static void Full(uint8_t* row, int32_t w) {
        const uint8_t one[4] = {0x3F, 0x80, 0x00, 0x00};  // 1.0f
        for (int32_t x = 0; x < w; ++x) std::memcpy(row + 4 * x, one, 4);
    }
};

// Channels of a large image are hundreds of megabytes: large ones go in huge
// pages where the system offers them, which cuts the cost of first touching them.
uint8_t* AllocateChannelBytes(uint64_t bytes) {
    constexpr uint64_t kHuge = 2u << 20;
    void* p = nullptr;
    if (bytes >= kHuge) {
        // aligned_alloc wants a size that is a multiple of the alignment, so 3 MiB is rounded up
        // to 4 MiB.
        const uint64_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        p = std::aligned_alloc(kHuge, rounded);
        if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
    } else {
        // malloc(0) may return null, which the check below would take for exhausted memory, so at
        // least one byte is requested.
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

// The size fields must be set before the allocation, since Bytes() multiplies them. The memory
// comes back uninitialised, so the caller has to write every row.
std::unique_ptr<PsdChannel> NewChannel(int32_t id, int32_t width, int32_t height, int bytes) {
    auto channel = std::make_unique<PsdChannel>();
    channel->rowWidth = width;
    channel->rowCount = height;
    channel->id = id;
    channel->bytesPerSample = bytes;
    channel->data.reset(AllocateChannelBytes(channel->Bytes()));
    return channel;
}

// The samples go straight into the channels (no intermediate planes), rows in
// parallel; every byte is what a plain loop would write.
template <typename R>
void BuildChannels(PsdLayer& layer) {
    const RGBABuffer& px = *layer.pixels;
    const int32_t w = px.width, h = px.height;

    // The old planes go before new ones are allocated, so both sets are never held at once. The
    // new ones reach the layer only in the last line, so a build that throws leaves it with no
    // channels instead of half-filled ones.
    FreePsdLayerChannels(layer);
    std::vector<std::unique_ptr<PsdChannel>> channels;
    // Convert writes four planes unconditionally, so every slot must be set before the rows start.
    // The pointers stay valid while the vector grows, because each channel is its own heap object.
    PsdChannel* plane[4] = {};  // red, green, blue, alpha
    PsdChannel* opaque = nullptr;
    for (int32_t id : PsdChannelIds(layer)) {
        channels.push_back(NewChannel(id, w, h, R::kBytes));
        PsdChannel* ch = channels.back().get();
        switch (id) {
            case kPsdChannelRed: plane[0] = ch; break;
            case kPsdChannelGreen: plane[1] = ch; break;
            case kPsdChannelBlue: plane[2] = ch; break;
            case kPsdChannelMask: plane[3] = ch; break;
            default: break;
        }
    }
    // The transparency is the alpha unless the alpha went to the mask.
    if (plane[3])
        opaque = channels.front().get();
    else
        plane[3] = channels.front().get();

    // Only the band's y range is used and each row is converted over its full width. Different
    // rows write different bytes, so the bands need no lock.
    ParallelImage(ImageRegion{0, 0, w, h}, w, h,
                  [&](const ImageRegion& band) {
                      for (int32_t y = band.y0; y != band.y1; ++y) {
                          uint8_t* const out[4] = {plane[0]->Row(y), plane[1]->Row(y), plane[2]->Row(y),
                                                   plane[3]->Row(y)};
                          R::Convert(px.Row(y), w, out);
                          if (opaque) R::Full(opaque->Row(y), w);
                      }
                  },
                  {.grain = 16});
    layer.channels = std::move(channels);
}

}  // namespace

// The layer record and BuildChannels both take their order from here, which keeps the announced
// lengths and the data in step. Transparency has to stay first: BuildChannels finds it as
// channels.front().
std::vector<int32_t> PsdChannelIds(const PsdLayer& layer) {
    if (layer.alphaMode == kPsdAlphaMask)
        return {kPsdChannelTransparency, kPsdChannelMask, kPsdChannelRed, kPsdChannelGreen, kPsdChannelBlue};
    return {kPsdChannelTransparency, kPsdChannelRed, kPsdChannelGreen, kPsdChannelBlue};
}

// Goes through the list once; width and height of 0 mean that no layer has set them yet. The depth
// becomes the largest found, so an 8-bit and a float layer together give 32 and both are converted
// at 32 bits.
PsdDocument::PsdDocument(const std::vector<PsdLayer*>& list) : layers(list) {
    if (layers.empty()) {
        LogMessage(L"WriteToPsd: No layers to write.");
        throw kPsdErrorNoLayers;
    }
    // The count is written negative in 16 bits: more would wrap into another count.
    if (layers.size() > kPsdMaxLayers) {
        LogFormat(L"WriteToPsd: %llu layers, at most 32767 fit a PSD file.",
                  static_cast<unsigned long long>(layers.size()));
        throw kPsdErrorLayerCount;
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        const PsdLayer* layer = layers[i];
        const RGBABuffer* px = layer ? layer->pixels : nullptr;
        // Convert reads width pixels from each row, so a stride below the width is refused like a
        // missing buffer.
        if (!px || !px->data || px->stride < px->width) {
            LogFormat(L"WriteToPsd: Layer %i has no pixels.", static_cast<int>(i));
            throw kPsdErrorNoPixels;
        }
        if (px->width > kPsdMaxSide || px->height > kPsdMaxSide) {
            LogMessage(L"WriteToPsd: Size is greater than 300000, not supported by PSD or PSB.");
            throw kPsdErrorSize;
        }
        // Must come before the size is stored: a width of 0 would look like "not set yet" to the
        // comparisons below.
        if (px->width < 1 || px->height < 1) {
            LogFormat(L"WriteToPsd: Layer %i has no size: %i x %i", static_cast<int>(i), px->width,
                      px->height);
            throw kPsdErrorEmptyLayer;
        }
        if (width != 0 && width != px->width) {
            LogFormat(L"WriteToPsd: Inconsistent image widths: %i and %i", width, px->width);
            throw kPsdErrorWidths;
        }
        if (height != 0 && height != px->height) {
            LogFormat(L"WriteToPsd: Inconsistent image heights: %i and %i", height, px->height);
            throw kPsdErrorHeights;
        }
        width = px->width;
        height = px->height;
        int layerDepth = DepthForType(layer->type);
        if (layerDepth == 0) {
            LogFormat(L"WriteToPsd: Invalid image type: %i", layer->type);
            throw kPsdErrorType;
        }
        LogFormat(L"Layer depth: %i", layerDepth);
        depth = static_cast<int16_t>(std::max<int>(depth, layerDepth));
    }
    // Counts the planes of every layer plus one more set for the merged image, using the bottom
    // layer's alpha mode for all. One 10000 x 10000 layer at 16 bits gives 2 * 10^8 * 4 * 2 = 1.6
    // billion bytes and stays PSD; as a mask layer, with 5 channels, it gives 2 billion and
    // becomes PSB.
    const uint64_t channels = layers.front()->alphaMode == kPsdAlphaMask ? 5 : 4;
    estimatedSize = static_cast<uint64_t>(depth / 8) * static_cast<uint64_t>(height) *
                    static_cast<uint64_t>(width) * channels * (layers.size() + 1);
    psb = std::max(width, height) > kPsdMaxPsdSide || estimatedSize >= kPsdPsbEstimate;
    LogFormat(L"Estimated size: %llu bytes. %ls using big format (PSB)",
              static_cast<unsigned long long>(estimatedSize), psb ? L"" : L"not ");
}

// Defined here because unique_ptr needs the complete PsdFile to delete it, and the header only
// declares that class.
PsdDocument::~PsdDocument() = default;

// Returns 0 or throws. The channels built on the way stay in the layers in both cases, for the
// caller to free.
int PsdDocument::WriteToPsd(const wchar_t* filename) {
    // A null name becomes an empty path, which is reported below as ENOENT and kPsdErrorCreate.
    const std::filesystem::path target(Utf8FromWide(filename ? filename : L""));
    std::optional<hostsdk::AtomicFile> file;
    if (!target.empty()) file.emplace(target);
    if (!file || !file->IsOpen()) {
        int error = file ? file->Error() : ENOENT;
        LogFormat(L"WriteToPsd: Failed to create output stream. Exception: %i", error);
        throw kPsdErrorCreate;
    }
    // The writer closes the file itself, so that a failed close is told apart.
    output = std::make_unique<PsdFile>(file->Release());

    // Each section is flushed before the next, so a failure is told by its section.
    auto section = [this](void (*write)(PsdDocument&), const wchar_t* message, int code) {
        // Only int failures are translated; code 0 passes the errno on unchanged. A std::bad_alloc
        // goes past this handler to the outer one, which cleans up and rethrows it.
        try {
            write(*this);
            output->Flush();
        } catch (int error) {
            LogFormat(message, error);
            throw code == 0 ? error : code;
        }
    };
    try {
        // The order is that of the file format, and the merged image also depends on channels
        // built by the layer section.
        section(WritePsdHeader, L"WriteToPsd: Failed to write header section. Exception: %i", 0);
        section(WritePsdColorModeData, L"WriteToPsd: Failed to write color mode data section. Exception: %i",
                kPsdErrorColorModeData);
        section(WritePsdImageResources, L"WriteToPsd: Failed to write image resources section. Exception: %i",
                kPsdErrorImageResources);
        section(WritePsdLayerAndMaskInfo,
                L"WriteToPsd: Failed to write layer and masks section. Exception: %i", kPsdErrorLayerAndMask);
        section(WritePsdMergedImageData,
                L"WriteToPsd: Failed to write merged image data section. Exception: %i", 0);
        try {
            output->Close();
        } catch (int error) {
            LogFormat(L"WriteToPsd: Failed to close output file. Exception: %i", error);
            throw kPsdErrorClose;
        }
        // The descriptor is closed and the writer gone before the rename, so File() must not be
        // used from here on.
        output.reset();
        if (!file->Commit()) {
            LogFormat(L"WriteToPsd: Failed to replace %ls. Exception: %i", filename, file->Error());
            throw kPsdErrorReplace;
        }
    } catch (...) {
        // Destroying the writer closes the descriptor if it is still open, before the temporary
        // file is discarded.
        output.reset();
        file->Discard();
        throw;
    }
    return 0;
}

void BuildPsdChannels(PsdLayer& layer, int depth) {
    switch (depth) {
        case 16: BuildChannels<Row16>(layer); break;
        case 32: BuildChannels<Row32>(layer); break;
        default: BuildChannels<Row8>(layer); break;
    }
}

// Clearing the list destroys each channel along with its buffer. On an empty list it does nothing,
// so repeated calls do no harm.
void FreePsdLayerChannels(PsdLayer& layer) { layer.channels.clear(); }

// std::free fits both malloc and aligned_alloc, the two sources AllocateChannelBytes uses.
void PsdChannelFree::operator()(uint8_t* p) const { std::free(p); }

}  // namespace Keldra2
