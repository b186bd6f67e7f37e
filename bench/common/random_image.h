// A 4K-sized float bitmap of uniform noise, registered as a live record: the
// image the display, LUT and effects benchmarks process.
#pragma once

#include <random>
#include <vector>

#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

namespace keldra_bench {

inline Bitmap* RegisterRandomImage(int id, int width, int height, float maximum, unsigned seed) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(width));
    bi.SetHeight(static_cast<WORD>(height));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bitmap = TheManager->Create(&bi);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.0f, maximum);
    std::vector<BMM_Color_fl> row(width);
    for (int y = 0; y < height; ++y) {
        for (auto& p : row) p = BMM_Color_fl(d(rng), d(rng), d(rng), 1.0f);
        bitmap->PutPixels(0, y, width, row.data());
    }
    Keldra2::RegisterRecord(new Keldra2::ImageRecord(id, bitmap, "", false, Keldra2::kMainImage, ""));
    return bitmap;
}

}  // namespace keldra_bench
