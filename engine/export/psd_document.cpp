#include "engine/export/psd_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/export/psd_writer.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"

namespace Keldra2 {

namespace {

int DepthForType(int32_t type) {
    switch (type) {
        case 6: return 8;    // 8 bits a channel
        case 7: return 16;   // 16 bits a channel
        case 17: return 32;  // 32-bit float
        default: return 0;
    }
}

inline void Store(uint8_t* p, uint8_t v) { *p = v; }
inline void Store(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void Store(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    p[0] = static_cast<uint8_t>(bits >> 24);
    p[1] = static_cast<uint8_t>(bits >> 16);
    p[2] = static_cast<uint8_t>(bits >> 8);
    p[3] = static_cast<uint8_t>(bits);
}

struct Convert8 {
    using Sample = uint8_t;
    static Sample From(float v) { return PsdSample8(v); }
    static constexpr Sample kMax = 255;
};
struct Convert16 {
    using Sample = uint16_t;
    static Sample From(float v) { return PsdSample16(v); }
    static constexpr Sample kMax = 65535;
};
struct Convert32 {
    using Sample = float;
    static Sample From(float v) { return PsdSample32(v); }
    static constexpr Sample kMax = 1.0f;
};

std::unique_ptr<PsdChannel> NewChannel(int32_t id, int32_t width, int32_t height, int bytes) {
    auto channel = std::make_unique<PsdChannel>();
    channel->rowWidth = width;
    channel->rowCount = height;
    channel->id = id;
    channel->bytesPerSample = bytes;
    channel->data = std::make_unique_for_overwrite<uint8_t[]>(channel->Bytes());
    return channel;
}

// The samples go straight into the channels (no intermediate planes), rows in
// parallel; every byte is what a plain loop would write.
template <typename C>
void BuildChannels(PsdLayer& layer) {
    using Sample = typename C::Sample;
    constexpr int b = sizeof(Sample);
    const RGBABuffer& px = *layer.pixels;
    const int32_t w = px.width, h = px.height;
    const bool mask = layer.alphaMode == kPsdAlphaMask;

    FreePsdLayerChannels(layer);
    auto transparency = NewChannel(kPsdChannelTransparency, w, h, b);
    std::unique_ptr<PsdChannel> userMask;
    if (mask) userMask = NewChannel(kPsdChannelMask, w, h, b);
    auto red = NewChannel(kPsdChannelRed, w, h, b);
    auto green = NewChannel(kPsdChannelGreen, w, h, b);
    auto blue = NewChannel(kPsdChannelBlue, w, h, b);
    PsdChannel* alpha = mask ? userMask.get() : transparency.get();

    tbb::parallel_for(tbb::blocked_range<int32_t>(0, h), [&](const tbb::blocked_range<int32_t>& rows) {
        for (int32_t y = rows.begin(); y != rows.end(); ++y) {
            const RGBAPixel* src = px.Row(y);
            uint8_t* a = alpha->Row(y);
            uint8_t* r = red->Row(y);
            uint8_t* g = green->Row(y);
            uint8_t* bl = blue->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                Store(a + x * b, C::From(src[x].a));
                Store(r + x * b, C::From(src[x].r));
                Store(g + x * b, C::From(src[x].g));
                Store(bl + x * b, C::From(src[x].b));
            }
            if (mask) {
                uint8_t* t = transparency->Row(y);
                for (int32_t x = 0; x < w; ++x) Store(t + x * b, C::kMax);
            }
        }
    });

    layer.channels.push_back(std::move(transparency));
    if (mask) layer.channels.push_back(std::move(userMask));
    layer.channels.push_back(std::move(red));
    layer.channels.push_back(std::move(green));
    layer.channels.push_back(std::move(blue));
}

// A new, unique file beside the target; -1 with errno on failure.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temp) {
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x.tmp", static_cast<unsigned>(rng() & 0xFFFFFF));
        temp = target;
        temp += suffix;
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

PsdDocument::PsdDocument(const std::vector<PsdLayer*>& list) : layers(list) {
    if (layers.empty()) {
        LogMessage(L"WriteToPsd: No layers to write.");
        throw kPsdErrorNoLayers;
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        const PsdLayer* layer = layers[i];
        const RGBABuffer* px = layer ? layer->pixels : nullptr;
        if (!px || !px->data || px->stride < px->width) {
            LogFormat(L"WriteToPsd: Layer %i has no pixels.", static_cast<int>(i));
            throw kPsdErrorNoPixels;
        }
        if (px->width > kPsdMaxSide || px->height > kPsdMaxSide) {
            LogMessage(L"WriteToPsd: Size is greater than 300000, not supported by PSD or PSB.");
            throw kPsdErrorSize;
        }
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
    const uint64_t channels = layers.front()->alphaMode == kPsdAlphaMask ? 5 : 4;
    estimatedSize = static_cast<uint64_t>(depth / 8) * static_cast<uint64_t>(height) *
                    static_cast<uint64_t>(width) * channels * (layers.size() + 1);
    psb = std::max(width, height) > kPsdMaxPsdSide || estimatedSize >= kPsdPsbEstimate;
    LogFormat(L"Estimated size: %llu bytes. %ls using big format (PSB)",
              static_cast<unsigned long long>(estimatedSize), psb ? L"" : L"not ");
}

PsdDocument::~PsdDocument() = default;

int PsdDocument::WriteToPsd(const wchar_t* filename) {
    const std::filesystem::path target(Utf8FromWide(filename ? filename : L""));
    std::filesystem::path temp;
    int fd = target.empty() ? (errno = ENOENT, -1) : CreateTemporaryBeside(target, temp);
    if (fd < 0) {
        int error = errno;
        LogFormat(L"WriteToPsd: Failed to create output stream. Exception: %i", error);
        throw kPsdErrorCreate;
    }
    output = std::make_unique<PsdFile>(fd);

    // Each section is flushed before the next, so a failure is told by its section.
    auto section = [this](void (*write)(PsdDocument&), const wchar_t* message, int code) {
        try {
            write(*this);
            output->Flush();
        } catch (int error) {
            LogFormat(message, error);
            throw code == 0 ? error : code;
        }
    };
    try {
        section(WritePsdHeader, L"WriteToPsd: Failed to write header section. Exception: %i", 0);
        section(WritePsdColorModeData,
                L"WriteToPsd: Failed to write color mode data section. Exception: %i",
                kPsdErrorColorModeData);
        section(WritePsdImageResources,
                L"WriteToPsd: Failed to write image resources section. Exception: %i",
                kPsdErrorImageResources);
        section(WritePsdLayerAndMaskInfo,
                L"WriteToPsd: Failed to write layer and masks section. Exception: %i",
                kPsdErrorLayerAndMask);
        section(WritePsdMergedImageData,
                L"WriteToPsd: Failed to write merged image data section. Exception: %i", 0);
        try {
            output->Close();
        } catch (int error) {
            LogFormat(L"WriteToPsd: Failed to close output file. Exception: %i", error);
            throw kPsdErrorClose;
        }
        output.reset();
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            int error = errno;
            LogFormat(L"WriteToPsd: Failed to replace %ls. Exception: %i", filename, error);
            throw kPsdErrorReplace;
        }
    } catch (...) {
        output.reset();
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
            int error = errno;
            LogFormat(L"WriteToPsd: Failed to remove temporary file %ls. Exception: %i",
                      WideFromUtf8(temp.string()).c_str(), error);
        }
        throw;
    }
    return 0;
}

void BuildPsdChannels(PsdLayer& layer, int depth) {
    switch (depth) {
        case 16: BuildChannels<Convert16>(layer); break;
        case 32: BuildChannels<Convert32>(layer); break;
        default: BuildChannels<Convert8>(layer); break;
    }
}

void FreePsdLayerChannels(PsdLayer& layer) { layer.channels.clear(); }

}  // namespace Keldra2
