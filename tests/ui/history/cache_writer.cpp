#include "tests/ui/history/cache_writer.h"

#include <vector>

#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"

namespace history_test {

void WriteTestCache(const std::string& path, int elementType, const char* name, int w, int h) {
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_fl> row(static_cast<size_t>(w), BMM_Color_fl{0.25f, 0.5f, 0.75f, 1.0f});
    for (int y = 0; y < h; ++y) bm->PutPixels(0, y, w, row.data());
    const int id = 2000000000;
    Keldra2::RegisterRecord(new Keldra2::ImageRecord(id, bm, path.c_str(), true, elementType, name));
    KeldraDeleteImage(id);
    bm->DeleteThis();
}

}  // namespace history_test
