// The SaveToPsd export: each element rendered in float through the display
// pipeline into a layer of its own, an optional stamp layer on top, and the
// list handed to the PSD document.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/export/psd_document.h"
#include "engine/exports.h"
#include "engine/processing/pipeline_state.h"
#include "engine/processing/save_pipeline.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/bitmap.h"

namespace Keldra2 {
namespace {

// Leaves room for the terminating zero in the 32-byte name of PsdLayer.
constexpr size_t kLayerNameBytes = 30;

// The layer type the document takes for a record of `type`: float types as 32-bit
// float, 16-bit types as 16 bits, everything else as 8 bits.
int32_t PsdTypeFor(int type) {
    // Float is tested first, so a float type never falls through to the integer depths.
    if (BitmapTypeIsFloat(type)) return BMM_FLOAT_RGBA_32;
    if (type == BMM_TRUE_64 || type == BMM_TRUE_48 || type == BMM_GRAY_16) return BMM_TRUE_64;
    return BMM_TRUE_32;
}

// At most 30 bytes of the record's name, never cut inside a UTF-8 sequence.
void CopyLayerName(char (&to)[32], const char (&from)[31]) {
    // The count stops at the 31 bytes of the array, so a name without a terminator is not read
    // past its end. A full 31 bytes is cut to 30, then moved back while the first dropped byte is
    // a continuation byte: a three-byte character at 28 to 30 is dropped whole, leaving 28 bytes.
    size_t n = strnlen(from, sizeof from);
    if (n > kLayerNameBytes) {
        n = kLayerNameBytes;
        while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void LogFailure(const char* message) {
    LogFormat(L"Failed to write PSD: Error: %ls", WideFromUtf8(message ? message : "unknown error").c_str());
}

struct Layer {
    std::unique_ptr<RGBABuffer> pixels;
    PsdLayer layer;
};

// Returns 1 once the file is in place, or 0 after logging the reason. SaveToPsd calls it with the
// processing lock held.
int ExportPsd(const ImageSaveSettings* settings, int numLayers, bool alphaAsMask, const uint8_t* stamp,
              int stampStride, const wchar_t* filename) {
    if (!settings || numLayers < 1) {
        LogMessage(L"Failed to write PSD: no layers to write.");
        return 0;
    }
    // A stamp without a positive stride is left out, and the export goes on without it.
    const bool withStamp = stamp && stampStride >= 1;
    // Repeats the document's own limit before any rendering is done; the stamp counts too, so
    // 32767 images plus a stamp are refused.
    if (static_cast<size_t>(numLayers) + (withStamp ? 1 : 0) > kPsdMaxLayers) {
        LogFormat(L"Failed to write PSD: Error code: %i", kPsdErrorLayerCount);
        return 0;
    }
    // One float record switches every layer to float output, so all records must be examined
    // before the first is rendered. This loop also proves that each record exists, which the later
    // lookup relies on.
    bool floatOutput = false;
    for (int i = 0; i < numLayers; ++i) {
        const ImageRecord* record = FindRecord(settings[i].id);
        if (!record) {
            LogFormat(L"Failed to write PSD: no image %i for layer %i", settings[i].id, i);
            return 0;
        }
        floatOutput = floatOutput || BitmapTypeIsFloat(record->info.Type());
    }

    // Every layer and its buffer go with this list, whatever path the export leaves by.
    std::vector<std::unique_ptr<Layer>> layers;
    try {
        for (int i = 0; i < numLayers; ++i) {
            auto l = std::make_unique<Layer>();
            CopyLayerName(l->layer.name, settings[i].elementName);
            l->pixels = RenderPsdLayer(settings[i], floatOutput);
            // A borrowed pointer: the buffer belongs to the same Layer, and moving the unique_ptr
            // into the list does not move that object.
            l->layer.pixels = l->pixels.get();
            l->layer.type = PsdTypeFor(FindRecord(settings[i].id)->info.Type());
            l->layer.alphaMode = alphaAsMask ? kPsdAlphaMask : kPsdAlphaTransparency;
            layers.push_back(std::move(l));
        }
        if (withStamp) {
            // The stamp takes the size of the first layer; whether the other layers agree is found
            // out only by the document's constructor.
            const RGBABuffer& first = *layers.front()->pixels;
            auto l = std::make_unique<Layer>();
            std::strcpy(l->layer.name, "Stamper");
            l->pixels = std::make_unique<RGBABuffer>(first.width, first.height);
            l->pixels->FillFromBGRA(stamp, stampStride);
            // Needed only when the layers beneath were rendered for float output; otherwise the
            // stamp keeps the values FillFromBGRA gave it.
            if (floatOutput) {
                BuildGamma22Table();
                for (int y = 0; y < l->pixels->height; ++y)
                    for (int x = 0; x < l->pixels->width; ++x) ApplyGamma22(&l->pixels->At(x, y).r);
            }
            l->layer.pixels = l->pixels.get();
            // The lowest depth, so the stamp never raises the document's: over 16-bit layers it is
            // written at 16 bits.
            l->layer.type = BMM_TRUE_32;
            l->layer.alphaMode = alphaAsMask ? kPsdAlphaMask : kPsdAlphaTransparency;
            layers.push_back(std::move(l));
        }
    } catch (const std::exception& e) {
        LogFailure(e.what());
        return 0;
    }

    std::vector<PsdLayer*> list;
    for (auto& l : layers) list.push_back(&l->layer);
    // Frees the channels on every way out, return or exception. Declared after layers and list, it
    // is destroyed before them, while its pointers still hold; the document is already gone by
    // then, as the try block ends first.
    struct FreeChannels {
        std::vector<PsdLayer*>& list;
        ~FreeChannels() {
            for (PsdLayer* l : list) FreePsdLayerChannels(*l);
        }
    } freeChannels{list};
    try {
        PsdDocument doc(list);
        doc.WriteToPsd(filename);
    } catch (int code) {
        // The document throws plain ints, which the std::exception handler would not catch:
        // negative ones from its table, positive ones an errno.
        LogFormat(L"Failed to write PSD: Error code: %i", code);
        return 0;
    } catch (const std::exception& e) {
        LogFailure(e.what());
        return 0;
    }
    return 1;
}

}  // namespace
}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int SaveToPsd(const ImageSaveSettings* layers, int numLayers, bool alphaAsMask,
                         const uint8_t* stampFirstPixel, int stampStride, bool /*quiet*/,
                         const wchar_t* filename) {
    return ExportGuard("SaveToPsd", 0, [&]() -> int {
        // Held for the whole export, including the file writing, so other holders of this mutex
        // wait until the file is finished.
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        return ExportPsd(layers, numLayers, alphaAsMask, stampFirstPixel, stampStride, filename);
    });
}
