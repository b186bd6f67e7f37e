// Our files read back by independent readers: psd-tools (layers, names, bounds,
// masks, every sample, the merged image) and OpenImageIO (the merged image).
#include <OpenImageIO/imageio.h>

#include "tests/common/run_command.h"
#include "tests/engine/export/psd_test_support.h"

using namespace Keldra2;
using namespace psdtest;

namespace {

// The pattern check_psd.py works out on its own; keep the float steps the same.
RGBAPixel Pattern(int k, int x, int y, int w, int h) {
    // k shifts red and sets blue, so the layers differ: blue is 0.5, 0.625 and 0.75 for k = 0, 1
    // and 2.
    RGBAPixel p;
    // Leaves the 0 to 1 range on purpose: with w = 7 and k = 0, red runs from -0.1 at x = 0 to
    // 1.15 at x = 6. The max keeps a one-pixel width from dividing by zero.
    p.r = float(x + k) / float(std::max(w - 1, 1)) * 1.25f - 0.1f;
    p.g = float(y) / float(std::max(h - 1, 1));
    p.b = 0.5f + 0.125f * float(k);
    // Cycles through 0, 0.5 and 1 along the diagonals, so clear, half and opaque pixels all occur.
    p.a = float((x + y) % 3) / 2.0f;
    return p;
}

// The bit depth and container the document is expected to pick by itself from its layers.
struct FormatCase {
    int depth;
    bool psb;
};

class PsdReadBack : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PsdReadBack, PsdToolsAndOpenImageIO) {
    const int depth = GetParam().depth;
    const bool psb = GetParam().psb;
    // PSB by width: one pixel past the PSD limit.
    const int w = psb ? 30001 : 7, h = psb ? 3 : 5;
    const int type = depth == 8 ? 6 : depth == 16 ? 7 : 17;
    struct Spec {
        int type, mode;
        std::string name;
    };
    // A widened 8-bit layer on top when the document is deeper.
    const std::vector<Spec> specs = {
        {type, kPsdAlphaTransparency, "bottom"},
        {type, kPsdAlphaMask, "t\xC3\xAAte \xF0\x9F\x98\x80"},
        {6, kPsdAlphaTransparency, "Stamper"},
    };
    std::vector<std::unique_ptr<OwnedLayer>> owned;
    // The index is also the pattern's k, and the order is bottom layer first.
    for (size_t k = 0; k < specs.size(); ++k)
        owned.push_back(
            std::make_unique<OwnedLayer>(w, h, specs[k].type, specs[k].mode, specs[k].name.c_str(),
                                         [&](int x, int y) { return Pattern(int(k), x, y, w, h); }));

    ScratchDir dir;
    const auto file = dir / (psb ? "read.psb" : "read.psd");
    {
        auto layers = Pointers(owned);
        PsdDocument doc(layers);
        // Neither value is set here: both must follow from the layers, and the 8-bit top layer
        // must not lower the depth.
        ASSERT_EQ(doc.psb, psb);
        ASSERT_EQ(doc.depth, depth);
        ASSERT_EQ(doc.WriteToPsd(file.wstring().c_str()), 0);
    }

    // Found beside this source file, so the source tree has to be present when the test runs.
    const auto script = std::filesystem::path(__FILE__).parent_path() / "check_psd.py";
    std::string command = "/usr/bin/python3 " + keldra_test::ShellQuote(script.string()) + " " +
                          keldra_test::ShellQuote(file.string()) + " " + std::to_string(psb ? 2 : 1) + " " +
                          std::to_string(depth) + " " + std::to_string(w) + " " + std::to_string(h);
    // One mode:name argument per layer, bottom first; quoting keeps the name with a space in one
    // piece.
    for (const auto& s : specs)
        command += " " + keldra_test::ShellQuote(std::to_string(s.mode) + ":" + s.name);
    const keldra_test::CommandResult run = keldra_test::RunCommand(command);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "OK\n");

    // OpenImageIO: the merged image is the bottom layer with its transparency
    // as alpha; OpenImageIO gives the colour multiplied by it.
    auto in = OIIO::ImageInput::open(file.string());
    ASSERT_TRUE(in) << OIIO::geterror();
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.width, w);
    EXPECT_EQ(spec.height, h);
    // Fatal, because the loop below reads four interleaved values per pixel.
    ASSERT_EQ(spec.nchannels, 4);
    EXPECT_EQ(spec.alpha_channel, 3);
    EXPECT_EQ(spec.format, depth == 8    ? OIIO::TypeDesc::UINT8
                           : depth == 16 ? OIIO::TypeDesc::UINT16
                                         : OIIO::TypeDesc::FLOAT);
    std::vector<float> pixels(size_t(w) * h * spec.nchannels);
    ASSERT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()));
    in->close();
    // Expected values go through the same quantisation as the file: the golden test's 8-bit files
    // hold 0.5 as 127, which reads back as 127/255, about 0.498.
    auto sample = [depth](float v) {
        return depth == 8 ? PsdSample8(v) / 255.0f : depth == 16 ? PsdSample16(v) / 65535.0f : PsdSample32(v);
    };
    const float step = depth == 8 ? 1.0f / 255 : depth == 16 ? 1.0f / 65535 : 1e-6f;
    // Counts every mismatch but prints only the first five; the PSB cases compare 360012 samples.
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGBAPixel p = Pattern(0, x, y, w, h);
            // Rows run top down: pixel (2, 1) at w = 7 starts at (7 + 2) * 4 = 36.
            const float* got = &pixels[(size_t(y) * w + x) * spec.nchannels];
            const float a = sample(p.a), rgb[3] = {p.r, p.g, p.b};
            // Alpha is not multiplied by anything, so it gets a tighter tolerance than colour.
            if (std::abs(got[3] - a) > 1e-6f && bad++ < 5)
                ADD_FAILURE() << "merged (" << x << ", " << y << ") alpha: " << got[3] << " want " << a;
            for (int c = 0; c < 3; ++c) {
                const float want = sample(rgb[c]) * a;
                // One and a half steps leave room for rounding in the multiplication, about 0.006
                // at 8 bits; the second term scales with the value for float error.
                if (std::abs(got[c] - want) > 1.5f * step + 1e-6f * want && bad++ < 5)
                    ADD_FAILURE() << "merged (" << x << ", " << y << ") channel " << c << ": " << got[c]
                                  << " want " << want;
            }
        }
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndFormats, PsdReadBack,
                         ::testing::Values(FormatCase{8, false}, FormatCase{16, false}, FormatCase{32, false},
                                           FormatCase{8, true}, FormatCase{16, true}, FormatCase{32, true}),
                         [](const auto& info) {
                             // Gives names such as Psb16; GoogleTest needs them unique and without
                             // spaces or punctuation.
                             return std::string(info.param.psb ? "Psb" : "Psd") +
                                    std::to_string(info.param.depth);
                         });

}  // namespace
