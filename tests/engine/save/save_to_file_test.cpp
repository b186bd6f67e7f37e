// Saving one element through the display pipeline: the output gamma and the
// 2.2 rule, the colour stages as the one-pixel pipeline gives them, the stamp,
// and every failure leaving the earlier file whole.
#include <cmath>

#include "engine/processing/save_pipeline.h"
#include "platform/sdk/gamma.h"
#include "platform/sdk/host_ui.h"
#include "tests/common/small_disk.h"
#include "tests/engine/save/save_fixtures.h"

using namespace Keldra2;
using namespace savetest;

namespace {

BMM_Color_fl Ramp(int x, int y) {
    return BMM_Color_fl(0.05f + 0.13f * x, 0.9f - 0.2f * y, 0.01f * ((x * 7 + y * 3) % 11) * 14.0f,
                        0.25f * (y + 1));
}

// The host's gamma correction as a test sets it, put back afterwards.
class HostGamma {
public:
    HostGamma(bool on, float out) : was_(gammaMgr), on_(on) {
        gammaMgr.Enable(on);
        gammaMgr.SetFileOutGamma(out);
    }
    ~HostGamma() { gammaMgr = was_; }

private:
    GammaMgr was_;
    bool on_;
};

}  // namespace

TEST(Gamma22, TableUpToFiveComputedAboveAndNothingBelowZero) {
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},
        {-0.5f, -0.5f},
        {1.0f, 1.0f},
        {0.5f, static_cast<float>(std::pow(0.5, 2.2))},
        {5.0f, static_cast<float>(std::pow(5.0, 2.2))},  // the last entry
        {6.0f, std::pow(6.0f, 2.2f)},
        {0.00005f, 0.0f},  // below the first step: entry 0
    };
    for (const auto& c : cases) EXPECT_EQ(Gamma22(c.in), c.out) << c.in;
    float nan[4] = {NAN, 0.5f, 0.5f, 0.3f};
    ApplyGamma22(nan);
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_EQ(nan[3], 0.3f) << "alpha is not converted";
}

// Which gamma the file gets and whether the values go back to linear, by the
// settings' gamma, the output's storage and the host's gamma correction.
TEST(SaveToFile, TheTwoTwoRule) {
    const int W = 8, H = 4;
    // Opaque: the PNG writer keeps colour over alpha, which is not what is tested here.
    Record rec(3101, W, H, BMM_FLOAT_RGBA_32, [](int x, int y) {
        BMM_Color_fl c = Ramp(x, y);
        c.a = 1.0f;
        return c;
    });
    ScratchDir dir;
    const struct Case {
        const char* ext;
        float gamma;
        bool hostGamma;
        float effective;
        bool back22;
    } cases[] = {
        {"exr", -1.0f, false, 1.0f, false},  // no host gamma, no custom gamma: 1.0
        {"png", -1.0f, false, 1.0f, false}, {"exr", 2.2f, false, 2.2f, true},  // linear storage
        {"tif", 2.2f, false, 2.2f, true},  // float TIFF keeps linear values
        {"png", 2.2f, false, 2.2f, false},  {"png", 2.2f, true, 2.2f, true},  // the host encodes on writing
        {"png", -1.0f, true, 1.8f, true},                                     // the host's output gamma
        {"exr", -1.0f, true, 1.0f, false},  // linear storage wins over the host's gamma
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " gamma " + std::to_string(c.gamma) +
                     (c.hostGamma ? " host on" : ""));
        HostGamma host(c.hostGamma, 1.8f);
        ImageSaveSettings s = Neutral(rec.id());
        s.gamma = c.gamma;
        const fs::path file = dir / (std::string("out.") + c.ext);
        LogCapture log;
        ASSERT_EQ(SaveToFile(&s, nullptr, 0, false, file.string().c_str()), 1) << log.All();
        EXPECT_TRUE(log.Has(L"Image save completed"));
        EXPECT_EQ(gammaMgr.IsEnabled() != 0, c.hostGamma) << "saving leaves the host's switch alone";
        const Image im = ReadImage(file);
        ASSERT_EQ(im.width, W);
        const bool eightOrSixteen = std::string(c.ext) == "png";
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float want[4];
                Probe(s, c.effective, x, y, want);
                if (c.back22)
                    for (int ch = 0; ch < 3; ++ch) want[ch] = Gamma22(want[ch]);
                for (int ch = 0; ch < 4; ++ch) {
                    float w = want[ch];
                    if (eightOrSixteen) w = std::clamp(w, 0.0f, 1.0f);
                    const float tol = eightOrSixteen ? 1.0f / 65535.0f : 0.0f;  // the 16-bit step
                    EXPECT_NEAR(im.at(x, y)[ch], w, tol) << x << "," << y << " ch " << ch;
                }
            }
    }
}

namespace {

int BentLut() {
    const int n = 9;
    std::vector<float> lattice;
    for (int b = 0; b <= n; ++b)
        for (int g = 0; g <= n; ++g)
            for (int r = 0; r <= n; ++r) {
                const float fr = std::min(r, n - 1) / 8.0f, fg = std::min(g, n - 1) / 8.0f,
                            fb = std::min(b, n - 1) / 8.0f;
                lattice.insert(lattice.end(), {fr * fr, std::sqrt(fg), 0.2f + 0.6f * fb * fr});
            }
    return Create3DLUT(n, lattice.data());
}

}  // namespace

// Every colour stage of the display, chromatic aberration included, gives the
// saved float values of the one-pixel pipeline, at a size that is no multiple of 4.
TEST(SaveToFile, FloatValuesAreTheOnePixelPipeline) {
    const int W = 37, H = 23;
    Record rec(3102, W, H, BMM_FLOAT_RGBA_32, [](int x, int y) {
        return BMM_Color_fl(0.02f + x * 0.03f, 0.9f - y * 0.04f, 0.3f + 0.01f * ((x * y) % 13),
                            0.5f + 0.01f * x);
    });
    std::vector<float> curve(10001);
    for (size_t i = 0; i < curve.size(); ++i) curve[i] = std::sqrt(i / 10000.0f);
    Set_RGB_LUT(1, curve.data());
    CombineLUTs();
    const int lut = BentLut();
    ASSERT_NE(lut, 0);
    ImageSaveSettings s = Neutral(rec.id());
    const float cm[7] = {1.3f, 0.05f, 0.9f, 0.02f, 1.1f, 0.01f, 0.02f};  // exposure and white balance
    std::memcpy(s.cm, cm, sizeof cm);
    s.gamma = 2.2f;
    s.LutID = lut;
    s.LutWeight = 0.7f;
    s.vignetteIntensity = 0.6f;
    s.vignetteFalloff = 0.4f;
    s.vignetteOffsetX = 0.1f;
    s.caIntensity = 3.0f;
    s.tonemappingShadows = 0.3f;
    s.sCurveContrast = 1.3f;
    s.flags = PRC_MATRIX | PRC_CURVES | PRC_SRGB | PRC_SCURVECONTRAST | PRC_CARED | PRC_CAGREEN | PRC_CABLUE;
    ScratchDir dir;
    const fs::path file = dir / "cc.exr";
    ASSERT_EQ(SaveToFile(&s, nullptr, 0, true, file.string().c_str()), 1);
    const Image im = ReadImage(file);
    ASSERT_EQ(im.width, W);
    ASSERT_EQ(im.height, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float want[4];
            Probe(s, 2.2f, x, y, want);
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(im.at(x, y)[ch], Gamma22(want[ch])) << x << "," << y;
            EXPECT_EQ(im.at(x, y)[3], want[3]);
        }
    // The effects stage runs before the pipeline: a blur changes the file.
    s.blurSharpen = 0.5f;
    const fs::path blurred = dir / "blur.exr";
    ASSERT_EQ(SaveToFile(&s, nullptr, 0, true, blurred.string().c_str()), 1);
    const Image b = ReadImage(blurred);
    ASSERT_EQ(b.width, W);
    EXPECT_NE(b.px, im.px);
    DeleteLUT(lut);
    std::fill(curve.begin(), curve.end(), 0.0f);
    for (size_t i = 0; i < curve.size(); ++i) curve[i] = i / 10000.0f;
    Set_RGB_LUT(1, curve.data());
    CombineLUTs();
}

TEST(SaveToFile, StampOverTheImage) {
    Record rec(3103, 4, 1, BMM_FLOAT_RGBA_32, [](int, int) { return BMM_Color_fl(0.2f, 0.4f, 0.6f, 0.5f); });
    // B, G, R, A premultiplied: opaque, clear, half.
    const uint8_t stamp[16] = {30, 20, 10, 255, 0, 0, 0, 0, 64, 64, 64, 128, 1, 2, 3, 4};
    ImageSaveSettings s = Neutral(rec.id());
    ScratchDir dir;
    const fs::path file = dir / "stamp.exr";
    ASSERT_EQ(SaveToFile(&s, stamp, 16, false, file.string().c_str()), 1);
    const Image im = ReadImage(file);
    ASSERT_EQ(im.width, 4);
    const float k = 0.0039215684f;
    // 255 * k is a hair below 1: the image shows through by less than 1e-7.
    EXPECT_NEAR(im.at(0, 0)[0], 10 * k, 1e-7f);
    EXPECT_NEAR(im.at(0, 0)[2], 30 * k, 1e-7f);
    EXPECT_EQ(im.at(0, 0)[3], 1.0f);
    EXPECT_EQ(im.at(1, 0)[0], 0.2f);
    EXPECT_EQ(im.at(1, 0)[3], 0.5f);
    const float a = 128 * k;
    EXPECT_FLOAT_EQ(im.at(2, 0)[1], 0.4f * (1 - a) + 64 * k);
    EXPECT_FLOAT_EQ(im.at(2, 0)[3], 0.5f * (1 - a) + a);
}

// A failed save says so in the log and on the Listener, returns 0, and leaves
// the file that was there whole; quiet mode is put back on every path.
TEST(SaveToFile, FailuresKeepTheEarlierFile) {
    Record rec(3104, 64, 64, BMM_FLOAT_RGBA_32, Ramp);
    ImageSaveSettings s = Neutral(rec.id());
    ScratchDir dir;
    const std::string earlier = "earlier image bytes";
    auto prepare = [&](const fs::path& folder) { std::ofstream(folder / "image.exr") << earlier; };

    ImageSaveSettings unknown = Neutral(999999);
    EXPECT_EQ(SaveToFile(&unknown, nullptr, 0, true, (dir / "x.exr").string().c_str()), 0);
    EXPECT_EQ(SaveToFile(nullptr, nullptr, 0, true, (dir / "x.exr").string().c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "x.exr"));

    struct Target {
        const char* what;
        fs::path file;
    };
    std::vector<Target> targets = {{"missing folder", dir / "no" / "such" / "image.exr"}};
    ReadOnlyFolder ro(prepare);
    if (ro.ok())
        targets.push_back({"read-only folder", ro / "image.exr"});
    else
        ADD_FAILURE() << "cannot mount a read-only tmpfs here";
    keldra_test::SmallDisk disk(256 << 10);
    if (disk.ok()) {
        prepare(fs::path(disk / ""));
        disk.Fill();
        targets.push_back({"full disk", fs::path(disk / "image.exr")});
    } else {
        ADD_FAILURE() << "cannot mount a small tmpfs here";
    }
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        for (bool quiet : {false, true}) {
            TheManager->SetSilentMode(FALSE);
            LogCapture log;
            EXPECT_EQ(SaveToFile(&s, nullptr, 0, quiet, t.file.string().c_str()), 0);
            EXPECT_TRUE(log.Has(L"Error in outputBmp->Write. Error code: 5")) << log.All();
            EXPECT_TRUE(log.Has(L"Image save failed"));
            EXPECT_FALSE(TheManager->SilentMode()) << "silent mode put back";
            if (fs::exists(t.file.parent_path())) {
                EXPECT_EQ(ReadText(t.file), earlier);
                std::vector<std::string> names;
                for (auto& e : fs::directory_iterator(t.file.parent_path()))
                    names.push_back(e.path().filename());
                std::sort(names.begin(), names.end());
                EXPECT_EQ(names.size(), std::string(t.what) == "full disk" ? 2u : 1u)
                    << "no temporary file left";
            }
        }
    }
}

// A copy record whose cache file is gone cannot be restored: nothing is written.
TEST(SaveToFile, RecordThatCannotBeRestored) {
    ScratchDir dir;
    const std::string cache = (dir / "rec.quon").string();
    Record rec(3105, 8, 8, BMM_FLOAT_RGBA_32, Ramp, "main", kMainImage, cache);
    ASSERT_EQ(KeldraUnloadImage(rec.id()), 1);
    fs::remove(cache);
    ImageSaveSettings s = Neutral(rec.id());
    EXPECT_EQ(SaveToFile(&s, nullptr, 0, true, (dir / "out.png").string().c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// Without a file name the host's save dialog asks: Cancel writes nothing, a
// chosen file with a custom gamma takes that gamma as the output's.
TEST(SaveToFile, TheHostsDialogWithoutAFileName) {
    Record rec(3106, 4, 2, BMM_FLOAT_RGBA_32,
               [](int x, int) { return BMM_Color_fl(0.2f * x, 0.5f, 0.7f, 1.0f); });
    ScratchDir dir;
    ScriptedDialogService* dialogs = GetScriptedDialogService();
    dialogs->Clear();
    HostGamma host(true, 2.2f);
    ImageSaveSettings s = Neutral(rec.id());
    s.gamma = -1.0f;
    dialogs->PushImageFileAnswer(std::nullopt);
    EXPECT_EQ(SaveToFile(&s, nullptr, 0, false, nullptr), 0);

    const fs::path file = dir / "chosen.png";
    HostDialogService::ImageFileAnswer answer;
    answer.path = file.wstring();
    answer.customGamma = true;
    answer.gamma = 1.0f;
    dialogs->PushImageFileAnswer(answer);
    LogCapture log;
    ASSERT_EQ(SaveToFile(&s, nullptr, 0, false, nullptr), 1) << log.All();
    EXPECT_TRUE(log.Has(L"BMM_CUSTOM_GAMMA: 1.000000"));
    EXPECT_TRUE(log.Has(L"EffectiveMaxSaveGamma: 1.000000"));
    const Image im = ReadImage(file);
    ASSERT_EQ(im.width, 4);
    EXPECT_NEAR(im.at(3, 0)[0], 0.6f, 1.0f / 65535)
        << "no gamma: the custom gamma 1.0 won over the host's 2.2";
    dialogs->Clear();
}
