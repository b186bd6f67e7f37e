// Image copy with resize, and image files through OpenImageIO.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/sdk/bitmap.h"
#include "platform/sdk/gamma.h"

namespace fs = std::filesystem;
using namespace OIIO;

namespace {

// Reads with the gamma switch off: copies and writes carry the stored values.
class RawReads {
public:
    RawReads() : was_(gammaMgr.IsEnabled()) { gammaMgr.Enable(FALSE); }
    ~RawReads() { gammaMgr.Enable(was_); }

private:
    BOOL was_;
};

std::string Utf8(const MCHAR* w) {
    fs::path p(w ? w : L"");
    return p.string();
}

std::string LowerExt(const std::string& file) {
    std::string e = fs::path(file).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

ImageBuf ToImageBuf(const Bitmap& bm) {
    ImageSpec spec(bm.Width(), bm.Height(), 4, TypeDesc::FLOAT);
    ImageBuf buf(spec);
    std::vector<BMM_Color_fl> row(bm.Width());
    RawReads raw;
    for (int y = 0; y < bm.Height(); ++y) {
        bm.GetLinearPixels(0, y, bm.Width(), row.data());
        buf.set_pixels(ROI(0, bm.Width(), y, y + 1, 0, 1, 0, 4), TypeDesc::FLOAT, row.data());
    }
    return buf;
}

int TypeFor(const ImageSpec& spec) {
    int n = spec.nchannels;
    TypeDesc f = spec.format;
    bool isFloat =
        f.basetype == TypeDesc::FLOAT || f.basetype == TypeDesc::HALF || f.basetype == TypeDesc::DOUBLE;
    bool is16 = f.basetype == TypeDesc::UINT16 || f.basetype == TypeDesc::INT16 ||
                f.basetype == TypeDesc::UINT32 || f.basetype == TypeDesc::INT32;
    if (isFloat) return n == 1 ? BMM_FLOAT_GRAY_32 : (n == 3 ? BMM_FLOAT_RGB_32 : BMM_FLOAT_RGBA_32);
    if (is16) return n == 1 ? BMM_GRAY_16 : (n == 3 ? BMM_TRUE_48 : BMM_TRUE_64);
    return n == 1 ? BMM_GRAY_8 : (n == 3 ? BMM_TRUE_24 : BMM_TRUE_32);
}

}  // namespace

int Bitmap::CopyImage(const Bitmap* from, int operation, BMM_Color_fl fill) {
    if (!from) return 0;
    RawReads raw;
    const int w = Width(), h = Height();
    if (operation == COPY_IMAGE_CROP) {
        const int cw = std::min(w, from->Width()), ch = std::min(h, from->Height());
        const bool same = from->Type() == Type();
        std::vector<BMM_Color_fl> row(w);
        for (int y = 0; y < h; ++y) {
            if (y < ch && same) {
                std::memcpy(Storage()->Data() + y * Storage()->RowBytes(),
                            from->Storage()->Data() + y * from->Storage()->RowBytes(),
                            static_cast<size_t>(cw) * BitmapTypeStorageBytes(Type()));
                for (int x = cw; x < w; ++x) row[x] = fill;
                if (cw < w) PutPixels(cw, y, w - cw, row.data() + cw);
                continue;
            }
            std::fill(row.begin(), row.end(), fill);
            if (y < ch) from->GetLinearPixels(0, y, cw, row.data());
            PutPixels(0, y, w, row.data());
        }
        return 1;
    }
    // Resize modes: scale the whole source to this bitmap's size.
    ImageBuf src = ToImageBuf(*from);
    ImageBuf dst;
    ROI roi(0, w, 0, h, 0, 1, 0, 4);
    bool ok = operation == COPY_IMAGE_RESIZE_LO_QUALITY ? ImageBufAlgo::resample(dst, src, true, roi)
                                                        : ImageBufAlgo::resize(dst, src, "", 0.0f, roi);
    if (!ok) return 0;
    std::vector<BMM_Color_fl> row(w);
    for (int y = 0; y < h; ++y) {
        dst.get_pixels(ROI(0, w, y, y + 1, 0, 1, 0, 4), TypeDesc::FLOAT, row.data());
        PutPixels(0, y, w, row.data());
    }
    return 1;
}

BMMRES Bitmap::Write(BitmapInfo* bi, int /*frame*/) {
    if (!bi || !*bi->Name()) return BMMRES_BADPARAMETER;
    const std::string file = Utf8(bi->Name());
    const std::string ext = LowerExt(file);
    auto out = ImageOutput::create(file);
    if (!out) return BMMRES_NODRIVER;
    const bool alpha = ext != ".jpg" && ext != ".jpeg" && ext != ".hdr" && ext != ".bmp";
    TypeDesc fmt = TypeDesc::UINT8;
    const bool floatFile = ext == ".tif" || ext == ".tiff" || ext == ".exr" || ext == ".hdr" || ext == ".pfm";
    if (BitmapTypeIsFloat(Type()) && floatFile)
        fmt = TypeDesc::FLOAT;
    else if ((Type() == BMM_TRUE_64 || Type() == BMM_TRUE_48 || Type() == BMM_GRAY_16 ||
              BitmapTypeIsFloat(Type())) &&
             (ext == ".png" || ext == ".tif" || ext == ".tiff" || ext == ".exr"))
        fmt = TypeDesc::UINT16;
    if (ext == ".exr") fmt = BitmapTypeIsFloat(Type()) ? TypeDesc::HALF : fmt;
    if (ext == ".hdr") fmt = TypeDesc::FLOAT;
    const int nch = alpha ? 4 : 3;
    ImageSpec spec(Width(), Height(), nch, fmt);
    if (ext == ".exr") spec.attribute("compression", "zip");

    // Written beside the target and renamed into place: a failed write never
    // destroys the file that was there.
    fs::path target(file);
    fs::path tmp = target;
    tmp += ".tmp";
    tmp.replace_extension(std::string(".kt") + ext);
    if (!out->open(tmp.string(), spec)) return BMMRES_IOERROR;
    std::vector<BMM_Color_fl> row(Width());
    std::vector<float> line(static_cast<size_t>(Width()) * nch);
    RawReads raw;
    bool ok = true;
    for (int y = 0; y < Height() && ok; ++y) {
        GetLinearPixels(0, y, Width(), row.data());
        for (int x = 0; x < Width(); ++x) {
            float* d = &line[static_cast<size_t>(x) * nch];
            d[0] = row[x].r;
            d[1] = row[x].g;
            d[2] = row[x].b;
            if (alpha) d[3] = row[x].a;
        }
        ok = out->write_scanline(y, 0, TypeDesc::FLOAT, line.data());
    }
    ok = out->close() && ok;
    // Some writers do not report a failed write of their own file (a full disc,
    // a size limit): read the file back whole before it replaces anything.
    if (ok) {
        auto check = ImageInput::open(tmp.string());
        std::vector<float> all;
        if (check) {
            const ImageSpec& s = check->spec();
            all.resize(static_cast<size_t>(s.width) * s.height * s.nchannels);
        }
        ok = check && check->spec().width == Width() && check->spec().height == Height() &&
             check->read_image(0, 0, 0, -1, TypeDesc::FLOAT, all.data());
        if (check) check->close();
    }
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp, ec);
        return BMMRES_IOERROR;
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return BMMRES_IOERROR;
    }
    return BMMRES_SUCCESS;
}

BMMRES BitmapManager::GetImageInfo(BitmapInfo* bi) {
    if (!bi) return BMMRES_BADPARAMETER;
    const std::string file = Utf8(bi->Name());
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return BMMRES_FILENOTFOUND;
    auto in = ImageInput::open(file);
    if (!in) return BMMRES_INVALIDFORMAT;
    const ImageSpec& spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 65535 || spec.height > 65535)
        return BMMRES_INVALIDFORMAT;
    bi->SetWidth(static_cast<WORD>(spec.width));
    bi->SetHeight(static_cast<WORD>(spec.height));
    bi->SetType(TypeFor(spec));
    bi->SetAspect(spec.get_float_attribute("PixelAspectRatio", 1.0f));
    return BMMRES_SUCCESS;
}

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
    auto fail = [status](BMMRES r) -> Bitmap* {
        if (status) *status = r;
        return nullptr;
    };
    BMMRES r = GetImageInfo(bi);
    if (r != BMMRES_SUCCESS) return fail(r);
    const std::string file = Utf8(bi->Name());
    auto in = ImageInput::open(file);
    if (!in) return fail(BMMRES_INVALIDFORMAT);
    const ImageSpec spec = in->spec();
    const int n = spec.nchannels;
    std::vector<float> pixels(static_cast<size_t>(spec.width) * spec.height * n);
    if (!in->read_image(0, 0, 0, n, TypeDesc::FLOAT, pixels.data())) return fail(BMMRES_CORRUPTFILE);
    in->close();
    Bitmap* bm = Create(bi);
    if (!bm) return fail(BMMRES_MEMORYERROR);
    std::vector<BMM_Color_fl> row(spec.width);
    for (int y = 0; y < spec.height; ++y) {
        const float* s = &pixels[static_cast<size_t>(y) * spec.width * n];
        for (int x = 0; x < spec.width; ++x, s += n) {
            if (n == 1)
                row[x] = {s[0], s[0], s[0], 1.0f};
            else if (n == 2)
                row[x] = {s[0], s[0], s[0], s[1]};
            else
                row[x] = {s[0], s[1], s[2], n >= 4 ? s[3] : 1.0f};
        }
        bm->PutPixels(0, y, spec.width, row.data());
    }
    if (status) *status = BMMRES_SUCCESS;
    return bm;
}

bool BitmapManager::HasLinearStorage(const MCHAR* filename) const {
    const std::string file = Utf8(filename);
    const std::string ext = LowerExt(file);
    if (ext == ".exr" || ext == ".hdr" || ext == ".pic" || ext == ".sxr") return true;
    if (ext == ".tif" || ext == ".tiff") {
        auto in = ImageInput::open(file);
        if (!in) return false;
        TypeDesc f = in->spec().format;
        return f.basetype == TypeDesc::FLOAT || f.basetype == TypeDesc::HALF;
    }
    return false;
}
