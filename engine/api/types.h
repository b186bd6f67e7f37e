// The plain types of the plug-in's C API: what the user-interface module and the
// plug-in lay out the same way, field after field at natural alignment. Nothing
// here needs the host SDK.
#pragma once

#include <cstddef>
#include <cstdint>

#define KELDRA_API extern "C" __attribute__((visibility("default")))

// Progress of the slow effects: (stage 0 depth of field, 1 noise, 2 glare; fraction 0 ... 1).
// May be null; may be called from worker threads.
typedef void (*KeldraProgressCallback)(int stage, float fraction);

// The colour dialog's live changes.
typedef void (*KeldraColorCallback)(uint8_t r, uint8_t g, uint8_t b);

namespace Keldra2 {

// {left, top, right, bottom}; right and bottom exclusive.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

// Flag word of ProcessBitmap, GetCCPixelInfo and the save calls.
enum ImageFlags : int32_t {
    PRC_CURVES = 0x1,
    PRC_LUTLOG = 0x2,
    PRC_SRGB = 0x4,
    PRC_REDUCERECT = 0x8,
    PRC_SKIPPOPULATE = 0x10,
    PRC_CARED = 0x20,
    PRC_CAGREEN = 0x40,
    PRC_CABLUE = 0x80,
    PRC_MATRIX = 0x100,
    PRC_LUTREVERSE = 0x200,
    PRC_SCURVECONTRAST = 0x400,
    // 0x800 is not used.
    PRC_CHANNEL_CLAMPED = 0x1000,
    PRC_CHANNEL_OPAQUE = 0x2000,
    PRC_CHANNEL_RGB = 0x4000,
    PRC_CHANNEL_RED = 0x8000,
    PRC_CHANNEL_RED_INT = 0x10000,
    PRC_CHANNEL_GREEN = 0x20000,
    PRC_CHANNEL_GREEN_INT = 0x40000,
    PRC_CHANNEL_BLUE = 0x80000,
    PRC_CHANNEL_BLUE_INT = 0x100000,
    PRC_CHANNEL_ALPHA_INT = 0x200000,
};

// Booleans are one byte on both sides of the module boundary.
struct DoFSettings {
    float amount = 0;
    float focalPoint = 0;
    float boostHighlights = 0;
    float compress = 0;
    bool enabled = false;
    bool highQuality = false;
};

struct GlareSettings {
    float size = 0;
    float weight = 0;
    float thresh = 0;
    float additive = 0;
    bool enabled = false;
};

// The display parameters of one image element as the user interface packs them
// for saving (one record) and for the PSD export (an array of records).
struct ImageSaveSettings {
    int32_t id;
    char elementName[31];  // NUL-terminated, at most 30 characters
    float gamma;           // negative: use the output's gamma
    float cm[7];
    int32_t LutID;
    float LutWeight;
    float vignetteIntensity;
    float vignetteOffsetX;
    float vignetteOffsetY;
    float vignetteFalloff;
    float caIntensity;
    float blurSharpen;
    float bloomWeight;
    float bloomSize;
    float bloomThresh;
    float bloomSaturation;
    float fireflyThresh;
    float noiseThresh;
    DoFSettings dofSettings;
    GlareSettings glareSettings;
    float tonemappingShadows;
    float tonemappingHightlights;
    int32_t iccTransformId;
    float iccWeight;
    float sCurveContrast;
    int32_t flags;
};

static_assert(sizeof(Rect) == 16, "Rect: four 32-bit sides");
static_assert(sizeof(DoFSettings) == 20, "DoFSettings: four floats and two bytes");
static_assert(sizeof(GlareSettings) == 20, "GlareSettings: four floats and one byte");
static_assert(offsetof(ImageSaveSettings, gamma) == 36, "name is 31 bytes after the id");
static_assert(offsetof(ImageSaveSettings, dofSettings) == 124, "layout of the save record");
static_assert(sizeof(ImageSaveSettings) == 188, "layout of the save record");

}  // namespace Keldra2
