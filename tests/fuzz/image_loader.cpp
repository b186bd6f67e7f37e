// The image loader over OpenImageIO: the first byte picks one of the host's
// formats, the rest is the file. A bitmap of the described size or a result
// code, never a crash, a hang or an exception.
#include <vector>

#include "platform/sdk/bitmap.h"
#include "tests/fuzz/fuzz_common.h"

const char* const kExts[] = {".bmp", ".jpg", ".png", ".tga", ".tif", ".exr", ".hdr", ".cin"};

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("KELDRA_FUZZ_SEEDS");
    if (!dir) return 0;
    BitmapInfo bi;
    bi.SetWidth(5);
    bi.SetHeight(3);
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_fl> row(5);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) row[x] = {x / 4.0f, y / 2.0f, 0.5f, 1.0f};
        bm->PutPixels(0, y, 5, row.data());
    }
    for (size_t i = 0; i < sizeof kExts / sizeof *kExts; ++i) {
        const std::string file = std::string(dir) + "/made" + kExts[i];
        BitmapInfo out(std::wstring(file.begin(), file.end()));
        if (bm->Write(&out) == BMMRES_SUCCESS)
            keldra_fuzz::WriteSeed(std::string("img") + kExts[i],
                                   std::string(1, char(i)) + keldra_fuzz::ReadAll(file));
        std::remove(file.c_str());
    }
    bm->DeleteThis();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const std::string path =
        keldra_fuzz::WriteNamed(kExts[data[0] % (sizeof kExts / sizeof *kExts)], data + 1, size - 1);
    BitmapInfo bi(std::wstring(path.begin(), path.end()));
    BMMRES status = -1;
    Bitmap* bm = TheManager->Load(&bi, &status);
    if (bm) {
        if (status != BMMRES_SUCCESS || bm->Width() != bi.Width() || bm->Height() != bi.Height())
            std::abort();
        bm->DeleteThis();
    } else if (status == BMMRES_SUCCESS) {
        std::abort();
    }
    return 0;
}
