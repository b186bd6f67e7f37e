// ICC transforms: the baked lattice against Little CMS's own per-pixel
// transform, ids, failures and the last-error text. Profiles are made here
// with Little CMS.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "engine/exports.h"
#include "engine/processing/icc_transform.h"
#include "engine/processing/lut_store.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

class IccTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("keldra_icc_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // A wide-gamut RGB profile (Adobe-like primaries, gamma 2.2) and a grey one.
        cmsCIExyY d65{0.3127, 0.3290, 1.0};
        cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &primaries, curves);
        ASSERT_TRUE(cmsSaveProfileToFile(rgb, RgbPath().c_str()));
        cmsCloseProfile(rgb);
        cmsHPROFILE grey = cmsCreateGrayProfile(&d65, gamma);
        ASSERT_TRUE(cmsSaveProfileToFile(grey, GreyPath().c_str()));
        cmsCloseProfile(grey);
        cmsFreeToneCurve(gamma);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string RgbPath() { return (dir_ / "wide.icc").string(); }
    static std::string GreyPath() { return (dir_ / "grey.icm").string(); }

    // Little CMS's own transform from the profile to sRGB, pixel by pixel.
    struct Reference {
        cmsHTRANSFORM t = nullptr;
        Reference(const std::string& path, int intent, cmsUInt32Number flags) {
            cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
            cmsHPROFILE s = cmsCreate_sRGBProfile();
            t = cmsCreateTransform(p, TYPE_RGB_FLT, s, TYPE_RGB_FLT, intent, flags);
            cmsCloseProfile(s);
            cmsCloseProfile(p);
        }
        ~Reference() { cmsDeleteTransform(t); }
        void Apply(float* rgb) const { cmsDoTransform(t, rgb, rgb, 1); }
    };

    static void Stage(int id, float* rgb) {
        ASSERT_TRUE(SetCurrentIccTransform(id, 1.0f));
        ApplyLut3DPixel(GetIccLutStore(), rgb[0], rgb[1], rgb[2]);
    }

    static fs::path dir_;
};

fs::path IccTest::dir_;

float Node(int i) { return float(std::min(i, 31)) * 0.032258064f; }

}  // namespace

// At the lattice nodes the stage gives Little CMS's value (to float rounding).
// Between them the lattice's sampling error shows: where the eight nodes
// around a colour all map to 0.2 ... 1 the stage stays within 6e-3 of Little
// CMS, and over the whole cube the mean difference stays below 1e-3 (near 0
// the sRGB curve is steep). The lattice holds no value below 0, so the
// reference is clamped at 0 for out-of-gamut colours.
TEST_F(IccTest, MatchesLittleCmsAtNodesAndBetween) {
    struct Case {
        int intent;
        bool bpc;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{3, false}}) {
        const int id = CreateIccTransform(RgbPath().c_str(), c.intent, c.bpc);
        ASSERT_NE(id, 0);
        Reference ref(RgbPath(), c.intent, c.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
        auto want = [&](float r, float g, float b, float* out) {
            out[0] = r, out[1] = g, out[2] = b;
            ref.Apply(out);
            for (int k = 0; k < 3; ++k) out[k] = std::max(0.0f, out[k]);
        };
        double atNodes = 0, smooth = 0, sum = 0;
        for (int b = 0; b < 32; b += 3)
            for (int g = 0; g < 32; g += 2)
                for (int r = 0; r < 32; ++r) {
                    float w[3], got[3] = {Node(r), Node(g), Node(b)};
                    want(got[0], got[1], got[2], w);
                    Stage(id, got);
                    for (int k = 0; k < 3; ++k) atNodes = std::max(atNodes, double(std::fabs(got[k] - w[k])));
                }
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        const int samples = 20000;
        for (int t = 0; t < samples; ++t) {
            float w[3], got[3] = {d(rng), d(rng), d(rng)};
            bool inSmooth = true;
            for (int corner = 0; corner < 8; ++corner) {
                float n[3];
                for (int k = 0; k < 3; ++k) n[k] = Node(int(got[k] * 31) + ((corner >> k) & 1));
                want(n[0], n[1], n[2], n);
                for (float v : n) inSmooth = inSmooth && v >= 0.2f && v <= 1.0f;
            }
            want(got[0], got[1], got[2], w);
            Stage(id, got);
            for (int k = 0; k < 3; ++k) {
                const double e = std::fabs(got[k] - w[k]);
                sum += e;
                if (inSmooth) smooth = std::max(smooth, e);
            }
        }
        EXPECT_LE(atNodes, 1e-6) << "intent " << c.intent;
        EXPECT_LE(smooth, 6e-3) << "intent " << c.intent;
        EXPECT_LE(sum / (3.0 * samples), 1e-3) << "intent " << c.intent;
        DeleteIccTransform(id);
    }
}

TEST_F(IccTest, LatticeLayoutAndTwoLoads) {
    const int a = CreateIccTransform(RgbPath().c_str(), 0, false);
    const int b = CreateIccTransform(RgbPath().c_str(), 0, false);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(IccLatticeId(a), IccLatticeId(b));

    // (1, 1, 1) sits at (31, 31, 31) and again in the padding plane (32, 32, 32).
    const Lut3D& lut = *GetIccLutStore().luts.at(IccLatticeId(a));
    ASSERT_EQ(lut.n, 32);
    auto at = [&](int r, int g, int bl) { return &lut.lattice[(size_t(bl) * 33 * 33 + g * 33 + r) * 3]; };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(at(31, 31, 31)[k], at(32, 32, 32)[k]);
        EXPECT_NEAR(at(31, 31, 31)[k], 1.0f, 1e-3);
    }

    float keep[3] = {0.2f, 0.5f, 0.8f};
    Stage(b, keep);
    DeleteIccTransform(a);
    DeleteIccTransform(a);    // already gone: ignored
    DeleteIccTransform(777);  // never there: ignored
    float again[3] = {0.2f, 0.5f, 0.8f};
    Stage(b, again);
    EXPECT_EQ(std::memcmp(keep, again, sizeof keep), 0);
    DeleteIccTransform(b);
    EXPECT_FALSE(SetCurrentIccTransform(b, 1.0f));
}

TEST_F(IccTest, SelectionAndWeight) {
    const int id = CreateIccTransform(RgbPath().c_str(), 0, false);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(SetCurrentIccTransform(id, 0.0f));
    EXPECT_TRUE(IccActive());
    EXPECT_NE(CurrentIccTransform(), nullptr);
    float px[3] = {0.3f, -0.2f, 0.9f};
    ApplyLut3DPixel(GetIccLutStore(), px[0], px[1], px[2]);
    EXPECT_EQ(px[0], 0.3f);
    EXPECT_EQ(px[1], -0.2f);
    EXPECT_EQ(px[2], 0.9f);

    for (int off : {0, id + 1}) {
        EXPECT_FALSE(SetCurrentIccTransform(off, 1.0f));
        EXPECT_FALSE(IccActive());
        EXPECT_EQ(CurrentIccTransform(), nullptr);
    }
    DeleteIccTransform(id);
}

TEST_F(IccTest, FailuresAndLastError) {
    // A grey profile cannot be read as RGB: the colour-space check, code 9.
    EXPECT_EQ(CreateIccTransform(GreyPath().c_str(), 0, false), 0);
    int code = -1;
    char text[256];
    GetLastCmsError(code, text, sizeof text);
    EXPECT_EQ(code, 9);
    EXPECT_GT(std::strlen(text), 0u);

    // A missing file: Little CMS's file error.
    const std::string missing = (dir_ / "missing.icc").string();
    EXPECT_EQ(CreateIccTransform(missing.c_str(), 0, false), 0);
    GetLastCmsError(code, text, sizeof text);
    EXPECT_EQ(code, cmsERROR_FILE);
    EXPECT_NE(std::strstr(text, "missing.icc"), nullptr) << text;

    // The text is cut to the buffer, terminating zero included; a buffer of
    // no length is left alone.
    char small[6] = "xxxxx";
    GetLastCmsError(code, small, 4);
    EXPECT_EQ(std::strlen(small), 3u);
    EXPECT_EQ(small[4], 'x');
    GetLastCmsError(code, small, 0);
    EXPECT_EQ(small[0], text[0]);

    // Only regular files are opened: a folder and a named pipe (whose read
    // would block) are refused at once.
    const fs::path fifo = dir_ / "pipe.icc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& p : {dir_.string(), fifo.string()}) {
        EXPECT_EQ(CreateIccTransform(p.c_str(), 0, false), 0) << p;
        GetLastCmsError(code, text, sizeof text);
        EXPECT_EQ(code, cmsERROR_FILE);
        EXPECT_NE(std::strstr(text, "not a regular file"), nullptr) << text;
    }
    EXPECT_EQ(CreateIccTransform(nullptr, 0, false), 0);
}
