/*
 * Keeps a table of Little CMS transforms from loaded profiles to sRGB and feeds the chosen one to
 * the pixel pipeline as a sampled lattice. Creating a transform opens the profile, builds the
 * handle, bakes it into the ICC LUT store and files both under one random id. Selecting an id sets
 * up that store and records the handle and an on/off flag; deleting undoes all of this. Creation
 * and deletion hold the processing mutex, because they change the map and the store that
 * processing reads. The last library error sits apart under its own lock.
 */
#include "engine/processing/icc_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/lut_store.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/export_guard.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"

namespace Keldra2 {
namespace {

struct IccTransformEntry {
    cmsHTRANSFORM transform = nullptr;
    int lutId = 0;
};

// The transforms by id. The transforms still held when the library unloads
// are deleted with it.
struct IccMap {
    std::map<int, IccTransformEntry> entries;
    ~IccMap() {
        for (auto& [id, e] : entries)
            if (e.transform) cmsDeleteTransform(e.transform);
    }
};

IccMap& Transforms() {
    static IccMap map;
    return map;
}

// Has its own mutex because GetLastCmsError does not take the processing mutex, while a create
// call holding that mutex may be storing an error.
struct LastError {
    std::mutex lock;
    int code = 0;
    std::wstring text;
};

LastError& LastCmsError() {
    static LastError e;
    return e;
}

// Borrowed from the map entry that owns the handle, so it must be cleared before that entry's
// transform is deleted.
cmsHTRANSFORM g_current = nullptr;
bool g_active = false;

void StoreError(int code, const std::wstring& text) {
    LastError& e = LastCmsError();
    std::lock_guard<std::mutex> g(e.lock);
    e.code = code;
    e.text = text;
}

void CmsLogErrorHandler(cmsContext, cmsUInt32Number code, const char* text) {
    const std::wstring wide = WideFromUtf8(text ? text : "");
    StoreError(int(code), wide);
    LogFormat(L"ICC error %i: %ls", int(code), wide.c_str());
}

// The transform sampled at 33 planes per axis (sample i at min(i, 31) / 31),
// added to the ICC store. Returns the lattice id.
int BakeIccTransform(cmsHTRANSFORM transform) {
    // 33 planes give 33 * 33 * 33 = 35937 entries, or 107811 floats.
    constexpr int planes = kIccLatticeSize + 1;
    constexpr size_t entries = size_t(planes) * planes * planes;
    std::vector<float> v(entries * 3);
    // The factor is 1/31, so index 0 gives 0 and index 31 gives about 1. Index 32 is held at 31
    // and yields the padding plane that MakeLut3D expects its caller to supply.
    auto node = [](int i) { return float(std::min(i, kIccLatticeSize - 1)) * 0.032258064f; };
    size_t k = 0;
    // Red must be the innermost loop: the lookup steps one entry for red, 33 for green and 1089
    // for blue.
    for (int b = 0; b < planes; ++b)
        for (int g = 0; g < planes; ++g)
            for (int r = 0; r < planes; ++r) {
                v[k++] = node(r);
                v[k++] = node(g);
                v[k++] = node(b);
            }
    // Input and output are both three packed floats per pixel, so the grid can be converted in
    // place and then holds the sRGB results.
    cmsDoTransform(transform, v.data(), v.data(), cmsUInt32Number(entries));
    return AddLut(GetIccLutStore(), MakeLut3D(kIccLatticeSize, v.data()));
}

}  // namespace

bool SetCurrentIccTransform(int id, float weight) {
    LutStore& store = GetIccLutStore();
    if (id != 0) {
        auto& entries = Transforms().entries;
        auto it = entries.find(id);
        if (it != entries.end()) {
            LogFormat(L"Set current transfom to %i", id);
            // Written before the lattice is looked up, so these settings change even when the
            // selection below fails. For id 0 or an unknown id they stay as they were.
            store.logInput = false;
            store.swapRB = false;
            store.weight = weight;
            // Without its lattice the stage would read another transform's.
            if (it->second.lutId != 0 && SelectLut(store, it->second.lutId)) {
                g_current = it->second.transform;
                g_active = true;
                return true;
            }
        } else {
            LogFormat(L"Transform with id %i not found", id);
        }
    }
    // Reached for id 0, an unknown id and a transform whose lattice could not be selected. The
    // first two leave the store's own selection alone, so callers must go by the return value or
    // IccActive.
    g_current = nullptr;
    g_active = false;
    return false;
}

void* CurrentIccTransform() { return g_current; }
bool IccActive() { return g_active; }

int IccLatticeId(int id) {
    auto& entries = Transforms().entries;
    auto it = entries.find(id);
    return it == entries.end() ? 0 : it->second.lutId;
}

int LastCmsErrorCode() {
    LastError& e = LastCmsError();
    std::lock_guard<std::mutex> g(e.lock);
    return e.code;
}

std::wstring LastCmsErrorText() {
    LastError& e = LastCmsError();
    std::lock_guard<std::mutex> g(e.lock);
    return e.text;
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int CreateIccTransform(const char* filename, int intent, bool compensateBlackpoint) {
    return ExportGuard("CreateIccTransform", 0, [&]() -> int {
        // Never while a processing call reads the ICC store.
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        GetIccLutStore();
        cmsSetLogErrorHandler(CmsLogErrorHandler);
        const cmsUInt32Number flags = compensateBlackpoint ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
        const char* name = filename ? filename : "";

        // Only a regular file is a profile: a pipe or device would block the read.
        std::error_code ec;
        // The name is taken as UTF-8. The error_code form reports failure without throwing, and a
        // missing file falls through so that Little CMS reports the error itself.
        const auto st = std::filesystem::status(std::filesystem::u8path(name), ec);
        if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
            const std::string text = std::string("File '") + name + "' is not a regular file";
            // Calling the handler directly makes this refusal show up in GetLastCmsError just like
            // an error from the library.
            CmsLogErrorHandler(nullptr, cmsERROR_FILE, text.c_str());
            LogMessage(L"Error loading ICC profile");
            return 0;
        }
        cmsHPROFILE profile = cmsOpenProfileFromFile(name, "r");
        if (!profile) {
            LogMessage(L"Error loading ICC profile");
            return 0;
        }
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform = srgb ? cmsCreateTransform(profile, TYPE_RGB_FLT, srgb, TYPE_RGB_FLT,
                                                            cmsUInt32Number(intent), flags)
                                       : nullptr;
        // A finished transform no longer needs its profiles, so both are closed here, before the
        // result is checked, and the failure path releases them too.
        if (srgb) cmsCloseProfile(srgb);
        cmsCloseProfile(profile);
        if (!transform) {
            LogMessage(L"Error creating ICC transform");
            return 0;
        }
        LogFormat(L"ICC Transform created: %p", transform);

        auto& entries = Transforms().entries;
        // Drawn before baking, so that a full table (id 0) skips the costly sampling.
        const int id = DrawUnusedId([&](int k) { return entries.count(k) != 0; });
        int lutId = 0;
        // Baking allocates and may throw while the map does not yet own the handle, so it is
        // deleted here before the exception travels on.
        try {
            lutId = id ? BakeIccTransform(transform) : 0;
        } catch (...) {
            cmsDeleteTransform(transform);
            throw;
        }
        if (id == 0 || lutId == 0) {
            LogMessage(L"Error creating ICC transform");
            cmsDeleteTransform(transform);
            return 0;
        }
        entries[id] = IccTransformEntry{transform, lutId};
        return id;
    });
}

KELDRA_API void DeleteIccTransform(int id) {
    ExportGuard("DeleteIccTransform", [&] {
        std::lock_guard<std::mutex> lock(ProcessingMutex());
        LutStore& store = GetIccLutStore();
        auto& entries = Transforms().entries;
        auto it = entries.find(id);
        if (it == entries.end()) return;
        // Deleting the selected transform also turns the stage off; otherwise CurrentIccTransform
        // would return a dead handle.
        if (it->second.transform == g_current) {
            g_current = nullptr;
            g_active = false;
        }
        cmsDeleteTransform(it->second.transform);
        RemoveLut(store, it->second.lutId);
        entries.erase(it);
    });
}

KELDRA_API void GetLastCmsError(int& code, char* buffer, int bufferLength) {
    ExportGuard("GetLastCmsError", [&] {
        // Set before the buffer is checked, so a caller can pass a null buffer to get the code
        // alone.
        code = LastCmsErrorCode();
        if (!buffer || bufferLength <= 0) return;
        const std::string text = Utf8FromWide(LastCmsErrorText());
        // One byte is kept for the terminator. With a length of 4 and the four-byte text "abé", n
        // starts at 3, where text[3] is the second byte of "é", so n drops to 2 and the caller
        // gets "ab".
        size_t n = std::min(text.size(), size_t(bufferLength - 1));
        // Cut at a character boundary, never inside a UTF-8 sequence.
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    });
}
