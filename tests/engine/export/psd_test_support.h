// Fixtures of the PSD tests: layers with owned pixel buffers, a scratch folder,
// file bytes, and the lines the library logged.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/export/psd_document.h"
#include "engine/export/psd_writer.h"
#include "engine/exports.h"
#include "platform/maxscript/listener.h"

namespace psdtest {

using Keldra2::PsdLayer;
using Keldra2::RGBABuffer;
using Keldra2::RGBAPixel;

// A layer together with the pixel buffer it points at.
struct OwnedLayer {
    RGBABuffer pixels;
    PsdLayer layer;
    bool fakePixels = false;

    OwnedLayer(int w, int h, int type, int alphaMode, const char* name,
               const std::function<RGBAPixel(int x, int y)>& fill = {})
        : pixels(w, h) {
        layer.pixels = &pixels;
        layer.type = type;
        layer.alphaMode = alphaMode;
        std::strncpy(layer.name, name, sizeof layer.name - 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels.At(x, y) = fill ? fill(x, y) : RGBAPixel{0, 0, 0, 1};
    }
    // A size without storage: enough for the document's checks, never for a write.
    struct SizeOnly {};
    OwnedLayer(SizeOnly, int w, int h, int type, int alphaMode) : fakePixels(true) {
        static RGBAPixel dummy[4];
        pixels.width = w;
        pixels.height = h;
        pixels.stride = w;
        pixels.data = dummy;
        layer.pixels = &pixels;
        layer.type = type;
        layer.alphaMode = alphaMode;
    }
    ~OwnedLayer() {
        if (fakePixels) pixels.data = nullptr;
    }
};

inline std::vector<PsdLayer*> Pointers(std::vector<std::unique_ptr<OwnedLayer>>& owned) {
    std::vector<PsdLayer*> list;
    for (auto& o : owned) list.push_back(&o->layer);
    return list;
}

// The code a call throws, or 0 when it returns normally.
template <typename F>
int CodeOf(F&& f) {
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("keldra_psd_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Sends the library's log to the Listener for the life of the object.
class LogCapture {
public:
    LogCapture() {
        the_listener->Clear();
        SetLoggingMode(1);
    }
    ~LogCapture() { SetLoggingMode(0); }
    bool Has(const std::wstring& text) const {
        for (const auto& line : the_listener->Lines())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }
    std::wstring All() const { return the_listener->Text(); }
};

// Writes the layers to `path`; the code thrown, or 0.
inline int WriteLayers(std::vector<PsdLayer*> layers, const std::filesystem::path& path) {
    return CodeOf([&] {
        Keldra2::PsdDocument doc(layers);
        doc.WriteToPsd(path.wstring().c_str());
    });
}

}  // namespace psdtest
