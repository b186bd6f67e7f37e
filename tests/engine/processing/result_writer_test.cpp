// The result writers: every view, clamp colour, opacity, truncation and values
// that are not numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/exports.h"
#include "engine/processing/result_writer.h"

using namespace Keldra2;

namespace {

// Checks how a result writer packs four float pixels into 32-bit words, with alpha in the top
// byte, then red, green and blue. The table test sends one colour per row through WriteOne, which
// creates a writer for the row's flags and unpacks its output for ExpectBytes. The last test calls
// a writer directly with a different colour in each lane.
struct Bytes {
    int r, g, b, a;
};

Bytes WriteOne(int flags, float r, float g, float b, float a) {
    auto w = CreateResultWriter(flags);
    // The input is planar: one vector per channel, one lane per pixel. Repeating each value across
    // its vector makes four identical pixels, so the words must match and the first can stand for
    // them all.
    Vec4 in[4] = {Vec4(r), Vec4(g), Vec4(b), Vec4(a)};
    uint32_t out[4];
    w->write(out, in);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(out[i], out[0]);
    const uint32_t v = out[0];
    // The shifts bind tighter than the masks; alpha needs no mask because v is unsigned and only
    // its top eight bits remain.
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)};
}

void ExpectBytes(Bytes got, Bytes want, const char* what) {
    EXPECT_EQ(got.r, want.r) << what;
    EXPECT_EQ(got.g, want.g) << what;
    EXPECT_EQ(got.b, want.b) << what;
    EXPECT_EQ(got.a, want.a) << what;
}

TEST(ResultWriter, Views) {
    // The clamped rows expect this colour in place of red, green and blue once a shown value
    // exceeds 1, while alpha keeps its own value: 0.25 * 255 = 63.75, stored as 63.
    SetClampedColor(255, 0, 255);
    // The expected byte depends on the view: 0 for a NaN in the colour view, 255 when a single
    // channel is shown, in its own colour or as grey.
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        int flags;
        float r, g, b, a;
        Bytes want;
    } cases[] = {
        {"colour, truncated", PRC_CHANNEL_RGB, 0.5f, 1.0f, 2.0f, 0.25f, {127, 255, 255, 63}},
        {"colour, clamped",
         PRC_CHANNEL_RGB | PRC_CHANNEL_CLAMPED,
         0.5f,
         1.0f,
         2.0f,
         0.25f,
         {255, 0, 255, 63}},
        {"colour, opaque",
         PRC_CHANNEL_RGB | PRC_CHANNEL_OPAQUE,
         0.5f,
         1.0f,
         2.0f,
         0.25f,
         {127, 255, 255, 255}},
        {"colour, clamp needs a value above 1",
         PRC_CHANNEL_RGB | PRC_CHANNEL_CLAMPED,
         0.5f,
         1.0f,
         0.2f,
         1.0f,
         {127, 255, 51, 255}},
        {"red in red", PRC_CHANNEL_RED | PRC_CHANNEL_OPAQUE, 0.5f, 0.9f, 0.9f, 1.0f, {127, 0, 0, 255}},
        {"blue in blue", PRC_CHANNEL_BLUE, 0.5f, 0.9f, 0.6f, 1.0f, {0, 0, 153, 255}},
        {"green as grey", PRC_CHANNEL_GREEN_INT, 0.1f, 0.6f, 0.3f, 0.0f, {153, 153, 153, 0}},
        {"alpha as grey", PRC_CHANNEL_ALPHA_INT, 0.1f, 0.6f, 0.3f, 0.5f, {127, 127, 127, 127}},
        {"alpha as grey, opaque",
         PRC_CHANNEL_ALPHA_INT | PRC_CHANNEL_OPAQUE,
         0.1f,
         0.6f,
         0.3f,
         0.5f,
         {127, 127, 127, 255}},
        {"red over 1, clamped", PRC_CHANNEL_RED | PRC_CHANNEL_CLAMPED, 1.5f, 0, 0, 0.5f, {255, 0, 255, 127}},
        {"grey over 1, clamped",
         PRC_CHANNEL_RED_INT | PRC_CHANNEL_CLAMPED | PRC_CHANNEL_OPAQUE,
         1.5f,
         0,
         0,
         0.5f,
         {255, 0, 255, 255}},
        {"NaN in colour", PRC_CHANNEL_RGB, nan, 0.5f, nan, 1.0f, {0, 127, 0, 255}},
        {"NaN in one channel", PRC_CHANNEL_GREEN, 0, nan, 0, 1.0f, {0, 255, 0, 255}},
        {"NaN as grey", PRC_CHANNEL_BLUE_INT, 0, 0, nan, 1.0f, {255, 255, 255, 255}},
        {"negative", PRC_CHANNEL_RGB, -1.0f, -0.0f, 0.001f, -2.0f, {0, 0, 0, 0}},
        {"colour wins over a channel",
         PRC_CHANNEL_RGB | PRC_CHANNEL_RED,
         0.5f,
         0.9f,
         0.9f,
         1.0f,
         {127, 229, 229, 255}},
        {"no view bit: colour", PRC_CHANNEL_OPAQUE, 0.5f, 0.9f, 0.9f, 0.0f, {127, 229, 229, 255}},
    };
    for (const Case& c : cases) ExpectBytes(WriteOne(c.flags, c.r, c.g, c.b, c.a), c.want, c.what);
}

TEST(ResultWriter, LanesAreIndependent) {
    auto w = CreateResultWriter(PRC_CHANNEL_RGB);
    // Read down the columns for the pixels: lane 1 has red 0.5, green 0, blue 0 and alpha 1, hence
    // 0xFF7F0000, as 127.5 truncates to 0x7F.
    Vec4 in[4] = {Vec4::Set(0, 0.5f, 1, 0), Vec4::Set(0, 0, 0, 1), Vec4::Set(0, 0, 0, 0), Vec4(1.0f)};
    uint32_t out[4];
    w->write(out, in);
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[1], 0xFF7F0000u);
    EXPECT_EQ(out[2], 0xFFFF0000u);
    EXPECT_EQ(out[3], 0xFF00FF00u);
}

}  // namespace
