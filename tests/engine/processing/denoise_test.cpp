// Noise reduction: the plain build against a direct double-precision reading
// of the filter, the SSE4.1 build against the plain one, the cases that change
// nothing, and the progress reports.
#include "engine/processing/denoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

using namespace Keldra2;

namespace {

// Red and green carry a sawtooth from 0.3 to 0.42 that repeats every 7 columns, blue is level, and
// noise lies on top. Alpha is noisy as well, so a filter that failed to average it would show.
RGBABuffer Noisy(int w, int h, unsigned seed, float amplitude) {
    RGBABuffer b(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.stride; ++x) {
            const float base = 0.3f + 0.02f * static_cast<float>(x % 7);
            b.At(x, y) = {base + d(rng), base + d(rng), 0.5f + d(rng), 0.8f + d(rng)};
        }
    return b;
}

// The filter read straight off its description, in double precision.
RGBABuffer Reference(const RGBABuffer& in, double strength) {
    const int w = in.width, h = in.height;
    // Coordinates outside the image read the nearest edge pixel. The limit is the width, not the
    // stride, so pad columns never enter the result.
    auto at = [&](int x, int y) -> const RGBAPixel& {
        return in.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
    };
    auto s = [&](int x, int y) {
        const RGBAPixel& p = at(x, y);
        return double(p.r) + p.g + p.b;
    };
    std::vector<double> raw(size_t(w) * h), map(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = s(x, y);
            double v = 0;
            // Each row is a pair of opposite neighbours: horizontal, vertical and the two
            // diagonals.
            const int dirs[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}};
            for (const auto& d : dirs) {
                const double a = s(x + d[0], y + d[1]), b = s(x + d[2], y + d[3]);
                // The product is negative only when c is a peak or a dip between a and b, so a
                // steady slope adds nothing. With a = 1, c = 1.3, b = 1.1 it is 0.3 * -0.2, and
                // |1.1 - 2.6 + 1| = 0.5 is added.
                if ((c - a) * (b - c) < 0) v += std::fabs(b - 2 * c + a);
            }
            raw[y * w + x] = v;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            // A 3 by 3 mean of the raw detail. Edge cells repeat at the border, so the divisor
            // stays 9.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += raw[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)];
            map[y * w + x] = sum / 9;
        }
    // The similarity a patch must exceed falls as strength rises: about 1.386 at strength 1 and
    // 0.693 at 3, so more patches are accepted.
    const double hh = std::sqrt(3.0) * (1 - strength / 5);
    RGBABuffer out(in);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = map[y * w + x];
            // Too little detail: the pixel keeps the value already copied into out.
            if (d < 0.03) continue;
            double sum[4] = {0, 0, 0, 0};
            int count = 0;
            // The window is lopsided, from 8 before to 6 after, and is cut at the image border
            // instead of repeating edge pixels. At x = 0 it covers columns 0 to 6.
            for (int cy = std::max(y - 8, 0); cy < std::min(y + 7, h); ++cy)
                for (int cx = std::max(x - 8, 0); cx < std::min(x + 7, w); ++cx) {
                    double dist = 0;
                    for (int py = -2; py <= 2; ++py)
                        for (int pxo = -2; pxo <= 2; ++pxo) {
                            // Dropping the four corners of the 5 by 5 patch leaves 21 positions,
                            // which is the divisor used for the mean distance below.
                            if (std::abs(py) == 2 && std::abs(pxo) == 2) continue;
                            const RGBAPixel &a = at(x + pxo, y + py), &b = at(cx + pxo, cy + py);
                            dist +=
                                std::sqrt(std::pow(double(a.r) - b.r, 2) + std::pow(double(a.g) - b.g, 2) +
                                          std::pow(double(a.b) - b.b, 2));
                        }
                    // At strength 1 this accepts a mean colour distance below about 0.344. The
                    // candidate's centre pixel is then averaged, not its whole patch.
                    if (1.73 - dist / 21 > hh) {
                        const RGBAPixel& c = at(cx, cy);
                        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a;
                        ++count;
                    }
                }
            // A count of 0 would divide by zero, and a count of 1 normally means that just the
            // pixel itself matched.
            if (count <= 1) continue;
            // More detail takes more of the average: d = 0.1 gives the minimum of 0.5, d = 0.4
            // gives 0.8, and from 0.5 upwards the average replaces the pixel.
            const double weight = std::clamp(2 * d, 0.5, 1.0);
            float* o = &out.At(x, y).r;
            const float* p = &in.At(x, y).r;
            // Reads come from in and writes go to out, so pixels filtered earlier do not influence
            // later ones.
            for (int l = 0; l < 4; ++l) o[l] = static_cast<float>(p[l] + (sum[l] / count - p[l]) * weight);
        }
    return out;
}

// Returns how many pixels of a and b differ by more than the tolerance in some channel. It also
// sets changed to the pixels where a departs from in at all, so that two untouched images cannot
// pass as a match.
int CountDiffering(const RGBABuffer& a, const RGBABuffer& b, float tolerance, int& changed,
                   const RGBABuffer& in) {
    int differ = 0;
    changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const float *p = &a.At(x, y).r, *q = &b.At(x, y).r, *o = &in.At(x, y).r;
            bool d = false, c = false;
            for (int l = 0; l < 4; ++l) d |= std::fabs(p[l] - q[l]) > tolerance, c |= p[l] != o[l];
            differ += d;
            changed += c;
        }
    return differ;
}

// Lists the SSE4.1 build only where it is reported as the best one, so the tests looping over this
// list also run on processors without it.
std::vector<DenoiseBuild> Builds() {
    std::vector<DenoiseBuild> b{DenoiseBuild::Plain};
    if (BestDenoiseBuild() == DenoiseBuild::Sse41) b.push_back(DenoiseBuild::Sse41);
    return b;
}

TEST(Denoise, PlainBuildFollowsTheFilter) {
    const RGBABuffer in = Noisy(26, 19, 3, 0.08f);
    for (float strength : {1.0f, 3.0f}) {
        RGBABuffer ours(in);
        Denoise(ours, strength, nullptr, DenoiseBuild::Plain);
        const RGBABuffer ref = Reference(in, strength);
        int changed = 0;
        EXPECT_EQ(CountDiffering(ours, ref, 1e-5f, changed, in), 0) << strength;
        EXPECT_GT(changed, 26 * 19 / 4) << strength;  // the filter did work
    }
}

TEST(Denoise, Sse41BuildMatchesThePlainOne) {
    if (BestDenoiseBuild() != DenoiseBuild::Sse41) GTEST_SKIP() << "no SSE4.1 on this processor";
    const RGBABuffer in = Noisy(120, 90, 4, 0.1f);
    RGBABuffer plain(in), sse(in);
    Denoise(plain, 2.0f, nullptr, DenoiseBuild::Plain);
    Denoise(sse, 2.0f, nullptr, DenoiseBuild::Sse41);
    // The root estimate may tip a patch that sits right at the threshold.
    int changed = 0;
    // Up to 54 of the 10800 pixels may differ, since one patch more or less changes a pixel's
    // whole average.
    EXPECT_LE(CountDiffering(plain, sse, 1e-4f, changed, in), 120 * 90 / 200);
    EXPECT_GT(changed, 120 * 90 / 4);
}

TEST(Denoise, CasesThatChangeNothing) {
    const RGBABuffer noisy = Noisy(30, 20, 5, 0.1f);
    RGBABuffer flat(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < flat.stride; ++x) flat.At(x, y) = {0.4f, 0.2f, 0.1f, 1};
    struct Case {
        const RGBABuffer* in;
        float strength;
    } cases[] = {
        {&flat, 4.0f},     // no detail anywhere
        {&noisy, 0.005f},  // h above 1.73: not even the pixel's own patch passes
        {&noisy, 0.012f},  // only its own patch passes: a count of 1 keeps the pixel
    };
    // The tolerance is 0, so even a rounding change fails. For strength 0.005 the threshold is
    // about 1.7303, above the 1.73 of an identical patch; for 0.012 it is about 1.7279, which
    // leaves room for a mean distance of about 0.002.
    for (const Case& c : cases)
        for (DenoiseBuild b : Builds()) {
            RGBABuffer out(*c.in);
            Denoise(out, c.strength, nullptr, b);
            int changed = 0;
            EXPECT_EQ(CountDiffering(out, *c.in, 0, changed, *c.in), 0) << c.strength;
        }
}

std::mutex g_mutex;
std::vector<float> g_reports;
// The lock lets reports arrive from several threads at once.
void Record(int stage, float f) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(stage, 1);
    g_reports.push_back(f);
}

TEST(Denoise, ReportsEveryTenthRow) {
    RGBABuffer img = Noisy(16, 35, 6, 0.1f);
    // The list is global, so reports left from an earlier run of the test would spoil the count.
    g_reports.clear();
    Denoise(img, 2.0f, Record);
    // 35 rows give the start, rows 10, 20 and 30, and the end. The assertion stops the test before
    // the indexing below could run past a shorter list.
    ASSERT_EQ(g_reports.size(), 5u);
    EXPECT_EQ(g_reports.front(), 0.0f);
    EXPECT_EQ(g_reports.back(), 1.0f);
    // The first and last reports must be in place, but those between may come in any order and are
    // sorted before comparison.
    std::vector<float> middle(g_reports.begin() + 1, g_reports.end() - 1);
    std::sort(middle.begin(), middle.end());
    EXPECT_FLOAT_EQ(middle[0], 10.0f / 35);
    EXPECT_FLOAT_EQ(middle[1], 20.0f / 35);
    EXPECT_FLOAT_EQ(middle[2], 30.0f / 35);
}

}  // namespace
