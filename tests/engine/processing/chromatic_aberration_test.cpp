// Chromatic aberration against its formulas evaluated directly in double, for
// the row form (the display's bands), the four-pixel group alone and the
// one-pixel pipeline; running sums must not show: a band, a rectangle or a
// probe give the same bits, and a NaN or an infinity reaches only the trails
// that read it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/processing/chromatic_aberration.h"
#include "engine/processing/color_pipeline.h"
#include "engine/processing/pipeline_state.h"
#include "test_image.h"

using namespace Keldra2;

namespace {

constexpr int kW = 75, kH = 70;  // neither a multiple of 4; more than two anchor spans each way

// A source like the working buffer (pad columns zero) and stage inputs c that
// differ from it, as they do once the effects stage has run.
struct Scene {
    RGBABuffer src{kW, kH};
    std::vector<std::array<float, 3>> c;
    explicit Scene(unsigned seed) : c(size_t(src.stride) * kH) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < src.stride; ++x) {
                src.At(x, y) = x < kW ? RGBAPixel{d(rng), d(rng), d(rng), 1} : RGBAPixel{0, 0, 0, 0};
                c[size_t(y) * src.stride + x] = {d(rng), d(rng), d(rng)};
            }
    }
    const std::array<float, 3>& In(int x, int y) const { return c[size_t(y) * src.stride + x]; }
};

// Makes the stage's trail r (through the intensity that gives it on this source).
void SetTrail(const RGBABuffer& src, float r, bool red, bool green, bool blue) {
    PipelineState& p = Pipeline();
    p.caIntensity = r / (static_cast<float>(src.height + src.stride) * 0.5f * 0.0025f);
    p.caRed = red;
    p.caGreen = green;
    p.caBlue = blue;
    SetChromaticAberrationSource(&src);
    SetupChromaticAberration();
}

// The formulas in double: channel ch of pixel (x, y) with stage input c.
double Expected(const RGBABuffer& src, int ch, int x, int y, double c) {
    const PipelineState& p = Pipeline();
    const int n = p.caSamples, W = src.width, H = src.height, x0 = x & ~3;
    const double r = p.caLength, L = p.caLast, D = p.caDivisor;
    auto s = [&](int xx, int yy) { return static_cast<double>((&src.At(xx, yy).r)[ch]); };
    if (n == 0) return c;
    double sum = c;
    if (ch == 0) {
        for (int k = 1; k < n; ++k) sum += s(std::min(x + k, W - 1), y);
        sum += L * s(std::min(x + n, W - 1), y);
    } else if (ch == 1) {
        if (y < H - n) {
            for (int k = 1; k < n; ++k) sum += s(x, y + k);
            sum += L * s(x, y + n);
        } else {
            for (int yy = y; yy < H; ++yy) sum += s(x, yy);
            sum += (y + r - H) * s(x0, H - 1);
        }
    } else if (x0 > n && y > n) {
        for (int k = 1; k < n; ++k) sum += s(x - k, y - k);
        sum += L * s(x - n, y - n);
    } else {
        int count = 0, px = x0, py = y;
        while (true) {
            if (py == 0 || px == 0) break;
            --px;
            --py;
            ++count;
            sum += s(px + (x - x0), py);
            if (count >= n) break;
        }
        const double rem = r - count;
        sum += rem > 0 ? rem * s(px, py) : -(1 - L) * s(px, py);
    }
    return sum / D;
}

using Result = std::vector<std::array<float, 3>>;

// The row form over rows [y0, y1) and columns [x0, x1) of the source, as one
// band of the display; pixels outside stay NaN.
Result Rows(const Scene& sc, int x0, int x1, int y0, int y1) {
    Result out(size_t(sc.src.stride) * kH, {NAN, NAN, NAN});
    ChromaticAberrationRows rows(x0, x1);
    for (int y = y0; y < y1; ++y) {
        rows.Row(y);
        for (int x = x0 & ~3; x < x1; x += 4) {
            alignas(16) float v[3][4];
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 3; ++k) v[k][j] = sc.In(x + j, y)[size_t(k)];
            Vec4 R = Vec4::Load(v[0]), G = Vec4::Load(v[1]), B = Vec4::Load(v[2]);
            rows.Apply(x, R, G, B);
            for (int j = 0; j < 4; ++j)
                out[size_t(y) * sc.src.stride + x + j] = {R.Lane(j), G.Lane(j), B.Lane(j)};
        }
    }
    return out;
}

std::array<float, 3> OnePixel(const Scene& sc, int x, int y) {
    StageSwitches s;
    s.ca = true;
    float px[4] = {sc.In(x, y)[0], sc.In(x, y)[1], sc.In(x, y)[2], 1};
    ProcessPixel(x, y, px, Pipeline().cm, s);
    return {px[0], px[1], px[2]};
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct TrailCase {
    float r;
    int n;
};

}  // namespace

// Every channel, interior and edge pixels, n = 0, 1, 2, 8 with fractional and
// whole L; the row form, the group alone and the one-pixel form agree with the
// formulas, and bit for bit with each other.
TEST(ChromaticAberration, FormsFollowTheFormulas) {
    const Scene sc(7);
    const TrailCase cases[] = {{0.00005f, 0}, {0.6f, 1}, {1.5f, 2}, {7.3f, 8}, {8.0f, 8}};
    for (const TrailCase& t : cases) {
        SetTrail(sc.src, t.r, true, true, true);
        ASSERT_EQ(Pipeline().caSamples, t.n) << t.r;
        const Result rows = Rows(sc, 0, sc.src.stride, 0, kH);
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto& got = rows[size_t(y) * sc.src.stride + x];
                Vec4 R(sc.In(x, y)[0]), G(sc.In(x, y)[1]), B(sc.In(x, y)[2]);
                ApplyChromaticAberration(x & ~3, y, R, G, B);
                const float alone[3] = {R.Lane(x & 3), G.Lane(x & 3), B.Lane(x & 3)};
                const auto one = OnePixel(sc, x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    const double c = sc.In(x, y)[size_t(ch)];
                    const double want = Expected(sc.src, ch, x, y, c);
                    const float g = got[size_t(ch)];
                    const bool ok = t.n == 0 ? SameBits(g, static_cast<float>(c)) : std::abs(g - want) < 2e-5;
                    if ((!ok || !SameBits(g, alone[ch]) || !SameBits(g, one[size_t(ch)])) && bad++ < 8)
                        ADD_FAILURE() << "r " << t.r << " channel " << ch << " at " << x << "," << y
                                      << ": rows " << g << ", group " << alone[ch] << ", pixel "
                                      << one[size_t(ch)] << ", formula " << want;
                }
            }
        EXPECT_EQ(bad, 0) << "r " << t.r;
    }
}

// A channel that is not selected passes unchanged.
TEST(ChromaticAberration, UnselectedChannelsPass) {
    const Scene sc(8);
    SetTrail(sc.src, 3.5f, false, true, false);
    const Result rows = Rows(sc, 0, sc.src.stride, 0, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto& got = rows[size_t(y) * sc.src.stride + x];
            ASSERT_TRUE(SameBits(got[0], sc.In(x, y)[0]) && SameBits(got[2], sc.In(x, y)[2]))
                << x << "," << y;
            ASSERT_NEAR(got[1], Expected(sc.src, 1, x, y, sc.In(x, y)[1]), 2e-5) << x << "," << y;
        }
}

// Bands starting anywhere, narrowed columns and single groups give the same
// bits as the whole frame.
TEST(ChromaticAberration, BandsAndRectanglesGiveTheFrameBitForBit) {
    const Scene sc(9);
    SetTrail(sc.src, 7.3f, true, true, true);
    const Result frame = Rows(sc, 0, sc.src.stride, 0, kH);
    struct Part {
        int x0, x1, y0, y1;
    } parts[] = {{0, 76, 37, 70}, {12, 44, 9, 50}, {40, 76, 33, 34}, {4, 8, 63, 70}, {68, 76, 0, 40}};
    for (const Part& pt : parts) {
        const Result part = Rows(sc, pt.x0, pt.x1, pt.y0, pt.y1);
        for (int y = pt.y0; y < pt.y1; ++y)
            for (int x = pt.x0; x < std::min(pt.x1, kW); ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_TRUE(SameBits(part[size_t(y) * sc.src.stride + x][size_t(ch)],
                                         frame[size_t(y) * sc.src.stride + x][size_t(ch)]))
                        << "band " << pt.x0 << "-" << pt.x1 << " x " << pt.y0 << "-" << pt.y1 << " at " << x
                        << "," << y << " channel " << ch;
    }
}

// A NaN or an infinity changes only the trails that read it; every other pixel
// keeps its formula's value, also where a running sum has passed over it.
TEST(ChromaticAberration, NonFiniteSamplesReachOnlyTheirTrails) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        for (int ch = 0; ch < 3; ++ch) {
            Scene sc(10);
            (&sc.src.At(40, 35).r)[ch] = bad;
            SetTrail(sc.src, 7.3f, true, true, true);
            const Result rows = Rows(sc, 0, sc.src.stride, 0, kH);
            int reached = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const double want = Expected(sc.src, ch, x, y, sc.In(x, y)[size_t(ch)]);
                    const float got = rows[size_t(y) * sc.src.stride + x][size_t(ch)];
                    if (!std::isfinite(want)) {
                        ++reached;
                        ASSERT_EQ(std::isnan(got), std::isnan(want)) << ch << " at " << x << "," << y;
                    } else {
                        ASSERT_NEAR(got, want, 2e-5) << "channel " << ch << " at " << x << "," << y;
                    }
                }
            EXPECT_GT(reached, 0);
        }
    }
}

// The display call: a rectangle gives the whole frame's pixels there.
TEST(ChromaticAberration, DisplayRectangleMatchesTheFrame) {
    using namespace keldra_test;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<BMM_Color_fl> pixels(size_t(kW) * kH);
    for (auto& px : pixels) px = BMM_Color_fl(d(rng), d(rng), d(rng), 1);
    TestImage img(1030, kW, kH, [&](int x, int y) { return pixels[size_t(y) * kW + x]; });
    DisplayCall call;
    call.caIntensity = 40.0f;
    call.flags |= PRC_CARED | PRC_CAGREEN | PRC_CABLUE;
    std::vector<uint32_t> frame(size_t(kW) * kH), part(size_t(kW) * kH);
    ASSERT_GE(call.Run(img.id(), frame.data(), kW, Rect{0, 0, kW, kH}), 0);
    const Rect r{13, 21, 61, 58};
    ASSERT_GE(call.Run(img.id(), part.data(), kW, r), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ASSERT_EQ(part[size_t(y) * kW + x], frame[size_t(y) * kW + x]) << x << "," << y;
}
