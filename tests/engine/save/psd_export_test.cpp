// The PSD export: one layer per element rendered through the display pipeline,
// read back with psd-tools; the stamp layer; refusals and failures that leave
// nothing behind and put the host's gamma switch back.
#include <cmath>
#include <sstream>

#include "engine/export/psd_document.h"
#include "engine/processing/save_pipeline.h"
#include "platform/sdk/gamma.h"
#include "tests/common/run_command.h"
#include "tests/engine/save/save_fixtures.h"

using namespace Keldra2;
using namespace savetest;

namespace {

struct PsdLayerSeen {
    std::string name;
    bool mask = false;
    float v[4] = {};
};

struct PsdSeen {
    int depth = 0;
    std::vector<PsdLayerSeen> layers;
    std::string out;
};

PsdSeen ReadPsd(const fs::path& file, int x, int y) {
    const fs::path script = fs::path(__FILE__).parent_path() / "psd_layers.py";
    const keldra_test::CommandResult run = keldra_test::RunCommand(
        "/usr/bin/python3 " + keldra_test::ShellQuote(script.string()) + " " +
        keldra_test::ShellQuote(file.string()) + " " + std::to_string(x) + " " + std::to_string(y));
    PsdSeen seen;
    seen.out = run.out;
    if (run.status != 0) return seen;
    std::istringstream lines(run.out);
    std::string line, word;
    std::getline(lines, line);
    std::istringstream head(line);
    head >> word >> seen.depth;
    while (std::getline(lines, line)) {
        PsdLayerSeen l;
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        l.name = line.substr(0, t1);
        l.mask = line.substr(t1 + 1, t2 - t1 - 1) == "mask";
        std::istringstream vals(line.substr(t2 + 1));
        for (float& v : l.v) vals >> v;
        seen.layers.push_back(l);
    }
    return seen;
}

BMM_Color_fl Ramp(int x, int y) {
    return BMM_Color_fl(0.1f + 0.1f * x, 0.8f - 0.1f * y, 0.45f, 0.2f + 0.1f * x);
}

ImageSaveSettings Graded(int id, const char* name) {
    ImageSaveSettings s = Neutral(id, name);
    const float cm[7] = {1.2f, 0.02f, 0.9f, 0.0f, 1.1f, 0.01f, 0.0f};
    std::memcpy(s.cm, cm, sizeof cm);
    s.gamma = 2.2f;
    s.flags = PRC_MATRIX;
    return s;
}

}  // namespace

// Layers at the depth of the deepest element; float documents are converted
// back from gamma 2.2, stamp included; the stamp is the last layer and has the
// first layer's size.
TEST(SaveToPsd, OneLayerPerElementAtEachDepth) {
    const int W = 6, H = 5, X = 3, Y = 2;
    const struct Case {
        std::vector<int> types;
        int depth;
    } cases[] = {
        {{BMM_FLOAT_RGBA_32, BMM_TRUE_32}, 32},
        {{BMM_TRUE_64, BMM_TRUE_64}, 16},
        {{BMM_TRUE_32}, 8},
        // Types the document does not take are converted, not refused.
        {{BMM_FLOAT_A_32, BMM_TRUE_24, BMM_GRAY_16}, 32},
        {{BMM_TRUE_48, BMM_GRAY_8}, 16},
    };
    const char* names[] = {"main", "t\xC3\xAAte", "third"};
    // Premultiplied B, G, R, A: a half-covered grey at every pixel.
    std::vector<uint8_t> stamp(static_cast<size_t>(W) * H * 4);
    for (size_t i = 0; i < stamp.size(); i += 4)
        stamp[i] = stamp[i + 1] = stamp[i + 2] = 51, stamp[i + 3] = 102;
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        std::vector<std::unique_ptr<Record>> recs;
        std::vector<ImageSaveSettings> settings;
        for (size_t i = 0; i < c.types.size(); ++i) {
            recs.push_back(std::make_unique<Record>(3200 + int(i), W, H, c.types[i], Ramp, names[i]));
            settings.push_back(Graded(recs.back()->id(), names[i]));
        }
        const fs::path file = dir / ("layers" + std::to_string(c.depth) + ".psd");
        LogCapture log;
        ASSERT_EQ(SaveToPsd(settings.data(), int(settings.size()), false, stamp.data(), W * 4, false,
                            file.wstring().c_str()),
                  1)
            << log.All();
        const PsdSeen seen = ReadPsd(file, X, Y);
        ASSERT_EQ(seen.depth, c.depth) << seen.out;
        ASSERT_EQ(seen.layers.size(), settings.size() + 1) << seen.out;
        const bool floatDoc = c.depth == 32;
        const float step = c.depth == 8 ? 1.0f / 255 : c.depth == 16 ? 1.0f / 65535 : 1e-6f;
        for (size_t i = 0; i < settings.size(); ++i) {
            EXPECT_EQ(seen.layers[i].name, names[i]);
            EXPECT_FALSE(seen.layers[i].mask);
            float want[4];
            Probe(settings[i], 2.2f, X, Y, want, true);
            for (int ch = 0; ch < 4; ++ch) {
                float w = ch < 3 && floatDoc ? Gamma22(want[ch]) : want[ch];
                if (!floatDoc) w = std::clamp(w, 0.0f, 1.0f);
                EXPECT_NEAR(seen.layers[i].v[ch], w, step) << "layer " << i << " ch " << ch;
            }
        }
        const PsdLayerSeen& top = seen.layers.back();
        EXPECT_EQ(top.name, "Stamper");
        const float grey = 51.0f / 255 / (102.0f / 255);
        EXPECT_NEAR(top.v[0], floatDoc ? Gamma22(grey) : grey, c.depth == 8 ? 1.0f / 255 : 1e-4f);
        EXPECT_NEAR(top.v[3], 102.0f / 255, c.depth == 8 ? 1.0f / 255 : 1e-4f);
    }
}

TEST(SaveToPsd, AlphaAsMaskOnEveryLayerTheStampsToo) {
    Record rec(3210, 4, 4, BMM_FLOAT_RGBA_32, Ramp, "beauty");
    const ImageSaveSettings s[2] = {Neutral(rec.id(), "a"), Neutral(rec.id(), "b")};
    const uint8_t stamp[64] = {};
    ScratchDir dir;
    ASSERT_EQ(SaveToPsd(s, 2, true, stamp, 16, false, (dir / "m.psd").wstring().c_str()), 1);
    const PsdSeen seen = ReadPsd(dir / "m.psd", 1, 0);
    ASSERT_EQ(seen.layers.size(), 3u) << seen.out;
    for (const PsdLayerSeen& l : seen.layers) EXPECT_TRUE(l.mask) << l.name;
    EXPECT_NEAR(seen.layers[0].v[3], 0.3f, 1e-6f) << "the alpha is the mask";
}

// Names: at most 30 bytes of the record's 31, never cut inside a character.
TEST(SaveToPsd, LayerNamesFitTheirField) {
    Record rec(3211, 2, 2, BMM_TRUE_32, Ramp);
    ImageSaveSettings s[2] = {Neutral(rec.id()), Neutral(rec.id())};
    std::memset(s[0].elementName, 'a', sizeof s[0].elementName);  // no terminator at all
    std::memset(s[1].elementName, 'b', 29);
    s[1].elementName[29] = '\xC3';  // a two-byte character across the cut
    s[1].elementName[30] = '\xAA';
    ScratchDir dir;
    ASSERT_EQ(SaveToPsd(s, 2, false, nullptr, 0, false, (dir / "n.psd").wstring().c_str()), 1);
    const PsdSeen seen = ReadPsd(dir / "n.psd", 0, 0);
    ASSERT_EQ(seen.layers.size(), 2u) << seen.out;
    EXPECT_EQ(seen.layers[0].name, std::string(30, 'a'));
    EXPECT_EQ(seen.layers[1].name, std::string(29, 'b'));
}

// Nothing to write, too many layers for the file and unknown records are
// refused before any layer is rendered; nothing is written.
TEST(SaveToPsd, Refusals) {
    Record rec(3212, 2, 2, BMM_TRUE_32, Ramp);
    ScratchDir dir;
    const fs::path file = dir / "r.psd";
    const ImageSaveSettings one = Neutral(rec.id(), "one");
    std::vector<ImageSaveSettings> many(32768, one);
    const uint8_t stamp[16] = {};
    ImageSaveSettings unknown[2] = {one, Neutral(987654)};
    const struct Case {
        const char* what;
        const ImageSaveSettings* layers;
        int count;
        const uint8_t* stamp;
        const wchar_t* message;
    } cases[] = {
        {"zero layers", &one, 0, nullptr, L"Failed to write PSD: no layers to write."},
        {"negative count", &one, -3, nullptr, L"Failed to write PSD: no layers to write."},
        {"no array", nullptr, 2, nullptr, L"Failed to write PSD: no layers to write."},
        {"32768 layers", many.data(), 32768, nullptr, L"Failed to write PSD: Error code: -15"},
        {"32767 layers and the stamp", many.data(), 32767, stamp, L"Failed to write PSD: Error code: -15"},
        {"unknown record", unknown, 2, nullptr, L"Failed to write PSD: no image 987654 for layer 1"},
    };
    const int bitmaps = TheManager->LiveBitmaps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(
            SaveToPsd(c.layers, c.count, false, c.stamp, c.stamp ? 8 : 0, false, file.wstring().c_str()), 0);
        EXPECT_TRUE(log.Has(c.message)) << log.All();
        EXPECT_FALSE(log.Has(L"Layer depth")) << "no layer was rendered";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(TheManager->LiveBitmaps(), bitmaps);
    }
}

// A layer that cannot be rendered ends the export: the layers made before it are
// released, the host's gamma correction is on again, the earlier file is whole,
// and a record that had to be restored is given up again.
TEST(SaveToPsd, FailuresLeaveNothingBehind) {
    ScratchDir dir;
    const std::string goneCache = (dir / "gone.quon").string(), keptCache = (dir / "kept.quon").string();
    Record good(3213, 8, 8, BMM_FLOAT_RGBA_32, Ramp, "good", kMainImage, keptCache);
    Record gone(3214, 8, 8, BMM_FLOAT_RGBA_32, Ramp, "gone", kRenderElement, goneCache);
    ASSERT_EQ(KeldraUnloadImage(good.id()), 1);
    ASSERT_EQ(KeldraUnloadImage(gone.id()), 1);
    fs::remove(goneCache);
    const fs::path file = dir / "f.psd";
    std::ofstream(file) << "earlier";
    const GammaMgr was = gammaMgr;
    gammaMgr.Enable(TRUE);
    const ImageSaveSettings s[2] = {Neutral(good.id(), "good"), Neutral(gone.id(), "gone")};
    const int bitmaps = TheManager->LiveBitmaps();
    {
        LogCapture log;
        EXPECT_EQ(SaveToPsd(s, 2, false, nullptr, 0, false, file.wstring().c_str()), 0);
        EXPECT_TRUE(log.Has(L"Failed to write PSD: Error: ")) << log.All();
    }
    EXPECT_TRUE(gammaMgr.IsEnabled());
    EXPECT_EQ(ReadText(file), "earlier");
    EXPECT_EQ(TheManager->LiveBitmaps(), bitmaps) << "the first layer's record is unloaded again";
    EXPECT_EQ(good.record()->loaded, 0);

    // A file that cannot be written: the writer's code, the earlier file whole.
    {
        LogCapture log;
        EXPECT_EQ(SaveToPsd(s, 1, false, nullptr, 0, false, (dir / "no" / "f.psd").wstring().c_str()), 0);
        EXPECT_TRUE(log.Has(L"Failed to write PSD: Error code: -5")) << log.All();
    }
    EXPECT_TRUE(gammaMgr.IsEnabled());
    EXPECT_EQ(good.record()->loaded, 0);
    ASSERT_EQ(SaveToPsd(s, 1, false, nullptr, 0, false, file.wstring().c_str()), 1);
    EXPECT_TRUE(gammaMgr.IsEnabled());
    EXPECT_NE(ReadText(file), "earlier");
    gammaMgr = was;
}
