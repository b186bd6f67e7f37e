/*
 * Holds 3D LUT lattices by id and applies the selected one to pixels, four at a time. Adding
 * copies values into a padded lattice under a random unused id; selecting caches its pointer,
 * scale and strides in the store, and the lookup reads only those cached fields. The stores have
 * no lock of their own, so callers must keep changes and lookups apart. Only the random generator
 * locks itself.
 */
#include "engine/processing/lut_store.h"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/api/types.h"
#include "engine/common/vec4.h"

namespace Keldra2 {
namespace {

double CineonFormula(double x) {
    return std::log10((x + 0.01091561573075) * 0.9892022483767258) * 0.29325513196 + 0.66959921798;
}

// Built once, on first use. Entry i holds the formula at i * 0.0001, so the last index, 10000,
// stands for 1.0.
const float* CineonTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kCineonTableSize);
        for (int i = 0; i < kCineonTableSize; ++i) t[i] = float(CineonFormula(i * 0.0001));
        return t;
    }();
    return table.data();
}

LutStore& NewStore() {
    CineonTable();  // the first store builds the table
    return *new LutStore();
}

__m128 CineonLog4(__m128 x) {
    alignas(16) float v[4];
    _mm_store_ps(v, x);
    for (float& f : v) f = CineonLog(f);
    return _mm_load_ps(v);
}

}  // namespace

float CineonLog(float x) {
    // The callers clamp at 0 first; a value that is not a number reads as 0 so
    // that it can never become a table or lattice index.
    if (!(x > 0)) return CineonTable()[0];
    // The index is truncated, not interpolated: 0.50005 reads entry 5000. Above 1 the table ends
    // and the formula is computed directly.
    if (x <= 1) return CineonTable()[int(x * 10000.0f)];
    return float(CineonFormula(x));
}

LutStore& GetUserLutStore() {
    static LutStore& store = NewStore();
    return store;
}

LutStore& GetIccLutStore() {
    static LutStore& store = NewStore();
    return store;
}

namespace {
std::mutex g_randomLock;
uint32_t g_randomState = 1;
}  // namespace

int NextLibraryRandom() {
    std::lock_guard<std::mutex> g(g_randomLock);
    // A linear congruential step with unsigned wraparound; bits 16 to 30 form the result. From the
    // initial state 1 the new state is 2745024, which returns 41.
    g_randomState = g_randomState * 214013u + 2531011u;
    return int((g_randomState >> 16) & 0x7FFF);
}

void SeedLibraryRandom(unsigned seed) {
    std::lock_guard<std::mutex> g(g_randomLock);
    g_randomState = seed;
}

std::unique_ptr<Lut3D> MakeLut3D(int n, const float* values) {
    if (n < 1 || n > kMaxLutSize)
        throw std::invalid_argument("3D LUT size " + std::to_string(n) + " is outside 1 to " +
                                    std::to_string(kMaxLutSize));
    if (!values) throw std::invalid_argument("3D LUT without values");
    auto lut = std::make_unique<Lut3D>();
    lut->n = n;
    const size_t count = size_t(Lut3D::EntryCount(n)) * 3;
    lut->lattice.resize(count + 1, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        const float v = values[i];
        // The comparison is false for a value that is not a number, so that becomes 0 as well.
        lut->lattice[i] = v > 0 ? v : 0.0f;
    }
    return lut;
}

int AddLut(LutStore& store, std::unique_ptr<Lut3D> lut) {
    // Never an id in use: a replaced entry could be the selected lattice.
    const int id = DrawUnusedId([&](int k) { return store.luts.count(k) != 0; });
    if (id == 0) return 0;
    store.luts.emplace(id, std::move(lut));
    return id;
}

void RemoveLut(LutStore& store, int id) {
    auto it = store.luts.find(id);
    if (it == store.luts.end()) return;
    // The selection is a bare pointer into the map and must go before the lattice is freed. This
    // also keeps a later lattice at the same address from passing as already selected in
    // SelectLut.
    if (store.current == it->second.get()) store.current = nullptr;
    store.luts.erase(it);
}

bool SelectLut(LutStore& store, int id) {
    auto it = store.luts.find(id);
    if (it == store.luts.end()) {
        store.current = nullptr;
        return false;
    }
    const Lut3D* lut = it->second.get();
    if (store.current != lut) {
        store.current = lut;
        // For n = 32 the scale is 31 and the strides are 33 and 1089 entries.
        store.scale = float(lut->n - 1);
        store.strideG = lut->n + 1;
        store.strideB = (lut->n + 1) * (lut->n + 1);
    }
    return true;
}

bool PrepareUserLut(int32_t flags, float weight, int lutId) {
    LutStore& store = GetUserLutStore();
    store.logInput = (flags & PRC_LUTLOG) != 0;
    store.swapRB = (flags & PRC_LUTREVERSE) != 0;
    store.weight = weight;
    // Id 0 leaves the earlier selection in place, so the caller must skip the stage on false
    // rather than rely on an empty selection.
    if (lutId == 0) return false;
    return SelectLut(store, lutId);
}

void ApplyLut3D(const LutStore& store, __m128& r, __m128& g, __m128& b) {
    const Lut3D* lut = store.current;
    if (!lut) return;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 r0 = r, g0 = g, b0 = b;

    // max(x, 0) with x first: a lane that is not a number becomes 0.
    __m128 x[3] = {_mm_max_ps(r, zero), _mm_max_ps(g, zero), _mm_max_ps(b, zero)};
    if (store.swapRB) std::swap(x[0], x[2]);
    if (store.logInput)
        for (__m128& c : x) c = CineonLog4(c);

    const __m128 scale = _mm_set1_ps(store.scale);
    __m128 ratio[3];
    alignas(16) int32_t idx[3][4];
    alignas(16) float frac[3][4];
    for (int c = 0; c < 3; ++c) {
        const __m128 clamped = _mm_min_ps(x[c], one);
        // Keeps the part above 1 that the lattice cannot hold: an input of 2 looks up 1 and its
        // result is doubled later. An input of 0 gives 0 / 0, which is replaced by 1.
        const __m128 q = _mm_div_ps(x[c], clamped);
        ratio[c] = Select(CmpUnord(q, q), Vec4(one), q);  // 0 / 0
        const __m128 p = _mm_mul_ps(clamped, scale);
        // With n = 32, 0.5 becomes 15.5: index 15, fraction 0.5. An input of 1 gives index 31 with
        // fraction 0, and its upper neighbour is padding plane 32.
        const __m128i i = _mm_cvttps_epi32(p);
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[c]), i);
        _mm_store_ps(frac[c], _mm_sub_ps(p, _mm_cvtepi32_ps(i)));
    }

    // Each lane reads its eight corners as four-float loads (R, G, B and one
    // float of the next entry) and interpolates them as one vector.
    const float* base = lut->lattice.data();
    const ptrdiff_t oR = 3, oG = ptrdiff_t(store.strideG) * 3, oB = ptrdiff_t(store.strideB) * 3;
    Vec4 out[4];
    for (int l = 0; l < 4; ++l) {
        // With n = 2 the strides are 3 and 9, so indices (1, 0, 1) name entry 10, which starts at
        // float 30.
        const float* p = base + (ptrdiff_t(idx[0][l]) + ptrdiff_t(idx[1][l]) * store.strideG +
                                 ptrdiff_t(idx[2][l]) * store.strideB) *
                                    3;
        const Vec4 fr(frac[0][l]), fg(frac[1][l]), fb(frac[2][l]);
        const Vec4 c00 = Lerp(Vec4::LoadU(p), Vec4::LoadU(p + oB), fb);
        const Vec4 c10 = Lerp(Vec4::LoadU(p + oR), Vec4::LoadU(p + oR + oB), fb);
        const Vec4 c01 = Lerp(Vec4::LoadU(p + oG), Vec4::LoadU(p + oG + oB), fb);
        const Vec4 c11 = Lerp(Vec4::LoadU(p + oR + oG), Vec4::LoadU(p + oR + oG + oB), fb);
        const Vec4 c0 = Lerp(c00, c01, fg);
        const Vec4 c1 = Lerp(c10, c11, fg);
        out[l] = Lerp(c0, c1, fr);
    }
    // Turns four per-pixel vectors into planar red, green and blue; the fourth row holds the stray
    // extra floats and is not used.
    Transpose4(out[0], out[1], out[2], out[3]);

    // The ratios were taken after the swap, so they must be applied before red and blue are
    // swapped back.
    __m128 o[3] = {_mm_mul_ps(out[0], ratio[0]), _mm_mul_ps(out[1], ratio[1]), _mm_mul_ps(out[2], ratio[2])};
    if (store.swapRB) std::swap(o[0], o[2]);
    const Vec4 w(store.weight);
    // Blends with the inputs saved on entry, before clamping, swapping and log conversion, so a
    // partial weight mixes in the untouched pixel.
    r = Lerp(r0, o[0], w);
    g = Lerp(g0, o[1], w);
    b = Lerp(b0, o[2], w);
}

void ApplyLut3DPixel(const LutStore& store, float& r, float& g, float& b) {
    __m128 R = _mm_set1_ps(r), G = _mm_set1_ps(g), B = _mm_set1_ps(b);
    ApplyLut3D(store, R, G, B);
    r = _mm_cvtss_f32(R);
    g = _mm_cvtss_f32(G);
    b = _mm_cvtss_f32(B);
}

}  // namespace Keldra2
