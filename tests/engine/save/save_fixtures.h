// Fixtures of the save tests: records of any host type, save records with the
// pipeline neutral, files read back with OpenImageIO, the 2.2 conversion of one
// value and a read-only folder (the scratch folder and the log capture are the
// PSD tests').
#pragma once

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/save_pipeline.h"
#include "engine/store/cache_file.h"
#include "engine/store/image_record.h"
#include "platform/sdk/bitmap.h"
#include "tests/engine/export/psd_test_support.h"

namespace savetest {

namespace fs = std::filesystem;
using PixelFn = std::function<BMM_Color_fl(int x, int y)>;

// A record of `type` registered under `id` (a live one over its own bitmap, or
// with `cachePath` a copy with its cache file); removed again on destruction.
class Record {
public:
    Record(int id, int w, int h, int type, const PixelFn& fn, const char* name = "",
           int elementType = Keldra2::kMainImage, const std::string& cachePath = "")
        : id_(id) {
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(w));
        bi.SetHeight(static_cast<WORD>(h));
        bi.SetType(type);
        source_ = TheManager->Create(&bi);
        std::vector<BMM_Color_fl> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = fn(x, y);
            source_->PutPixels(0, y, w, row.data());
        }
        record_ =
            new Keldra2::ImageRecord(id, source_, cachePath.c_str(), !cachePath.empty(), elementType, name);
        Keldra2::RegisterRecord(record_);
        if (!cachePath.empty()) {
            source_->DeleteThis();
            source_ = nullptr;
        }
    }
    ~Record() {
        KeldraDeleteImage(id_);
        if (source_) source_->DeleteThis();
    }
    int id() const { return id_; }
    Keldra2::ImageRecord* record() { return record_; }

private:
    int id_;
    Bitmap* source_ = nullptr;
    Keldra2::ImageRecord* record_ = nullptr;
};

// A save record for `id` with every stage off.
inline Keldra2::ImageSaveSettings Neutral(int id, const char* name = "") {
    Keldra2::ImageSaveSettings s{};
    s.id = id;
    std::strncpy(s.elementName, name, sizeof s.elementName - 1);
    s.gamma = 1.0f;
    s.cm[0] = s.cm[2] = s.cm[4] = 1.0f;
    s.LutWeight = 1.0f;
    s.iccWeight = 1.0f;
    s.sCurveContrast = 1.0f;
    return s;
}

// The one-pixel pipeline of the probe for the settings' colour stages. The
// probe reads the neighbours of chromatic aberration from the working buffer:
// with `display`, the record is shown first so that the buffer holds it.
inline void Probe(const Keldra2::ImageSaveSettings& s, float gamma, int x, int y, float out[4],
                  bool display = false) {
    if (display) {
        const Keldra2::ImageRecord* r = Keldra2::FindRecord(s.id);
        const int w = r->info.Width(), h = r->info.Height();
        std::vector<uint32_t> canvas(static_cast<size_t>(w) * h);
        ProcessBitmap(s.id, reinterpret_cast<uint8_t*>(canvas.data()), w * 4, 1.0f, nullptr, 0, 1, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, Keldra2::DoFSettings{}, Keldra2::GlareSettings{}, 0, 0, 0, 1, 1,
                      Keldra2::Rect{0, 0, w, h}, Keldra2::PRC_CHANNEL_RGB, nullptr);
    }
    float r, g, b, a, tr, tg, tb, ta;
    float cm[7];
    std::memcpy(cm, s.cm, sizeof cm);
    GetCCPixelInfo(s.id, x, y, r, g, b, a, tr, tg, tb, ta, gamma, 1.0f,
                   (s.flags & Keldra2::PRC_MATRIX) ? cm : nullptr, s.LutID, s.LutWeight, s.vignetteIntensity,
                   s.vignetteOffsetX, s.vignetteOffsetY, s.vignetteFalloff, s.caIntensity,
                   s.tonemappingShadows, s.tonemappingHightlights, s.iccTransformId, s.iccWeight,
                   s.sCurveContrast, s.flags);
    out[0] = tr;
    out[1] = tg;
    out[2] = tb;
    out[3] = ta;
}

// The whole image as floats RGBA (alpha 1 where the file has none), or empty.
struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<float> px;
    const float* at(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

inline Image ReadImage(const fs::path& file) {
    Image im;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return im;
    const OIIO::ImageSpec& s = in->spec();
    im.width = s.width;
    im.height = s.height;
    im.channels = s.nchannels;
    std::vector<float> all(static_cast<size_t>(s.width) * s.height * s.nchannels);
    if (!in->read_image(0, 0, 0, s.nchannels, OIIO::TypeDesc::FLOAT, all.data())) return Image{};
    im.px.assign(static_cast<size_t>(s.width) * s.height * 4, 1.0f);
    for (size_t i = 0; i < static_cast<size_t>(s.width) * s.height; ++i)
        for (int c = 0; c < std::min(s.nchannels, 4); ++c) im.px[i * 4 + c] = all[i * s.nchannels + c];
    return im;
}

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using psdtest::LogCapture;
using psdtest::ScratchDir;

// One value through the 2.2 conversion.
inline float Gamma22(float v) {
    float p[4] = {v, v, v, 0};
    Keldra2::BuildGamma22Table();
    Keldra2::ApplyGamma22(p);
    return p[0];
}

// A folder that nobody, root included, can write: a small tmpfs remounted read
// only after `prepare` has put its files there.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::function<void(const fs::path&)>& prepare) {
        char tmpl[] = "/tmp/keldra_ro_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        if (::mount("tmpfs", tmpl, "tmpfs", 0, "size=4m") != 0) return;
        mounted_ = true;
        prepare(dir_);
        readOnly_ = ::mount("tmpfs", tmpl, "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
    }
    ~ReadOnlyFolder() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    bool ok() const { return readOnly_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
    bool mounted_ = false, readOnly_ = false;
};

}  // namespace savetest
