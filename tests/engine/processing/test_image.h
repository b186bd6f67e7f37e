// Small fixtures of the processing tests: float records made in memory and a
// display call with every parameter at its neutral value.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/exports.h"
#include "engine/store/image_pixel_buffer.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

namespace keldra_test {

// A buffer of w x h pixels, every one (stride padding included) `p`.
inline Keldra2::RGBABuffer FilledBuffer(int w, int h, Keldra2::RGBAPixel p) {
    Keldra2::RGBABuffer b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.stride; ++x) b.At(x, y) = p;
    return b;
}

// A w x h buffer with fn(x, y) at each pixel and zeros in the stride padding.
inline Keldra2::RGBABuffer ImageOf(int w, int h, const std::function<Keldra2::RGBAPixel(int, int)>& fn) {
    Keldra2::RGBABuffer b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.stride; ++x) b.At(x, y) = x < w ? fn(x, y) : Keldra2::RGBAPixel{0, 0, 0, 0};
    return b;
}

// The same for a plane of floats.
inline Keldra2::PlaneBuffer PlaneOf(int w, int h, const std::function<float(int, int)>& fn) {
    Keldra2::PlaneBuffer p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < p.stride; ++x) p.At(x, y) = x < w ? fn(x, y) : 0.0f;
    return p;
}

using PixelFn = std::function<BMM_Color_fl(int x, int y)>;

// A live float RGBA record registered under `id`; removed again on destruction.
class TestImage {
public:
    TestImage(int id, int w, int h, const PixelFn& fn) : id_(id), w_(w), h_(h) {
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(w));
        bi.SetHeight(static_cast<WORD>(h));
        bi.SetType(BMM_FLOAT_RGBA_32);
        bitmap_ = TheManager->Create(&bi);
        Fill(fn);
        record_ = new Keldra2::ImageRecord(id, bitmap_, "", false, Keldra2::kMainImage, "");
        Keldra2::RegisterRecord(record_);
    }
    ~TestImage() {
        KeldraDeleteImage(id_);
        bitmap_->DeleteThis();
    }
    void Fill(const PixelFn& fn) {
        std::vector<BMM_Color_fl> row(w_);
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) row[x] = fn(x, y);
            bitmap_->PutPixels(0, y, w_, row.data());
        }
    }
    int id() const { return id_; }
    int width() const { return w_; }
    int height() const { return h_; }
    Bitmap* bitmap() { return bitmap_; }
    Keldra2::ImageRecord* record() { return record_; }

private:
    int id_, w_, h_;
    Bitmap* bitmap_ = nullptr;
    Keldra2::ImageRecord* record_ = nullptr;
};

// The display call's parameters, neutral unless a test sets them.
struct DisplayCall {
    float gamma = 1.0f;
    float* cm = nullptr;
    int lutId = 0;
    float lutWeight = 1.0f;
    float vignetteIntensity = 0, vignetteOffsetX = 0, vignetteOffsetY = 0, vignetteFalloff = 0;
    float caIntensity = 0;
    float blurSharpen = 0, bloomWeight = 0, bloomSize = 0, bloomThresh = 0, bloomSaturation = 0;
    float fireflyThresh = 0, noiseThresh = 0;
    Keldra2::DoFSettings dof;
    Keldra2::GlareSettings glare;
    float tonemapHighlights = 0, tonemapShadows = 0;
    int iccId = 0;
    float iccWeight = 1.0f;
    float sCurveContrast = 1.0f;
    int flags = Keldra2::PRC_CHANNEL_RGB;
    KeldraProgressCallback progress = nullptr;

    // `image` is the caller's whole 32-bit image, `rowPixels` apart.
    int Run(int id, uint32_t* image, int rowPixels, Keldra2::Rect r) const {
        uint8_t* dest =
            reinterpret_cast<uint8_t*>(image + static_cast<ptrdiff_t>(r.top) * rowPixels + r.left);
        return ProcessBitmap(id, dest, rowPixels * 4, gamma, cm, lutId, lutWeight, vignetteIntensity,
                             vignetteOffsetX, vignetteOffsetY, vignetteFalloff, caIntensity, blurSharpen,
                             bloomWeight, bloomSize, bloomThresh, bloomSaturation, fireflyThresh, noiseThresh,
                             dof, glare, tonemapHighlights, tonemapShadows, iccId, iccWeight, sCurveContrast,
                             r, flags, progress);
    }
};

}  // namespace keldra_test
