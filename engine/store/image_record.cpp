#include "engine/store/image_record.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/exports.h"
#include "engine/store/cache_file.h"
#include "engine/store/export_guard.h"
#include "engine/store/text.h"
#include "platform/sdk/gamma.h"

namespace Keldra2 {

uint64_t NextRecordSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

int RecordTypeFor(int type) {
    switch (type) {
        case BMM_TRUE_24: return BMM_TRUE_32;
        case BMM_TRUE_48: return BMM_TRUE_64;
        case BMM_REALPIX_32: return BMM_FLOAT_RGBA_32;
        // Layouts the cache file has no packing for: the packed type of the same
        // depth, so that every copy can be restored once unloaded.
        case BMM_GRAY_8: return BMM_TRUE_32;
        case BMM_GRAY_16: return BMM_TRUE_64;
        case BMM_FLOAT_RGB_32: return BMM_FLOAT_RGBA_32;
        // Its one channel reads as colour and alpha alike; grey would drop the alpha.
        case BMM_FLOAT_A_32: return BMM_FLOAT_RGBA_32;
        default: return type;
    }
}

int BytesPerPixel(int type) {
    switch (type) {
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        case 7: return 8;
        case 8: return 3;
        case 9: return 6;
        case 16: return 8;
        case 17: return 16;
        case 18: return 4;
        case 19: return 12;
        case 20: return 4;
        default: return 0;
    }
}

int BitsPerChannel(int type) {
    switch (type) {
        case 3:
        case 6:
        case 8:
        case 16: return 8;
        case 4:
        case 7:
        case 9: return 16;
        case 17:
        case 18:
        case 19:
        case 20: return 32;
        default: return 0;
    }
}

void ImageRecord::SetElementName(const char* name) {
    std::memset(elementName, 0, sizeof elementName);
    if (name) std::strncpy(elementName, name, sizeof elementName - 1);
}

ImageRecord::ImageRecord(int32_t id_, Bitmap* source, const char* cachePath, bool makeCopy,
                         int32_t elementType_, const char* elementName_)
    : id(id_), bitmap(source), loaded(1), fromCache(0), live(makeCopy ? 0 : 1), elementType(elementType_) {
    if (!source) throw std::runtime_error("No source bitmap for image record");
    info.CopyImageInfo(&source->Info());
    // The description follows the pixels, not the source's description, which
    // may name another size.
    info.SetWidth(static_cast<WORD>(source->Width()));
    info.SetHeight(static_cast<WORD>(source->Height()));
    info.SetType(source->Type());
    info.SetGamma(1.0f);
    info.SetCustomGamma(1.0f);
    info.SetName(WideFromUtf8(cachePath ? cachePath : "").c_str());
    info.SetDevice(L"");
    info.SetType(RecordTypeFor(info.Type()));
    SetElementName(elementName_);
    if (makeCopy) {
        Bitmap* copy = TheManager->Create(&info);
        if (!copy) {
            bitmap = nullptr;
            loaded = 0;
            throw std::runtime_error("Failed to create the bitmap of an image record");
        }
        copy->CopyImage(source, COPY_IMAGE_CROP);
        bitmap = copy;
        WriteCacheFile(this);
    }
}

namespace {

// Frees the record's own bitmap; the host's bitmap of a live record stays.
void ReleasePixels(ImageRecord* record) {
    if (!record || !record->loaded || record->live) return;
    if (record->bitmap) record->bitmap->DeleteThis();
    record->bitmap = nullptr;
    record->loaded = 0;
}

}  // namespace

ImageTableMap& ImageTable() {
    // Built on first use and never destroyed: records still registered when the
    // library unloads are not released one by one.
    static ImageTableMap* table = new ImageTableMap;
    return *table;
}

ImageRecord* FindRecord(int32_t id) {
    auto& t = ImageTable();
    auto it = t.find(id);
    return it == t.end() ? nullptr : it->second;
}

void RegisterRecord(ImageRecord* record) {
    if (!record) return;
    ImageRecord*& slot = ImageTable()[record->id];
    if (slot && slot != record) {
        ReleasePixels(slot);
        delete slot;
    }
    slot = record;
}

void UnloadImageRecord(ImageRecord* record) {
    // Without a complete cache file the pixels could never come back.
    if (!record || !record->cacheValid) return;
    ReleasePixels(record);
}

BMM_Color_fl ReadRawPixel(const ImageRecord* record, int x, int y) {
    BMM_Color_fl c(0, 0, 0, 0);
    if (!record || !record->loaded || !record->bitmap) return c;
    BOOL was = gammaMgr.IsEnabled();
    gammaMgr.Enable(FALSE);
    if (!record->bitmap->GetLinearPixels(x, y, 1, &c)) c = BMM_Color_fl(0, 0, 0, 0);
    gammaMgr.Enable(was);
    return c;
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int KeldraUnloadImage(int id) {
    return ExportGuard("KeldraUnloadImage", 0, [&]() -> int {
        ImageRecord* r = FindRecord(id);
        if (!r) return 0;
        UnloadImageRecord(r);
        return 1;
    });
}

KELDRA_API void KeldraDeleteImage(int id) {
    ExportGuard("KeldraDeleteImage", [&] {
        auto& t = ImageTable();
        auto it = t.find(id);
        if (it == t.end()) return;
        ImageRecord* r = it->second;
        ReleasePixels(r);
        t.erase(it);
        delete r;
    });
}

KELDRA_API int GetDepth(int id) {
    return ExportGuard("GetDepth", 0, [&]() -> int {
        ImageRecord* r = FindRecord(id);
        return r ? BitsPerChannel(r->info.Type()) : 0;
    });
}
