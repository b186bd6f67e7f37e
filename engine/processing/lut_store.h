// 3D LUT lattices keyed by id, and their lookup. Two stores exist: the user's
// LUTs (Create3DLUT) and the lattices baked from ICC transforms. Both are
// created on first use and live until the process ends.
//
// A lattice of a LUT with n samples per axis has (n + 1)^3 RGB entries, red
// fastest, then green, then blue; the planes with index n repeat index n - 1
// so that interpolation can always read index i + 1 without a bound check.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Keldra2 {

// Largest number of samples per axis a LUT may have.
constexpr int kMaxLutSize = 256;
// Entries of the Cineon log table: linear 0 ... 1 in steps of 0.0001.
constexpr int kCineonTableSize = 10001;

struct Lut3D {
    // (n + 1)^3 x 3 floats, plus one float so that a four-float load of the
    // last entry stays inside the allocation.
    std::vector<float> lattice;
    int n = 0;

    // Entries of the padded lattice for n samples per axis.
    static int64_t EntryCount(int n) {
        const int64_t m = int64_t(n) + 1;
        return m * m * m;
    }
};

struct LutStore {
    bool logInput = false;  // convert the input to Cineon log before the lookup
    bool swapRB = false;    // exchange red and blue before and after the lookup
    float weight = 1.0f;    // blend between input (0) and LUT result (1)
    std::map<int, std::unique_ptr<Lut3D>> luts;
    const Lut3D* current = nullptr;  // the selected lattice, or none
    float scale = 0;                 // n - 1 of the selected LUT
    int strideG = 0;                 // n + 1
    int strideB = 0;                 // (n + 1)^2
};

LutStore& GetUserLutStore();
LutStore& GetIccLutStore();

// The library's pseudo-random generator (0 ... 32767), seeded once at the
// host's start-up so that LUT and ICC ids differ from run to run.
int NextLibraryRandom();
void SeedLibraryRandom(unsigned seed);
// A value of the generator that is not 0 and for which inUse is false, or 0
// when every id is taken.
template <typename InUse>
int DrawUnusedId(InUse inUse) {
    for (int tries = 0; tries < 4096; ++tries) {
        const int id = NextLibraryRandom();
        if (id != 0 && !inUse(id)) return id;
    }
    for (int id = 1; id <= 32767; ++id)
        if (!inUse(id)) return id;
    return 0;
}

// Builds a lattice with n samples per axis from (n + 1)^3 RGB triples (the
// padded form); values below 0 (and values that are not numbers) become 0.
// Throws std::invalid_argument when n is outside 1 ... kMaxLutSize.
std::unique_ptr<Lut3D> MakeLut3D(int n, const float* values);

// Stores the lattice under a new id (never 0, never one in use) and returns
// the id; 0 when the store has no free id (the lattice is dropped then).
int AddLut(LutStore& store, std::unique_ptr<Lut3D> lut);
// Frees the lattice of `id`; an id the store does not hold is ignored.
void RemoveLut(LutStore& store, int id);
// Makes the lattice of `id` current. An id the store does not hold clears the
// selection and returns false.
bool SelectLut(LutStore& store, int id);

// Settings of the user store for one processing call (flags: PRC_LUTLOG,
// PRC_LUTREVERSE). Returns whether the LUT stage runs: lutId is not 0 and
// names a lattice of the store.
bool PrepareUserLut(int32_t flags, float weight, int lutId);

// The lookup on four pixels held as planar R, G, B vectors, in place. Without
// a selected lattice the pixels are left as they are.
void ApplyLut3D(const LutStore& store, __m128& r, __m128& g, __m128& b);
// The one-pixel form: the pixel in all four lanes, lane 0 taken.
void ApplyLut3DPixel(const LutStore& store, float& r, float& g, float& b);

// The Cineon code value of a linear value (the log input of the lookup).
float CineonLog(float x);

}  // namespace Keldra2
