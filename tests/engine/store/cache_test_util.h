// Fixtures of the cache-file tests: source bitmaps, a private folder, raw files.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
#include "engine/store/text.h"
#include "platform/sdk/bitmap.h"

namespace cache_test {

namespace fs = std::filesystem;

// One folder for the test process, removed when it ends.
struct TestFolder {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    fs::path dir = fs::temp_directory_path() / ("keldra_cache_" + std::to_string(::getpid()));
    TestFolder() {
        // A leftover folder from an earlier process with the same id is cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TestFolder() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which would end the process
        // inside a destructor.
        fs::remove_all(dir, ec);
    }
};

inline fs::path Folder() {
    // Created on the first call and destroyed at normal process exit, so all tests share one
    // folder.
    static TestFolder folder;
    return folder.dir;
}

inline std::string PathFor(const std::string& name) { return (Folder() / name).string(); }

// A bitmap of `type` whose every pixel differs, with values across the type's
// whole range (and beyond 1 for float types).
inline Bitmap* Source(int w, int h, int type) {
    // The caller owns the returned bitmap and releases it with DeleteThis.
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    bi.SetType(type);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_fl> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The offsets keep u and v strictly between 0 and 1: a 1 x 1 image gets u = 0.37, v =
            // 0.61, hence blue 0.592 and alpha about 0.887.
            float u = (x + 0.37f) / w, v = (y + 0.61f) / h;
            row[static_cast<size_t>(x)] = {u, v, std::fmod(u * 7.3f + v * 3.1f, 1.0f), 1.0f - 0.5f * u * v};
            if (BitmapTypeIsFloat(type)) row[static_cast<size_t>(x)].r *= 4.0f;  // HDR values
        }
        bm->PutPixels(0, y, w, row.data());
    }
    return bm;
}

// Returns a copy, so the bytes can still be compared after the bitmap is unloaded.
inline std::vector<uint8_t> StorageBytes(const Bitmap* bm) {
    const BitmapStorage* s = bm->Storage();
    return std::vector<uint8_t>(s->Data(), s->Data() + s->RowBytes() * static_cast<size_t>(s->Height()));
}

// A file that cannot be opened gives an empty vector, so check the size before indexing.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation leaves no tail of a longer earlier file, and the stream closes on return, so the file
// can be read back at once.
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// memcpy allows unaligned offsets; off + 4 must not exceed the size.
inline int32_t Int32At(const std::vector<uint8_t>& b, size_t off) {
    int32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

inline void SetInt32At(std::vector<uint8_t>& b, size_t off, int32_t v) { std::memcpy(b.data() + off, &v, 4); }

// Temporary files a writer left in the folder.
inline std::vector<std::string> TempFiles() {
    std::vector<std::string> found;
    // Matches ".tmp" anywhere in the name, without descending into subfolders.
    for (const auto& e : fs::directory_iterator(Folder()))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

}  // namespace cache_test
