// The LUT and ICC stages inside the display call and the pixel probe: the same
// pixels as the lookup alone, in stage order, and off for ids that name nothing.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/icc_transform.h"
#include "engine/processing/lut_store.h"
#include "tests/engine/processing/test_image.h"

using namespace Keldra2;
using keldra_test::DisplayCall;
using keldra_test::TestImage;

namespace {

// 13 columns make three groups of four pixels and one left over, so column 12 goes through the
// tail.
constexpr int W = 13, H = 5;  // a width with a tail group

// Red rises from 0 to 1 across, green from 0 to 1 down, and blue moves in steps of 0.25 between 0
// and 1.5, so some pixels lie above 1: at (2, 0) blue is 6 / 6 * 1.5 = 1.5.
BMM_Color_fl Ramp(int x, int y) {
    return BMM_Color_fl(x / float(W - 1), y / float(H - 1), ((x * 3 + y) % 7) / 6.0f * 1.5f, 1.0f);
}

// A bent 9-point LUT in the library.
int MakeBentLut() {
    const int n = 9;
    std::vector<float> lattice;
    for (int b = 0; b <= n; ++b)
        for (int g = 0; g <= n; ++g)
            for (int r = 0; r <= n; ++r) {
                // Index 9 reads sample 8 again, so the padding plane repeats the value at 1.0.
                const float fr = std::min(r, n - 1) / 8.0f, fg = std::min(g, n - 1) / 8.0f,
                            fb = std::min(b, n - 1) / 8.0f;
                lattice.insert(lattice.end(), {fr * fr, std::sqrt(fg), 0.2f + 0.6f * fb * fr});
            }
    return Create3DLUT(n, lattice.data());
}

int MakeIcc() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("keldra_pipe_" + std::to_string(::getpid()) + ".icc"))
            .string();
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    // One curve serves all three channels, so it is freed once, after the profile is written.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsSaveProfileToFile(p, path.c_str());
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    // The transform is built from a path, so the file has to exist until this call returns. The
    // process id in its name keeps parallel runs apart.
    const int id = CreateIccTransform(path.c_str(), 0, false);
    std::filesystem::remove(path);
    return id;
}

// What the stages give for one pixel: LUT (with the call's flags and weight),
// then ICC.
BMM_Color_fl Expected(BMM_Color_fl c, int lut, int32_t flags, float lutWeight, int icc, float iccWeight) {
    // Id 0 skips the stage. PrepareUserLut sets up the shared store that the lookup reads, so it
    // runs right before each lookup.
    if (lut) {
        EXPECT_TRUE(PrepareUserLut(flags, lutWeight, lut));
        ApplyLut3DPixel(GetUserLutStore(), c.r, c.g, c.b);
    }
    if (icc) {
        EXPECT_TRUE(SetCurrentIccTransform(icc, iccWeight));
        ApplyLut3DPixel(GetIccLutStore(), c.r, c.g, c.b);
    }
    return c;
}

std::vector<uint32_t> Show(int id, const DisplayCall& call) {
    std::vector<uint32_t> out(size_t(W) * H, 0);
    EXPECT_GE(call.Run(id, out.data(), W, Rect{0, 0, W, H}), 0);
    return out;
}

}  // namespace

TEST(LutPipeline, DisplayAndProbeRunTheStagesInOrder) {
    const int lut = MakeBentLut(), icc = MakeIcc();
    ASSERT_NE(lut, 0);
    ASSERT_NE(icc, 0);
    struct Case {
        int lut;
        int32_t flags;
        float lutWeight;
        int icc;
        float iccWeight;
    };
    // Only the last case runs both stages, so it alone can show that the LUT comes before the ICC
    // transform.
    const Case cases[] = {
        {lut, 0, 1.0f, 0, 1.0f},
        {lut, PRC_LUTLOG | PRC_LUTREVERSE, 0.7f, 0, 1.0f},
        {0, 0, 1.0f, icc, 0.5f},
        {lut, 0, 1.0f, icc, 1.0f},
    };
    TestImage source(9101, W, H, Ramp);
    for (const Case& c : cases) {
        // The same pixels passed through the stages beforehand, shown without them.
        TestImage staged(9102, W, H, [&](int x, int y) {
            return Expected(Ramp(x, y), c.lut, c.flags, c.lutWeight, c.icc, c.iccWeight);
        });
        DisplayCall with;
        with.lutId = c.lut;
        with.lutWeight = c.lutWeight;
        with.iccId = c.icc;
        with.iccWeight = c.iccWeight;
        // The case's flags are added to the call's default ones, which the comparison call below
        // also uses.
        with.flags |= c.flags;
        // The pixels must match exactly, not within a tolerance.
        EXPECT_EQ(Show(source.id(), with), Show(staged.id(), DisplayCall{}));

        // The probe's one-pixel form gives the same values.
        Show(source.id(), with);
        // Columns 0 and 5 lie in full groups of four, and 12 is the tail column.
        for (int x : {0, 5, 12}) {
            // The transformed values start at -1, so a probe that leaves them unwritten fails the
            // comparison.
            float r, g, b, a, tr = -1, tg = -1, tb = -1, ta = -1;
            GetCCPixelInfo(source.id(), x, 3, r, g, b, a, tr, tg, tb, ta, 1.0f, 1.0f, nullptr, c.lut,
                           c.lutWeight, 0, 0, 0, 0, 0, 0, 0, c.icc, c.iccWeight, 1.0f, c.flags);
            const BMM_Color_fl want = Expected(Ramp(x, 3), c.lut, c.flags, c.lutWeight, c.icc, c.iccWeight);
            EXPECT_FLOAT_EQ(tr, want.r);
            EXPECT_FLOAT_EQ(tg, want.g);
            EXPECT_FLOAT_EQ(tb, want.b);
        }
    }
    DeleteLUT(lut);
    DeleteIccTransform(icc);
}

TEST(LutPipeline, IdsThatNameNothingTurnTheStagesOff) {
    const int lut = MakeBentLut(), icc = MakeIcc();
    TestImage source(9103, W, H, Ramp);
    const std::vector<uint32_t> plain = Show(source.id(), DisplayCall{});
    DisplayCall with;
    with.lutId = lut;
    with.iccId = icc;
    // Without a visible effect here, the equal images below would prove nothing.
    ASSERT_NE(Show(source.id(), with), plain);

    DeleteLUT(lut);
    DeleteIccTransform(icc);
    // The call still carries both ids, which were valid a moment ago.
    EXPECT_EQ(Show(source.id(), with), plain);
    with.lutId = 31999;
    with.iccId = 31998;
    EXPECT_EQ(Show(source.id(), with), plain);
}
