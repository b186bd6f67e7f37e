// A layered PSD/PSB document: checks the layers, chooses the depth and the
// format, and writes the file. Failures are thrown as int codes (table below),
// each logged with its message; running out of memory is std::bad_alloc.
//
// Calling order: fill the layers; construct the document; WriteToPsd; destroy
// the document; FreePsdLayerChannels for each layer; free the pixel buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/store/image_pixel_buffer.h"

namespace Keldra2 {

class PsdFile;

// Failure codes. File failures of the header and the merged image data pass
// their errno (positive) unchanged.
constexpr int kPsdErrorSize = -1;           // a side above kPsdMaxSide
constexpr int kPsdErrorWidths = -2;         // widths differ
constexpr int kPsdErrorHeights = -3;        // heights differ
constexpr int kPsdErrorType = -4;           // host bitmap type not 6, 7 or 17
constexpr int kPsdErrorCreate = -5;         // the output file cannot be created
constexpr int kPsdErrorColorModeData = -7;  // a file failure by section
constexpr int kPsdErrorImageResources = -8;
constexpr int kPsdErrorLayerAndMask = -9;
constexpr int kPsdErrorNoLayers = -10;    // an empty layer list
constexpr int kPsdErrorNoPixels = -11;    // a layer without a usable pixel buffer
constexpr int kPsdErrorEmptyLayer = -12;  // a layer of zero width or height
constexpr int kPsdErrorClose = -13;       // closing the written file failed
constexpr int kPsdErrorReplace = -14;     // the file could not be renamed into place
constexpr int kPsdErrorLayerCount = -15;  // more layers than the file's signed 16-bit count

constexpr size_t kPsdMaxLayers = 32767;

constexpr int32_t kPsdMaxSide = 300000;
constexpr int32_t kPsdMaxPsdSide = 30000;            // wider or taller: PSB
constexpr uint64_t kPsdPsbEstimate = 1800000000ull;  // estimates from here: PSB

// Alpha modes of a layer.
constexpr int32_t kPsdAlphaTransparency = -1;  // alpha is the layer's transparency
constexpr int32_t kPsdAlphaMask = -2;          // opaque layer, alpha as a user mask

// Channel ids.
constexpr int32_t kPsdChannelMask = -2;
constexpr int32_t kPsdChannelTransparency = -1;
constexpr int32_t kPsdChannelRed = 0;
constexpr int32_t kPsdChannelGreen = 1;
constexpr int32_t kPsdChannelBlue = 2;

// One plane of one layer: rowCount rows of rowWidth samples, each sample
// bytesPerSample bytes in file (big-endian) order, rows stored back to back.
struct PsdChannelFree {
    void operator()(uint8_t* p) const;
};

struct PsdChannel {
    std::unique_ptr<uint8_t[], PsdChannelFree> data;
    int32_t rowWidth = 0;
    int32_t rowCount = 0;
    int32_t id = 0;
    int32_t bytesPerSample = 1;

    size_t RowBytes() const { return static_cast<size_t>(rowWidth) * bytesPerSample; }
    uint64_t Bytes() const { return static_cast<uint64_t>(RowBytes()) * rowCount; }
    uint8_t* Row(int32_t y) { return data.get() + RowBytes() * y; }
    const uint8_t* Row(int32_t y) const { return data.get() + RowBytes() * y; }
};

// One layer as the export hands it over.
struct PsdLayer {
    // Empty when handed over; built during the write, freed by FreePsdLayerChannels.
    std::vector<std::unique_ptr<PsdChannel>> channels;
    ImagePixelBuffer<RGBAPixel>* pixels = nullptr;  // owned by the caller
    char name[32] = {};                             // UTF-8, zero-terminated
    int32_t type = 0;                               // host bitmap type: 6, 7 or 17
    int32_t alphaMode = kPsdAlphaTransparency;
};

class PsdDocument {
public:
    // Checks and sizes the layers (first = bottom); throws -1 to -4, -10 to -12, -15.
    explicit PsdDocument(const std::vector<PsdLayer*>& layers);
    ~PsdDocument();
    PsdDocument(const PsdDocument&) = delete;
    PsdDocument& operator=(const PsdDocument&) = delete;

    // Writes a temporary file beside `filename` and renames it into place, so a
    // failure leaves any earlier file as it was. 0, or throws a code.
    int WriteToPsd(const wchar_t* filename);

    PsdFile& File() { return *output; }

    std::vector<PsdLayer*> layers;  // not owned
    int32_t width = 0;
    int32_t height = 0;
    int16_t depth = 0;
    bool psb = false;
    uint64_t estimatedSize = 0;
    std::unique_ptr<PsdFile> output;
};

// The layer's channel ids in file order: -1 (and -2 when the alpha is a mask),
// then red, green and blue.
std::vector<int32_t> PsdChannelIds(const PsdLayer& layer);
// Fills the layer's channels at `depth` (8, 16 or 32), in PsdChannelIds order.
void BuildPsdChannels(PsdLayer& layer, int depth);
void FreePsdLayerChannels(PsdLayer& layer);

// One float sample in file form: clamped (below 0 to 0; NaN and everything not
// below the top to the top), then scaled; 16 and 32 bits still in host order.
inline float PsdClamp(float v, float top) { return v < 0.0f ? 0.0f : (v < top ? v : top); }
inline uint8_t PsdSample8(float v) { return static_cast<uint8_t>(PsdClamp(v, 1.0f) * 255.9f); }
inline uint16_t PsdSample16(float v) { return static_cast<uint16_t>(PsdClamp(v, 1.0f) * 65535.9f); }
inline float PsdSample32(float v) { return PsdClamp(v, 10000000.0f); }

}  // namespace Keldra2
