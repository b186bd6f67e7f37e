// The depth-of-field step of the effects stage, through the display call.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/exports.h"
#include "engine/processing/dof_renderer.h"
#include "tests/engine/processing/test_image.h"

using keldra_test::DisplayCall;
using keldra_test::TestImage;

namespace {

// Record gets no context argument, so the reports gather in a global, which must be cleared before
// each run whose reports are checked.
std::vector<float> g_seen;
void Record(int stage, float f) {
    EXPECT_EQ(stage, 0);
    g_seen.push_back(f);
}

TEST(DoFStep, RunsThroughTheDisplayCall) {
    const int w = 64, h = 48;
    const auto near = [](int x, int y) { return x >= 16 && x < 40 && y >= 12 && y < 30; };
    TestImage image(9201, w, h, [&](int x, int y) {
        // Fine patterns, a one-pixel checker on the near block and stripes two pixels wide behind
        // it, so that even a small blur changes the output.
        return near(x, y) ? BMM_Color_fl(float((x + y) % 2), 0.5f, 0, 1)
                          : BMM_Color_fl(float(x / 2 % 2), 0, 1, 1);
    });
    TestImage depth(9202, w, h,
                    [&](int x, int y) { return BMM_Color_fl(near(x, y) ? 10.0f : 100.0f, 0, 0, 1); });
    TestImage narrow(9203, w - 1, h, [](int, int) { return BMM_Color_fl(5, 0, 0, 1); });
    const Keldra2::Rect all{0, 0, w, h};
    std::vector<uint32_t> ref(w * h), out(w * h);
    ASSERT_GE(DisplayCall{}.Run(9201, ref.data(), w, all), 0);

    DisplayCall c;
    c.progress = Record;
    c.dof.enabled = true;
    c.dof.amount = 0;
    g_seen.clear();
    ASSERT_GE(c.Run(9201, out.data(), w, all), 0);
    EXPECT_EQ(out, ref) << "amount 0: no depth of field";
    EXPECT_TRUE(g_seen.empty());

    c.dof.amount = 1;
    // The aperture belongs to the shared renderer, and another test may have left one there.
    Keldra2::DoFRenderer::Instance().SetAperture(nullptr);
    EXPECT_EQ(c.Run(9201, out.data(), w, all), -1) << "no aperture: the call fails";

    CreateDoFAperture(5, 0, 0.2f, 0, nullptr, 0);
    SetDoFZSource(9202, 9201, false);
    g_seen.clear();
    ASSERT_GE(c.Run(9201, out.data(), w, all), 0);
    EXPECT_NE(out, ref);
    EXPECT_EQ(g_seen, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f})) << "two layers";
    EXPECT_EQ(out[20 * w + 28], ref[20 * w + 28]) << "the near block is in focus";

    // Unlike the missing aperture, a 63-pixel-wide source for a 64-pixel-wide image is no error:
    // the call succeeds and the step is left out.
    SetDoFZSource(9203, 9201, false);
    g_seen.clear();
    ASSERT_GE(c.Run(9201, out.data(), w, all), 0);
    EXPECT_EQ(out, ref) << "a depth source of another size";
    EXPECT_TRUE(g_seen.empty());

    SetDoFZSource(0, 0, false);
    // Comparisons with NaN are false, so a check like amount <= 0 lets it through; it has to count
    // as no depth of field.
    c.dof.amount = std::numeric_limits<float>::quiet_NaN();
    ASSERT_GE(c.Run(9201, out.data(), w, all), 0);
    EXPECT_EQ(out, ref) << "an amount that is not a number";
}

}  // namespace
