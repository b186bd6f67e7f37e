/*
 * Keeps a render's per-pixel channels in zero-filled byte arrays and packs normals and float
 * colours into 32 bits. A channel's position indexes the sizes, names, arrays and ranges, while
 * callers fetch the data by the bit 1 << position. Writing pixels does not update a range, so
 * whoever fills a channel reports its range separately.
 */
#include "platform/sdk/gbuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>

int GBDataSize(int position) {
    // Indexed by position, so the order must follow the BMM_CHAN_ bits; the constructor sizes the
    // arrays from it.
    static const int sizes[NUMGBCHAN] = {4, 1, 2, 8, 4, 4, 1, 3, 2, 3, 3, 8, 3, 2};
    return position >= 0 && position < NUMGBCHAN ? sizes[position] : 0;
}

const MCHAR* GBChannelName(int position) {
    static const MCHAR* names[NUMGBCHAN] = {L"Z",
                                            L"Material Effects",
                                            L"Object",
                                            L"UV Coordinates",
                                            L"Normal",
                                            L"Non-Clamped Color",
                                            L"Coverage",
                                            L"Z Coverage Background",
                                            L"Node Render ID",
                                            L"Color",
                                            L"Transparency",
                                            L"Velocity",
                                            L"Sub-Pixel Weight",
                                            L"Sub-Pixel Coverage Mask"};
    return position >= 0 && position < NUMGBCHAN ? names[position] : L"";
}

ULONG CompressNormal(Point3 n) {
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0) {
        n.x /= len;
        n.y /= len;
        n.z /= len;
    }
    auto q = [](float v) {
        // Maps -1..1 to 0..32767. Zero falls on 16383.5 and rounds up to 16384, so (0, 0, 1) packs
        // to 0x40008000, as does a zero vector.
        return static_cast<ULONG>(std::lround((std::clamp(v, -1.0f, 1.0f) + 1.0f) * 16383.5f)) & 0x7FFF;
    };
    return (q(n.x) << 16) | (q(n.y) << 1) | (n.z < 0 ? 1u : 0u);
}

Point3 DeCompressNormal(ULONG c) {
    Point3 n;
    n.x = ((c >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    n.y = ((c >> 1) & 0x7FFF) / 16383.5f - 1.0f;
    float zz = 1.0f - n.x * n.x - n.y * n.y;
    // Rounding can push x² + y² slightly over 1; z is then 0 instead of a NaN.
    n.z = zz > 0 ? std::sqrt(zz) : 0.0f;
    if (c & 1) n.z = -n.z;
    return n;
}

RealPixel MakeRealPixel(float r, float g, float b) {
    RealPixel rp;
    float m = std::max(r, std::max(g, b));
    // The negated test also sends a NaN maximum to the zero pixel, which ExpandRealPixel reads as
    // black.
    if (!(m > 1e-32f)) return rp;
    int e;
    // The scale equals 2^(8 - e), which puts the largest component in 128..255. For 1.0, frexp
    // gives 0.5 and e = 1, so 128 is stored with exponent 129.
    float scale = std::frexp(m, &e) * 256.0f / m;
    rp.r = static_cast<BYTE>(std::clamp(r * scale, 0.0f, 255.0f));
    rp.g = static_cast<BYTE>(std::clamp(g * scale, 0.0f, 255.0f));
    rp.b = static_cast<BYTE>(std::clamp(b * scale, 0.0f, 255.0f));
    rp.e = static_cast<BYTE>(std::clamp(e + 128, 0, 255));
    return rp;
}

void ExpandRealPixel(const RealPixel& rp, float& r, float& g, float& b) {
    if (rp.e == 0) {
        r = g = b = 0;
        return;
    }
    float f = std::ldexp(1.0f, static_cast<int>(rp.e) - (128 + 8));
    // Half a step offsets the truncation in MakeRealPixel: 128 with exponent 129 gives 128.5 /
    // 128, about 1.004.
    r = (rp.r + 0.5f) * f;
    g = (rp.g + 0.5f) * f;
    b = (rp.b + 0.5f) * f;
}

void GetGBufferIdColor(int id, float* rgb) {
    if (id == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Golden-ratio hue steps give neighbouring ids clearly different colours.
    float h = std::fmod(id * 0.6180339887f, 1.0f) * 6.0f;
    float s = 0.65f + 0.35f * std::fmod(id * 0.381966f, 1.0f);
    int i = static_cast<int>(h);
    float f = h - i, p = 1 - s, q = 1 - s * f, t = 1 - s * (1 - f);
    // One row for each sixth of the hue circle. Id 1 gives h of about 3.71, hence row 3 and
    // roughly (0.22, 0.45, 1), a blue.
    float c[6][3] = {{1, t, p}, {q, 1, p}, {p, 1, t}, {p, q, 1}, {t, p, 1}, {1, p, q}};
    rgb[0] = c[i % 6][0];
    rgb[1] = c[i % 6][1];
    rgb[2] = c[i % 6][2];
}

GBuffer::GBuffer(int width, int height, ULONG channels)
    : width_(width), height_(height), present_(channels & ((1u << NUMGBCHAN) - 1)) {
    for (int p = 0; p < NUMGBCHAN; ++p)
        if (present_ & (1u << p)) data_[p].assign(static_cast<size_t>(width) * height * GBDataSize(p), 0);
}

void* GBuffer::GetChannel(ULONG bit) {
    if (!std::has_single_bit(bit) || !(present_ & bit)) return nullptr;
    return data_[std::countr_zero(bit)].data();
}

const void* GBuffer::GetChannel(ULONG bit) const { return const_cast<GBuffer*>(this)->GetChannel(bit); }

bool GBuffer::GetChannelRange(int position, float* minimum, float* maximum) const {
    if (position < 0 || position >= NUMGBCHAN || !ranges_[position].set) return false;
    // UV and velocity are the 8-byte channels; for them both output arrays need room for two
    // floats.
    const int n = GBDataSize(position) == 8 ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        minimum[i] = ranges_[position].min[i];
        maximum[i] = ranges_[position].max[i];
    }
    return true;
}

void GBuffer::SetChannelRange(int position, const float* minimum, const float* maximum, int components) {
    if (position < 0 || position >= NUMGBCHAN) return;
    Range& r = ranges_[position];
    r.set = true;
    for (int i = 0; i < std::min(components, 2); ++i) {
        r.min[i] = minimum[i];
        r.max[i] = maximum[i];
    }
}

void GBuffer::ClearRanges() {
    for (auto& r : ranges_) r = Range{};
}
