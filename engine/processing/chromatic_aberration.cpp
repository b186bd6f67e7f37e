#include "engine/processing/chromatic_aberration.h"

#include <algorithm>
#include <cmath>

#include "engine/processing/pipeline_state.h"
#include "engine/processing/pixel_vec4.h"

namespace Keldra2 {
namespace {

// The running sums start again every kAnchor columns (red) or rows (green,
// blue) of the image.
constexpr int kAnchor = 32;

// Channel C of the four pixels from p on.
template <int C>
inline Vec4 Channel4(const RGBAPixel* p) {
    return LaneOfEach<C>(LoadPixel(p[0]), LoadPixel(p[1]), LoadPixel(p[2]), LoadPixel(p[3]));
}

inline bool Finite(Vec4 v) {
    const Vec4 t = v - v;
    return MoveMask(CmpUnord(t, t)) == 0;
}

// The lanes moved up by one and by two places, zeros coming in at lane 0.
inline Vec4 LanesUp1(Vec4 v) { return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)); }
inline Vec4 LanesUp2(Vec4 v) { return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)); }

inline const RGBAPixel* SourceRow(const PipelineState& p, int y) {
    return p.caSource + static_cast<ptrdiff_t>(y) * p.caStride;
}

// Channel C of the source's row y, four pixels or one at a time.
template <int C>
struct SourceView {
    const RGBAPixel* row;
    Vec4 Four(int x) const { return Channel4<C>(row + x); }
    float One(int x) const { return (&row[x].r)[C]; }
};
template <int C>
SourceView<C> Source(const PipelineState& p, int y) {
    return {SourceRow(p, y)};
}

// The red channel of a row, copied out from column x0 on.
struct PlaneView {
    const float* row;
    int x0;
    Vec4 Four(int x) const { return Vec4::LoadU(row + (x - x0)); }
    float One(int x) const { return row[x - x0]; }
};

// ---- the trails summed directly: interior groups whose running sum is not
// finite, and the groups near the edges ----

// Red near the right edge: a sample column at or beyond W is the last column.
Vec4 RedEdge(const PipelineState& p, int x0, int y) {
    const int n = p.caSamples, W = p.caWidth;
    const auto row = Source<0>(p, y);
    const float last = row.One(W - 1);
    float t[4];
    for (int j = 0; j < 4; ++j) {
        const int x = x0 + j;
        // Samples 1 ... m lie before the last column, the other n - 1 - m on it.
        const int m = std::clamp(W - 2 - x, 0, n - 1);
        float sum = 0.0f;
        for (int k = 1; k <= m; ++k) sum += row.One(x + k);
        sum += static_cast<float>(n - 1 - m) * last;
        t[j] = sum + p.caLast * row.One(std::min(x + n, W - 1));
    }
    return Vec4::Set(t[0], t[1], t[2], t[3]);
}

Vec4 GreenDirect(const PipelineState& p, int x0, int y) {
    const int n = p.caSamples;
    Vec4 t = Vec4::Zero();
    for (int k = 1; k < n; ++k) t += Source<1>(p, y + k).Four(x0);
    return t + Vec4(p.caLast) * Source<1>(p, y + n).Four(x0);
}

// Green in the last n rows: the pixel's own row counts once more and the weight
// left over goes to the last row at the group's first column.
Vec4 GreenEdge(const PipelineState& p, int x0, int y) {
    const int H = p.caHeight;
    Vec4 t = Vec4::Zero();
    for (int yy = y; yy < H; ++yy) t += Source<1>(p, yy).Four(x0);
    const float rest = static_cast<float>(y) + p.caLength - static_cast<float>(H);
    return t + Vec4(rest) * Vec4(Source<1>(p, H - 1).One(x0));
}

Vec4 BlueDirect(const PipelineState& p, int x0, int y) {
    const int n = p.caSamples;
    Vec4 t = Vec4::Zero();
    for (int k = 1; k < n; ++k) t += Source<2>(p, y - k).Four(x0 - k);
    return t + Vec4(p.caLast) * Source<2>(p, y - n).Four(x0 - n);
}

// Blue near the top or left edge: walk up the diagonal as far as it goes, then
// give the weight left over to the last sample's first column.
Vec4 BlueEdge(const PipelineState& p, int x0, int y) {
    const int n = p.caSamples;
    Vec4 t = Vec4::Zero();
    int count = 0, px = x0, py = y;
    while (n > 0) {
        if (py == 0 || px == 0) break;
        --px;
        --py;
        ++count;
        t += Source<2>(p, py).Four(px);
        if (count >= n) break;
    }
    const float rem = p.caLength - static_cast<float>(count);
    const Vec4 last(Source<2>(p, py).One(px));
    if (rem > 0.0f) return t + Vec4(rem) * last;
    return t - Vec4(1.0f - p.caLast) * last;
}

// The blue running sum of column x (of four columns from x), row y, started
// afresh: samples 1 ... n-1.
float BlueStart(const PipelineState& p, int x, int y) {
    float t = 0.0f;
    for (int k = 1; k < p.caSamples; ++k) t += Source<2>(p, y - k).One(x - k);
    return t;
}
Vec4 BlueStart4(const PipelineState& p, int x, int y) {
    Vec4 t = Vec4::Zero();
    for (int k = 1; k < p.caSamples; ++k) t += Source<2>(p, y - k).Four(x - k);
    return t;
}

}  // namespace

void SetupChromaticAberration() {
    PipelineState& p = Pipeline();
    p.caActive = p.caIntensity > 0.0f && (p.caRed || p.caGreen || p.caBlue);
    p.caLength = static_cast<float>(p.caHeight + p.caStride) * 0.5f * p.caIntensity * 0.0025f;
    const float up = std::ceil(p.caLength - 0.0001f);
    // A trail longer than any image is cut where an int still holds it.
    p.caSamples = up > 1e9f ? 1000000000 : (up > 0.0f ? static_cast<int32_t>(up) : 0);
    p.caLast = static_cast<float>(p.caSamples) > p.caLength ? std::fmod(p.caLength, 1.0f) : 1.0f;
    p.caDivisor = p.caLength + 1.0f;
}

void SetChromaticAberrationSource(const RGBABuffer* buffer) {
    PipelineState& p = Pipeline();
    p.caSource = buffer ? buffer->data : nullptr;
    p.caStride = buffer ? buffer->stride : 0;
    p.caHeight = buffer ? buffer->height : 0;
    p.caWidth = buffer ? buffer->width : 0;
}

ChromaticAberrationRows::ChromaticAberrationRows(int x0, int x1) {
    const int S = Pipeline().caStride;
    xs_ = std::clamp(x0, 0, S) & ~3;
    xe_ = std::clamp((x1 + 3) & ~3, xs_, S);
    const size_t groups = static_cast<size_t>(xe_ - xs_) / 4;
    red_.resize(groups);
    green_.resize(groups);
    blue_.resize(groups);
    greenSum_.resize(groups);
    greenFar_.resize(groups);
}

void ChromaticAberrationRows::Row(int y) {
    const PipelineState& p = Pipeline();
    y_ = y;
    redOn_ = p.caRed;
    greenOn_ = p.caGreen;
    blueOn_ = p.caBlue;
    invDivisor_ = Vec4(1.0f / p.caDivisor);
    on_ = p.caSamples >= 1 && p.caSource && p.caWidth > 0 && y >= 0 && y < p.caHeight && xs_ < xe_;
    if (!on_) return;
    if (p.caRed) RedRow();
    if (p.caGreen) GreenRow();
    if (p.caBlue) BlueRow();
}

// Red: along the row from the anchor before the band. The sum of samples
// 1 ... n-1 moves one column by adding the sample entering at n-1 and taking
// away the one leaving; four columns at once with a prefix sum of those steps.
void ChromaticAberrationRows::RedRow() {
    const PipelineState& p = Pipeline();
    const int n = p.caSamples, W = p.caWidth, y = y_;
    // Groups whose every sample lies inside the row: x0 + 3 + n < W.
    const int interiorEnd = std::clamp((std::max(W - 3 - n, 0) + 3) & ~3, xs_, xe_);
    if (xs_ < interiorEnd) {
        const int a = xs_ & ~(kAnchor - 1);
        const int last = interiorEnd - 1 + n;  // the farthest sample read
        plane_.resize(static_cast<size_t>(last - a + 4));
        const RGBAPixel* row = SourceRow(p, y);
        for (int x = a; x <= last; x += 4) Channel4<0>(row + x).StoreU(&plane_[static_cast<size_t>(x - a)]);
        const PlaneView s{plane_.data(), a};
        const Vec4 L(p.caLast);
        Vec4 before = Vec4::Zero();  // every lane: the sum for the column before the group
        Vec4 bad = Vec4::Zero();     // not a number in a lane where a trail is not finite
        for (int x0 = a; x0 < interiorEnd; x0 += 4) {
            if ((x0 & (kAnchor - 1)) == 0) {
                float t = 0.0f;
                for (int k = 0; k < n - 1; ++k) t += s.One(x0 + k);
                before = Vec4(t);
            }
            const Vec4 e = s.Four(x0 + n - 1) - s.Four(x0);
            const Vec4 e1 = e + LanesUp1(e);
            const Vec4 sum = before + (e1 + LanesUp2(e1));
            before = _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(3, 3, 3, 3));
            if (x0 < xs_) continue;
            const Vec4 t = sum + L * s.Four(x0 + n);
            red_[static_cast<size_t>(x0 - xs_) / 4] = t;
            bad = bad | (t - t);
        }
        // A trail that is not finite may come from a running sum that took in a
        // NaN or an infinity before: such trails are summed directly.
        if (!Finite(bad)) {
            for (int x0 = xs_; x0 < interiorEnd; x0 += 4) {
                Vec4& t = red_[static_cast<size_t>(x0 - xs_) / 4];
                if (Finite(t)) continue;
                t = Vec4::Zero();
                for (int k = 1; k < n; ++k) t += s.Four(x0 + k);
                t += L * s.Four(x0 + n);
            }
        }
    }
    for (int x0 = std::max(interiorEnd, xs_); x0 < xe_; x0 += 4)
        red_[static_cast<size_t>(x0 - xs_) / 4] = RedEdge(p, x0, y);
}

// Green: down the columns. The band keeps each column's sum of samples
// 1 ... n-1 from row to row; a row that does not follow the last one starts
// from its anchor.
void ChromaticAberrationRows::GreenRow() {
    const PipelineState& p = Pipeline();
    const int n = p.caSamples, y = y_;
    const size_t groups = green_.size();
    auto x0 = [&](size_t g) { return xs_ + 4 * static_cast<int>(g); };
    if (y >= p.caHeight - n) {
        for (size_t g = 0; g < groups; ++g) green_[g] = GreenEdge(p, x0(g), y);
        greenRow_ = -1;
        return;
    }
    const Vec4 L(p.caLast);
    const auto far = Source<1>(p, y + n);
    Vec4 bad = Vec4::Zero();
    if (greenRow_ == y - 1 && (y & (kAnchor - 1)) != 0) {
        // The row entering the sums is the last row's farthest: greenFar_.
        const auto out = Source<1>(p, y);
        for (size_t g = 0; g < groups; ++g) {
            const Vec4 sum = greenSum_[g] + (greenFar_[g] - out.Four(x0(g)));
            const Vec4 f = far.Four(x0(g));
            const Vec4 t = sum + L * f;
            greenSum_[g] = sum;
            greenFar_[g] = f;
            green_[g] = t;
            bad = bad | (t - t);
        }
    } else {
        const int a = y & ~(kAnchor - 1);
        for (size_t g = 0; g < groups; ++g) {
            Vec4 t = Vec4::Zero();
            for (int k = 1; k < n; ++k) t += Source<1>(p, a + k).Four(x0(g));
            greenSum_[g] = t;
        }
        for (int yy = a + 1; yy <= y; ++yy) {
            const auto in = Source<1>(p, yy + n - 1), out = Source<1>(p, yy);
            for (size_t g = 0; g < groups; ++g)
                greenSum_[g] = greenSum_[g] + (in.Four(x0(g)) - out.Four(x0(g)));
        }
        for (size_t g = 0; g < groups; ++g) {
            const Vec4 f = far.Four(x0(g));
            const Vec4 t = greenSum_[g] + L * f;
            greenFar_[g] = f;
            green_[g] = t;
            bad = bad | (t - t);
        }
    }
    greenRow_ = y;
    if (!Finite(bad)) {
        for (size_t g = 0; g < groups; ++g)
            if (!Finite(green_[g])) green_[g] = GreenDirect(p, x0(g), y);
    }
}

// Blue: up the diagonals. The sum of samples 1 ... n-1 at (x, y) is the one at
// (x - 1, y - 1) with the sample at (x - 1, y - 1) entering and the one at
// (x - n, y - n) leaving; kept at index x - y + blueOffset_, so that a row's
// update is in place. The sums start afresh at the first row of each anchor
// span (or row n + 1) and in column n + 1. Each row of a span keeps the columns
// the rest of the span's rows reach back to.
void ChromaticAberrationRows::BlueRow() {
    const PipelineState& p = Pipeline();
    const int n = p.caSamples, y = y_;
    // The edge switch is made for the whole group, at its first column: x0 > n.
    const int interiorStart = y > n ? std::clamp((n + 4) & ~3, xs_, xe_) : xe_;
    for (int x0 = xs_; x0 < interiorStart; x0 += 4)
        blue_[static_cast<size_t>(x0 - xs_) / 4] = BlueEdge(p, x0, y);
    if (interiorStart == xe_) return;

    const Vec4 L(p.caLast);
    const int a = y & ~(kAnchor - 1);
    const int start = std::max(a, n + 1);
    Vec4 bad = Vec4::Zero();
    // The sums of row yy; for the current row also its trails.
    auto row = [&](int yy) {
        const int lo = std::max(n + 1, xs_ - (a + kAnchor - 1 - yy));
        auto at = [&](int x) { return &blueSum_[static_cast<size_t>(x - yy + blueOffset_)]; };
        const bool fresh = yy == start, current = yy == y;
        const auto in = Source<2>(p, yy - 1);
        const auto out = Source<2>(p, yy - n);
        int x = lo;
        for (; x < xe_ && ((x & 3) != 0 || x == n + 1); ++x)
            *at(x) = fresh || x == n + 1 ? BlueStart(p, x, yy) : *at(x) + (in.One(x - 1) - out.One(x - n));
        // Groups before the vector part (a group at column n + 1) take their sums as stored.
        if (current) {
            for (int x0 = interiorStart; x0 < x; x0 += 4) {
                const Vec4 t = Vec4::LoadU(at(x0)) + L * out.Four(x0 - n);
                blue_[static_cast<size_t>(x0 - xs_) / 4] = t;
                bad = bad | (t - t);
            }
        }
        for (; x < xe_; x += 4) {
            const Vec4 o = out.Four(x - n);  // leaves the sum; the trail's farthest sample
            const Vec4 v = fresh ? BlueStart4(p, x, yy) : Vec4::LoadU(at(x)) + (in.Four(x - 1) - o);
            v.StoreU(at(x));
            if (current && x >= interiorStart) {
                const Vec4 t = v + L * o;
                blue_[static_cast<size_t>(x - xs_) / 4] = t;
                bad = bad | (t - t);
            }
        }
    };
    if (blueRow_ == y - 1 && y != start) {
        row(y);
    } else {
        blueOffset_ = a + kAnchor - 1 - xs_;
        blueSum_.assign(static_cast<size_t>(xe_ - xs_ + kAnchor + 4), 0.0f);
        for (int yy = start; yy <= y; ++yy) row(yy);
    }
    blueRow_ = y;
    if (!Finite(bad)) {
        for (int x0 = interiorStart; x0 < xe_; x0 += 4) {
            Vec4& t = blue_[static_cast<size_t>(x0 - xs_) / 4];
            if (!Finite(t)) t = BlueDirect(p, x0, y);
        }
    }
}

void ApplyChromaticAberration(int x0, int y, Vec4& R, Vec4& G, Vec4& B) {
    ChromaticAberrationRows rows(x0, x0 + 4);
    rows.Row(y);
    rows.Apply(x0, R, G, B);
}

}  // namespace Keldra2
