// Saving through the host: a render with two render elements is graded
// (exposure, white balance, curves, a 3D LUT, gamma) and saved as EXR, PNG,
// TIFF and PSD by the entry's own calls; file entries of 8 and 16 bits give
// 8 and 16-bit documents. The test then runs the one-pixel pipeline on the
// render's pixels with the same settings and compares what the files hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/save_pipeline.h"
#include "tests/common/run_command.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/history/ImageEntry.h"

namespace fs = std::filesystem;
using namespace Keldra2;
using keldra_test::RunCommand;
using keldra_test::ShellQuote;

namespace {

// Reads the bytes unchanged. A file that can't be opened gives an empty string, not an error: with
// no save.ms the host would get just the two globals, and the check for "saved" would catch it.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pixels are stored row by row, four floats each, whatever the file held. A size of 0 by 0 means
// the file could not be opened. at() checks no bounds; with w = 20, pixel (3, 2) starts at float
// (2 * 20 + 3) * 4 = 172.
struct Image {
    int w = 0, h = 0;
    std::vector<float> px;  // RGBA
    const float* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

Image Read(const fs::path& file) {
    Image im;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return im;
    const OIIO::ImageSpec& s = in->spec();
    im.w = s.width;
    im.h = s.height;
    std::vector<float> all(size_t(s.width) * s.height * s.nchannels);
    // Asking for FLOAT makes OpenImageIO scale integer samples to 0..1, so a 16-bit 65535 arrives
    // as 1.0 and PNG can be compared with the float formats.
    in->read_image(0, 0, 0, s.nchannels, OIIO::TypeDesc::FLOAT, all.data());
    // Channels the file lacks keep this 1.0, so a three-channel file reads as fully opaque.
    // Channels past the fourth are dropped below, which is why source and target use different
    // strides.
    im.px.assign(size_t(s.width) * s.height * 4, 1.0f);
    for (size_t i = 0; i < size_t(s.width) * s.height; ++i)
        for (int c = 0; c < std::min(s.nchannels, 4); ++c) im.px[i * 4 + c] = all[i * s.nchannels + c];
    return im;
}

// A bent 17-point LUT as a .cube file.
void WriteCube(const fs::path& file) {
    std::ofstream out(file);
    const int n = 17;
    out << "LUT_3D_SIZE " << n << "\n";
    // The .cube format lists red fastest and blue slowest, so red must be the innermost loop.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const float fr = r / float(n - 1), fg = g / float(n - 1), fb = b / float(n - 1);
                // Each channel bends differently, and blue also depends on red, so swapped axes or
                // a skipped LUT change the result. The middle entry (0.5, 0.5, 0.5) becomes 0.25,
                // about 0.707, and 0.2 + 0.6 * 0.25 = 0.35.
                out << fr * fr << " " << std::sqrt(fg) << " " << 0.2f + 0.6f * fb * fr << "\n";
            }
}

// Builds the ramp in float and lets OpenImageIO convert it to `type` on writing, so the 8 and
// 16-bit inputs show the same picture. Red runs 0 to 1 across, green 0 to 1 down.
void WritePng(const fs::path& file, OIIO::TypeDesc type) {
    const int w = 20, h = 10;
    std::vector<float> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &px[(size_t(y) * w + x) * 4];
            p[0] = x / float(w - 1);
            p[1] = y / float(h - 1);
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    auto out = OIIO::ImageOutput::create(file.string());
    out->open(file.string(), OIIO::ImageSpec(w, h, 4, type));
    out->write_image(OIIO::TypeDesc::FLOAT, px.data());
    out->close();
}

// psd-tools' reading: "depth D layers N", then NAME<TAB>mask|nomask<TAB>R G B A of pixel (x, y).
std::string PsdLayers(const fs::path& file, int x, int y) {
    return RunCommand("/usr/bin/python3 " + ShellQuote(KELDRA_PSD_SCRIPT) + " " + ShellQuote(file.string()) +
                      " " + std::to_string(x) + " " + std::to_string(y))
        .out;
}

}  // namespace

TEST(SaveInHost, GradedRenderInEveryFormatIsTheOnePixelPipeline) {
    // The process id keeps simultaneous runs apart; the removal clears what an earlier run with
    // the same id may have left.
    const fs::path home = fs::temp_directory_path() / ("keldra_save_scenario_" + std::to_string(getpid()));
    fs::remove_all(home);
    const fs::path dir = home / "out";
    fs::create_directories(dir);
    WriteCube(dir / "bent.cube");
    WritePng(dir / "in8.png", OIIO::TypeDesc::UINT8);
    WritePng(dir / "in16.png", OIIO::TypeDesc::UINT16);

    // The grade, as a scene would carry it.
    ColorCorrection::ColorInfo grade;
    grade.SetMatrixEnabled(true);
    grade.SetExposure(0.6f);
    grade.SetWhiteBalanceR(1.1f);
    grade.SetWhiteBalanceB(0.85f);
    grade.SetGamma(2.2f);
    ColorCorrection::CurvesInfo curves;
    // The middle point lifts 0.4 to 0.55, so a curve that is not applied shows in the comparison.
    curves.Points[0] = {QPointF(0, 0), QPointF(0.4, 0.55), QPointF(1, 1)};
    grade.SetCurvesInfo(curves);
    grade.SetCurvesEnabled(true);
    grade.SetLUT3DFile(QString::fromStdString((dir / "bent.cube").string()));
    grade.SetLUTEnabled(true);
    grade.SetLUTWeight(0.8f);
    // This one string feeds both sides, the host through ccString and the test through
    // LoadFromString, so any rounding in the text form affects both alike.
    const std::string cc = grade.Serialize().toStdString();

    const fs::path script = home / "save.ms";
    // The globals come first because the script text after them reads them. The stream is a
    // temporary, closed at the end of this statement, so the file is complete before the host
    // opens it.
    std::ofstream(script, std::ios::binary) << "global saveDir = @\"" << dir.string() << "\"\n"
                                            << "global ccString = \"" << cc << "\"\n"
                                            << ReadText(fs::path(KELDRA_SAVE_SCRIPT_DIR) / "save.ms");
    // If the host hangs, timeout ends it with a non-zero status and the next assertion fails,
    // rather than the test run standing still.
    const auto run =
        RunCommand("timeout 120 " + std::string(KELDRA_HOST_BIN) + " --offscreen --home " +
                   ShellQuote(home.string()) + " --script " + ShellQuote(script.string()) + " --quit");
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_NE(run.out.find("saved"), std::string::npos) << run.out;
    // A save into a folder that does not exist must be reported and must not create that folder,
    // while the run as a whole still ends with status 0.
    EXPECT_NE(run.out.find("could not save"), std::string::npos) << "the missing folder on the Listener\n"
                                                                 << run.out;
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // The same grade on the render's own pixels, here.
    const int id = 424242;
    int W = 0, H = 0, depth = 0;
    float gamma = 0;
    std::wstring rawPath = (dir / "raw.exr").wstring();
    // The wide path travels through a char buffer: 512 wide characters plus a terminator, 2052
    // bytes where wchar_t has 4. The zero fill ends the string, so the path must not exceed 512
    // characters.
    std::vector<char> name(512 * sizeof(wchar_t) + sizeof(wchar_t), 0), full(512, 0);
    std::copy(rawPath.begin(), rawPath.end(), reinterpret_cast<wchar_t*>(name.data()));
    // Reads the raw.quon that the host's run left in the home, so this can't come before that run.
    // W, H and depth are filled here and used by everything below.
    ASSERT_EQ(LoadFromFile(id, (home / "raw.quon").string().c_str(), W, H, depth, gamma, name.data(),
                           full.data(), true),
              1);
    ASSERT_EQ(depth, 32);
    // Declared before the entry that is given its address, so it outlives the entry.
    ColorCorrection::ColorInfo here;
    here.LoadFromString(QString::fromStdString(cc));
    ImageEntry entry;
    entry.SetCCInfo(&here);
    entry.Elements().push_back(RenderElement(id, QStringLiteral("main"), QString(), ElementType::Main));
    entry.UpdateCurveLUTS();
    const ImageSaveSettings s = entry.GetSaveSettings(entry.Elements().front(), false, 0.0f);
    // Without these three the comparison could pass with a stage switched off on this side and
    // prove nothing about it.
    ASSERT_NE(s.flags & PRC_CURVES, 0);
    ASSERT_NE(s.LutID, 0);
    ASSERT_NE(s.flags & PRC_MATRIX, 0);
    // The probe takes the chromatic aberration's neighbours from the working buffer: fill it.
    std::vector<uint32_t> shown(size_t(W) * H);
    ProcessBitmap(id, reinterpret_cast<uint8_t*>(shown.data()), W * 4, 1.0f, nullptr, 0, 1, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0, 0, 0, DoFSettings{}, GlareSettings{}, 0, 0, 0, 1, 1, Rect{0, 0, W, H},
                  PRC_CHANNEL_RGB, nullptr);
    // Gives the graded colour of one pixel, using the same settings a save would get. The matrix
    // values are copied afresh for each call, so nothing written to them can carry over to the
    // next pixel.
    auto probe = [&](int x, int y, float out[3]) {
        float r, g, b, a, tr, tg, tb, ta;
        float cm[7];
        std::copy(s.cm, s.cm + 7, cm);
        GetCCPixelInfo(id, x, y, r, g, b, a, tr, tg, tb, ta, s.gamma, 1.0f, cm, s.LutID, s.LutWeight,
                       s.vignetteIntensity, s.vignetteOffsetX, s.vignetteOffsetY, s.vignetteFalloff,
                       s.caIntensity, s.tonemappingShadows, s.tonemappingHightlights, s.iccTransformId,
                       s.iccWeight, s.sCurveContrast, s.flags);
        out[0] = tr;
        out[1] = tg;
        out[2] = tb;
    };
    BuildGamma22Table();
    const Image exr = Read(dir / "graded.exr"), tif = Read(dir / "graded.tif"),
                png = Read(dir / "graded.png");
    ASSERT_EQ(exr.w, W);
    ASSERT_EQ(tif.w, W);
    ASSERT_EQ(png.w, W);
    int opaque = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float p[4] = {0, 0, 0, 1};
            probe(x, y, p);
            float linear[4] = {p[0], p[1], p[2], 1};
            ApplyGamma22(linear);  // float files keep linear values
            for (int c = 0; c < 3; ++c) {
                // The tolerance is absolute up to 1 and relative above it: a value of 4.0 may
                // differ by 4e-6.
                const float tol = 1e-6f * std::max(1.0f, std::abs(linear[c]));
                EXPECT_NEAR(exr.at(x, y)[c], linear[c], tol) << x << "," << y;
                EXPECT_NEAR(tif.at(x, y)[c], linear[c], tol) << x << "," << y;
                // The 16-bit PNG against the display's 8-bit bytes, within one step,
                // where the render is opaque (PNG keeps colour over alpha).
                const float byte = std::clamp(p[c], 0.0f, 1.0f) * 255.0f;
                // Uses p, the value before linearising, since the PNG holds display values. For p
                // = 0.5 the byte is 127.5, so the PNG may lie between 126.5 and 128.5.
                if (exr.at(x, y)[3] == 1.0f) {
                    EXPECT_NEAR(png.at(x, y)[c] * 255.0f, byte, 1.0f) << x << "," << y;
                }
                // The c == 0 term counts each pixel once instead of once per channel.
                opaque += c == 0 && exr.at(x, y)[3] == 1.0f;
            }
        }

    // Guards the PNG check above, which is skipped for pixels that aren't opaque and would
    // otherwise pass on an empty set.
    EXPECT_GT(opaque, W * H / 2) << "most of the render is opaque";
    // The grade did change the picture.
    const Image raw = Read(dir / "raw.exr");
    int changed = 0;
    // Looks at red alone, stepping four floats per pixel.
    for (size_t i = 0; i < raw.px.size(); i += 4) changed += std::abs(raw.px[i] - exr.px[i]) > 0.02f;
    EXPECT_GT(changed, W * H / 2);

    // The render's PSD: one layer per element, names intact, 32 bits.
    const std::string psd32 = PsdLayers(dir / "graded32.psd", 5, 5);
    // rfind with position 0 matches only at the very start, so this pins the whole first line of
    // the listing.
    EXPECT_EQ(psd32.rfind("depth 32 layers 3\n", 0), 0u) << psd32;
    // The newline before and the tab after make the match cover the complete layer name, not part
    // of a longer one.
    EXPECT_NE(psd32.find("\ndiffuse pass\t"), std::string::npos) << psd32;
    EXPECT_NE(psd32.find("\nSpecular\t"), std::string::npos) << psd32;
    for (const char* bits : {"8", "16"}) {
        const std::string psd = PsdLayers(dir / (std::string("file") + bits + ".psd"), 0, 0);
        EXPECT_EQ(psd.rfind(std::string("depth ") + bits + " layers 1\n", 0), 0u) << psd;
        const std::string marker = std::string("file element ") + bits + ": ";
        const size_t at = run.out.find(marker);
        // Must stop the test here: adding to npos would wrap round and cut the name from the wrong
        // place.
        ASSERT_NE(at, std::string::npos) << run.out;
        std::string name = run.out.substr(at + marker.size());
        // The name ends at a quote or line break, as the output may show the printed string in
        // quotes. The layer in the PSD must carry exactly this name.
        name = name.substr(0, name.find_first_of("\"\r\n"));
        EXPECT_NE(psd.find("\n" + name + "\t"), std::string::npos) << name << "\n" << psd;
    }
    KeldraDeleteImage(id);
    fs::remove_all(home);
}
