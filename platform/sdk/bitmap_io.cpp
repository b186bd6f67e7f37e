// Image copy with resize, and image files through OpenImageIO.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/sdk/bitmap.h"
#include "platform/sdk/file_write.h"
#include "platform/sdk/gamma.h"
#include "platform/sdk/host_ui.h"
#include "platform/sdk/sdk_text.h"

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
    const std::string file = hostsdk::Utf8(bi->Name());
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
    // Float pixels stay float: a saved render reads back with the values it had.
    if (ext == ".exr") fmt = BitmapTypeIsFloat(Type()) ? TypeDesc::FLOAT : fmt;
    if (ext == ".hdr") fmt = TypeDesc::FLOAT;
    const int nch = alpha ? 4 : 3;
    ImageSpec spec(Width(), Height(), nch, fmt);
    if (ext == ".exr") spec.attribute("compression", "zip");

    // Encoded into memory where the writer can (a writer's own file errors
    // may end the process: the JPEG library exits), then written to a
    // temporary file beside the target and renamed into place, so a failed
    // write never destroys the file that was there.
    std::vector<unsigned char> encoded;
    Filesystem::IOVecOutput memory(encoded);
    const bool inMemory = out->supports("ioproxy") && out->set_ioproxy(&memory);
    const fs::path target(file);
    // The temporary name keeps the extension: the read-back picks its reader by it.
    std::optional<hostsdk::AtomicFile> tmpFile;
    std::string tmp;
    if (!inMemory) {
        tmpFile.emplace(target, hostsdk::AtomicFile::kNone, ".tmp" + ext);
        if (!tmpFile->IsOpen()) return BMMRES_IOERROR;
        tmp = tmpFile->TempPath().string();
    }
    if (!out->open(inMemory ? file : tmp, spec)) return BMMRES_IOERROR;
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
    if (inMemory) {
        const std::string_view bytes(reinterpret_cast<const char*>(encoded.data()), encoded.size());
        return ok && hostsdk::ReplaceFileContents(target, bytes) == 0 ? BMMRES_SUCCESS : BMMRES_IOERROR;
    }
    // Some writers do not report a failed write of their own file (a full disc,
    // a size limit): read the file back whole before it replaces anything.
    if (ok) {
        auto check = ImageInput::open(tmp);
        std::vector<float> all;
        if (check) {
            const ImageSpec& s = check->spec();
            all.resize(static_cast<size_t>(s.width) * s.height * s.nchannels);
        }
        ok = check && check->spec().width == Width() && check->spec().height == Height() &&
             check->read_image(0, 0, 0, -1, TypeDesc::FLOAT, all.data());
        if (check) check->close();
    }
    return ok && tmpFile->Commit() ? BMMRES_SUCCESS : BMMRES_IOERROR;
}

bool Bitmap::OutputUsesLinearStorage(const BitmapInfo* bi) const {
    if (!bi) return false;
    const std::string ext = LowerExt(hostsdk::Utf8(bi->Name()));
    if (ext == ".exr" || ext == ".hdr" || ext == ".pic") return true;
    return (ext == ".tif" || ext == ".tiff") && BitmapTypeIsFloat(Type());
}

namespace {

// The formats the host's image I/O offers, by extension, each read by its own
// reader only: a file that its reader refuses is not handed to every other
// reader of OpenImageIO (some of those hang, overrun or take gigabytes on small
// hostile files: DDS, RLA, DPX and SGI, which is why none of them is here).
const std::pair<const char*, const char*> kReaderList[] = {
    {".bmp", "bmp"},   {".jpg", "jpeg"},    {".jpeg", "jpeg"}, {".jpe", "jpeg"},  {".png", "png"},
    {".tga", "targa"}, {".vda", "targa"},   {".icb", "targa"}, {".vst", "targa"}, {".tif", "tiff"},
    {".tiff", "tiff"}, {".exr", "openexr"}, {".hdr", "hdr"},   {".pic", "hdr"},   {".cin", "cineon"},
};

const char* ReaderFor(const std::string& ext) {
    for (const auto& [e, reader] : kReaderList)
        if (ext == e) return reader;
    return nullptr;
}

// More channels than any image the host reads has: a header that claims
// thousands would make every row a buffer of its own size.
constexpr int kMaxChannels = 64;

// Opens a file with the reader of its format; `r` says why not.
std::unique_ptr<ImageInput> OpenImage(const std::string& file, BMMRES& r) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        r = BMMRES_FILENOTFOUND;
        return nullptr;
    }
    const char* reader = ReaderFor(LowerExt(file));
    std::unique_ptr<ImageInput> in = reader ? ImageInput::create(reader) : nullptr;
    if (!in) {
        r = BMMRES_NODRIVER;
        return nullptr;
    }
    ImageSpec spec;
    if (!in->open(file, spec)) {
        r = BMMRES_INVALIDFORMAT;
        return nullptr;
    }
    // One flat image the size of a host bitmap (16-bit width and height);
    // volumes and deep images are not bitmaps.
    const ImageSpec& s = in->spec();
    if (s.width <= 0 || s.height <= 0 || s.width > 65535 || s.height > 65535 || s.depth != 1 ||
        s.nchannels <= 0 || s.nchannels > kMaxChannels || s.deep) {
        r = BMMRES_INVALIDFORMAT;
        return nullptr;
    }
    r = BMMRES_SUCCESS;
    return in;
}

// What the header of an opened image says, into `bi`.
void TakeInfo(BitmapInfo& bi, const ImageSpec& spec) {
    bi.SetWidth(static_cast<WORD>(spec.width));
    bi.SetHeight(static_cast<WORD>(spec.height));
    bi.SetType(TypeFor(spec));
    bi.SetAspect(spec.get_float_attribute("PixelAspectRatio", 1.0f));
}

}  // namespace

BMMRES BitmapManager::GetImageInfo(BitmapInfo* bi) {
    if (!bi) return BMMRES_BADPARAMETER;
    BMMRES r;
    auto in = OpenImage(hostsdk::Utf8(bi->Name()), r);
    if (!in) return r;
    TakeInfo(*bi, in->spec());
    return BMMRES_SUCCESS;
}

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
    auto fail = [status](BMMRES r) -> Bitmap* {
        if (status) *status = r;
        return nullptr;
    };
    if (!bi) return fail(BMMRES_BADPARAMETER);
    // One open for the header and the pixels, so both come from the same file.
    BMMRES r;
    auto in = OpenImage(hostsdk::Utf8(bi->Name()), r);
    if (!in) return fail(r);
    const ImageSpec spec = in->spec();
    TakeInfo(*bi, spec);
    // Read straight into the bitmap a band of rows at a time: the memory is the
    // bitmap's own, whatever size the header claims, and only up to four channels.
    const int n = std::min(spec.nchannels, 4);
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(Create(bi), [](Bitmap* b) { b->DeleteThis(); });
    if (!bm) return fail(BMMRES_MEMORYERROR);
    try {
        // The reader reads whole pixels of the file in its own format first.
        const size_t rowBytes =
            static_cast<size_t>(spec.width) * std::max(spec.pixel_bytes(true), sizeof(float) * n);
        const int band = static_cast<int>(std::clamp<size_t>((16u << 20) / rowBytes, 1, size_t(spec.height)));
        std::vector<float> pixels(static_cast<size_t>(band) * spec.width * n);
        std::vector<BMM_Color_fl> row(spec.width);
        for (int y0 = 0; y0 < spec.height; y0 += band) {
            const int y1 = std::min(spec.height, y0 + band);
            if (!in->read_scanlines(0, 0, spec.y + y0, spec.y + y1, 0, 0, n, TypeDesc::FLOAT, pixels.data()))
                return fail(BMMRES_CORRUPTFILE);
            for (int y = y0; y < y1; ++y) {
                const float* s = &pixels[static_cast<size_t>(y - y0) * spec.width * n];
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
        }
    } catch (const std::bad_alloc&) {
        return fail(BMMRES_MEMORYERROR);
    }
    in->close();
    if (status) *status = BMMRES_SUCCESS;
    return bm.release();
}

namespace {

HostDialogService::FileRequest ImageRequest(const BitmapInfo* bi, const MCHAR* title, bool save) {
    HostDialogService::FileRequest req;
    req.save = save;
    req.title = title && *title ? title : (save ? L"Save Image" : L"Open Image");
    std::wstring all;
    for (const auto& [ext, reader] : kReaderList) {
        (void)reader;
        if (!all.empty()) all += L';';
        all += L"*" + hostsdk::Wide(ext);
    }
    req.filters.emplace_back(L"All Formats", all);
    // One filter a reader, its extensions together.
    for (const auto& [ext, reader] : kReaderList) {
        const std::wstring name = hostsdk::Wide(reader), pattern = L"*" + hostsdk::Wide(ext);
        if (req.filters.size() > 1 && req.filters.back().first == name)
            req.filters.back().second += L";" + pattern;
        else
            req.filters.emplace_back(name, pattern);
    }
    req.flags = save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (bi && *bi->Name()) {
        const fs::path named = hostsdk::PathFromWide(bi->Name());
        if (named.has_parent_path()) req.initialDir = hostsdk::WideFromPath(named.parent_path());
    }
    return req;
}

}  // namespace

namespace {

// Asks the service; on OK `bi` names the chosen file.
bool ChooseImage(BitmapInfo* bi, const MCHAR* title, bool save, HostDialogService::ImageFileAnswer& answer) {
    if (!bi) return false;
    if (!GetHostDialogService()->ChooseImageFile(ImageRequest(bi, title, save), answer) ||
        answer.path.empty())
        return false;
    bi->SetName(answer.path.c_str());
    return true;
}

}  // namespace

// The owner is not passed on: the service places its dialogs over the host's main window.
BOOL BitmapManager::SelectFileInput(BitmapInfo* bi, HWND, const MCHAR* title) {
    HostDialogService::ImageFileAnswer answer;
    return ChooseImage(bi, title, false, answer) ? TRUE : FALSE;
}

BOOL BitmapManager::SelectFileOutput(BitmapInfo* bi, HWND, const MCHAR* title) {
    HostDialogService::ImageFileAnswer answer;
    if (!ChooseImage(bi, title, true, answer)) return FALSE;
    if (answer.customGamma) {
        bi->SetFlags(BMM_CUSTOM_GAMMA);
        bi->SetCustomGamma(answer.gamma);
    } else {
        bi->ResetFlags(BMM_CUSTOM_GAMMA);
    }
    return TRUE;
}

bool BitmapManager::HasLinearStorage(const MCHAR* filename) const {
    const std::string file = hostsdk::Utf8(filename);
    const std::string ext = LowerExt(file);
    if (ext == ".exr" || ext == ".hdr" || ext == ".pic" || ext == ".sxr") return true;
    if (ext == ".tif" || ext == ".tiff") {
        BMMRES r;
        auto in = OpenImage(file, r);
        if (!in) return false;
        TypeDesc f = in->spec().format;
        return f.basetype == TypeDesc::FLOAT || f.basetype == TypeDesc::HALF;
    }
    return false;
}
