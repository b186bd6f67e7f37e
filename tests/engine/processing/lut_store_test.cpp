// The 3D LUT store and lookup: ids, selection, the lookup's edge rules, and the
// lookup against OpenColorIO's CPU processor on the same ".cube" files.
#include <OpenColorIO/OpenColorIO.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/exports.h"
#include "engine/processing/lut_store.h"

namespace OCIO = OCIO_NAMESPACE;
using namespace Keldra2;

namespace {

using Rgb = std::array<float, 3>;
using LutFn = std::function<Rgb(float, float, float)>;

// n^3 samples in file order (red fastest) of fn at i / (n - 1).
std::vector<float> Sample(int n, const LutFn& fn) {
    std::vector<float> s;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // With one sample, n - 1 would be a division by zero; dividing by 1 samples fn at
                // (0, 0, 0).
                const float d = n > 1 ? float(n - 1) : 1.0f;
                Rgb v = fn(r / d, g / d, b / d);
                s.insert(s.end(), v.begin(), v.end());
            }
    return s;
}

// The padded (n + 1)^3 lattice the library takes.
std::vector<float> Pad(int n, const std::vector<float>& s) {
    std::vector<float> out;
    for (int b = 0; b <= n; ++b)
        for (int g = 0; g <= n; ++g)
            for (int r = 0; r <= n; ++r) {
                // Clamping each index to n - 1 makes the extra plane a copy of the last one. For n
                // = 3, the entry r = 3, g = 1, b = 0 reads r = 2, so k = (0 + 3 + 2) * 3 = 15.
                const size_t k = (size_t(std::min(b, n - 1)) * n * n + size_t(std::min(g, n - 1)) * n +
                                  size_t(std::min(r, n - 1))) *
                                 3;
                out.insert(out.end(), s.begin() + k, s.begin() + k + 3);
            }
    return out;
}

int MakeLut(int n, const LutFn& fn) {
    std::vector<float> lattice = Pad(n, Sample(n, fn));
    return Create3DLUT(n, lattice.data());
}

Rgb Identity(float r, float g, float b) { return {r, g, b}; }
// Each output channel mixes in another input or bends its own, so swapped axes or a wrong stride
// change the result.
Rgb Bent(float r, float g, float b) {
    return {r * r * 0.8f + 0.1f * b, std::sqrt(g) * 0.9f + 0.05f * r, 0.5f * b + 0.3f * r * g + 0.1f};
}

// The selection stays in the shared user store after the return. The check is an EXPECT because
// ASSERT macros need a function that returns void.
Rgb Apply(int id, Rgb in, int32_t flags = 0, float weight = 1.0f) {
    EXPECT_TRUE(PrepareUserLut(flags, weight, id));
    ApplyLut3DPixel(GetUserLutStore(), in[0], in[1], in[2]);
    return in;
}

// Deletes the LUT at the end of the scope, also when an ASSERT leaves the test early. A copy would
// delete the same id a second time, so guards are not to be copied.
struct LutGuard {
    int id;
    ~LutGuard() { DeleteLUT(id); }
};

}  // namespace

TEST(LutStore, IdsAreNeverZeroNorInUse) {
    std::set<int> ids;
    std::vector<float> one = Pad(1, Sample(1, Identity));
    // All 3000 LUTs stay in the store until the loop ends, so each new id is drawn against all the
    // earlier ones.
    for (int i = 0; i < 3000; ++i) {
        const int id = Create3DLUT(1, one.data());
        ASSERT_NE(id, 0);
        ASSERT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    }
    for (int id : ids) DeleteLUT(id);

    // With one free id left it is found; with none, 0.
    EXPECT_EQ(DrawUnusedId([](int k) { return k != 1234; }), 1234);
    // The callback says whether a number is taken. A constant true leaves none free, and the
    // search must end with 0 instead of running on.
    EXPECT_EQ(DrawUnusedId([](int) { return true; }), 0);
}

TEST(LutStore, SizeIsCheckedAndLatticePadded) {
    std::vector<float> v(Lut3D::EntryCount(2) * 3, 0.5f);
    // The buffer is made for size 2, so a size such as 257 has to be refused before any sample is
    // read.
    for (int size : {0, -1, 257, 100000}) EXPECT_EQ(Create3DLUT(size, v.data()), 0) << size;
    EXPECT_EQ(Create3DLUT(2, nullptr), 0);
    // Creating by id reports a bad size as 0, while the function beneath it throws.
    EXPECT_THROW(MakeLut3D(0, v.data()), std::invalid_argument);

    // Negative and not-a-number samples are stored as 0.
    v[0] = -1.0f;
    v[1] = std::numeric_limits<float>::quiet_NaN();
    auto lut = MakeLut3D(2, v.data());
    EXPECT_EQ(lut->lattice[0], 0.0f);
    EXPECT_EQ(lut->lattice[1], 0.0f);
    // The neighbour keeps its 0.5: only the bad values are replaced, not the whole entry.
    EXPECT_EQ(lut->lattice[2], 0.5f);

    // A one-sample LUT maps everything to its sample.
    LutGuard g{MakeLut(1, [](float, float, float) { return Rgb{0.25f, 0.5f, 0.75f}; })};
    ASSERT_NE(g.id, 0);
    EXPECT_EQ(Apply(g.id, {0.9f, 0.1f, 0.3f}), (Rgb{0.25f, 0.5f, 0.75f}));
}

TEST(LutStore, SelectionFollowsRemoval) {
    LutStore& store = GetUserLutStore();
    LutGuard a{MakeLut(2, Identity)};
    LutGuard b{MakeLut(3, Identity)};
    ASSERT_TRUE(SelectLut(store, a.id));
    // The scale is n - 1, and the strides count the padded lattice: n + 1 entries per row and (n +
    // 1)^2 per plane. Size 2 gives 1, 3 and 9; size 3 below gives 2, 4 and 16.
    EXPECT_EQ(store.scale, 1.0f);
    EXPECT_EQ(store.strideG, 3);
    EXPECT_EQ(store.strideB, 9);

    DeleteLUT(-5);  // an id the store does not hold
    EXPECT_NE(store.current, nullptr);

    // Removing the selected LUT must also clear the selection, or the store would go on pointing
    // at a LUT that was deleted.
    DeleteLUT(a.id);
    EXPECT_EQ(store.current, nullptr);
    ASSERT_TRUE(SelectLut(store, b.id));
    EXPECT_EQ(store.scale, 2.0f);
    EXPECT_EQ(store.strideG, 4);
    EXPECT_EQ(store.strideB, 16);

    // An id that names nothing turns the stage off and leaves no selection.
    EXPECT_FALSE(PrepareUserLut(0, 1.0f, a.id));
    // LUT b was selected before the failed call, so the failure has to clear it, not leave the old
    // choice active.
    EXPECT_EQ(store.current, nullptr);
    EXPECT_FALSE(PrepareUserLut(0, 1.0f, 0));
    // With nothing selected, the lookup hands the pixel back unchanged.
    Rgb px{0.3f, 0.6f, 0.9f};
    ApplyLut3DPixel(store, px[0], px[1], px[2]);
    EXPECT_EQ(px, (Rgb{0.3f, 0.6f, 0.9f}));
}

TEST(LutStore, LookupEdgeRules) {
    // A LUT that sends red to green (and keeps blue), with an offset on red so
    // that nothing is an identity by accident.
    LutGuard redToGreen{MakeLut(5, [](float r, float, float b) { return Rgb{0.1f, r, b}; })};
    LutGuard bent{MakeLut(9, Bent)};

    struct Case {
        const char* what;
        int lut;
        Rgb in;
        int32_t flags;
        float weight;
        Rgb want;
    };
    // Red 2 is looked up at 1, giving about (0.8, 0.686, 0.25); only red is then doubled, to 1.6.
    // Green 0.5 falls on sample 4 of 0 to 8, so no interpolation error enters.
    const Rgb edge = Bent(1, 0.5f, 0);
    // In the swap case (0.2, 0.3, 0.75) is looked up as (0.75, 0.3, 0.2), gives (0.1, 0.75, 0.2)
    // and is swapped back to (0.2, 0.75, 0.1). At half weight (0.5, 0, 0) looks up to (0.1, 0.5,
    // 0), and the mean of both is (0.3, 0.25, 0).
    const Case cases[] = {
        {"weight 0 gives the input, negatives too",
         bent.id,
         {-0.5f, 0.4f, 7.0f},
         0,
         0.0f,
         {-0.5f, 0.4f, 7.0f}},
        {"0 uses ratio 1", redToGreen.id, {0, 0, 0}, 0, 1.0f, {0.1f, 0, 0}},
        {"1 reads the last plane", redToGreen.id, {1, 0, 1}, 0, 1.0f, {0.1f, 1, 1}},
        {"2 on red scales red's edge value by 2",
         bent.id,
         {2, 0.5f, 0},
         0,
         1.0f,
         {edge[0] * 2, edge[1], edge[2]}},
        {"swap: red-to-green reads the blue input, lands in blue",
         redToGreen.id,
         {0.2f, 0.3f, 0.75f},
         0x200,
         1.0f,
         {0.2f, 0.75f, 0.1f}},
        {"half weight blends", redToGreen.id, {0.5f, 0.0f, 0.0f}, 0, 0.5f, {0.3f, 0.25f, 0.0f}},
    };
    for (const Case& c : cases) {
        Rgb out = Apply(c.lut, c.in, c.flags, c.weight);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.want[k], 1e-6) << c.what << ", channel " << k;
    }
}

TEST(LutStore, LogInputMapsToCineonCodes) {
    LutGuard id{MakeLut(33, Identity)};
    // Black lands on code 95 (about 0.093) and white on 685 (about 0.670), not on 0 and 1.
    EXPECT_NEAR(CineonLog(0), 95.0 / 1023, 1e-4);
    EXPECT_NEAR(CineonLog(1), 685.0 / 1023, 1e-4);
    // Above 1 the formula itself: continuous with the table at 1.
    EXPECT_NEAR(CineonLog(1.0001f), CineonLog(1), 1e-4);
    // Values above 1 keep rising and are not cut off at white.
    EXPECT_GT(CineonLog(4), CineonLog(2));

    // An identity LUT returns the position it was read at, so the output shows the log mapping
    // itself.
    Rgb out = Apply(id.id, {0.0f, 0.5f, 1.0f}, 0x2);
    EXPECT_NEAR(out[0], CineonLog(0), 1e-6);
    EXPECT_NEAR(out[1], CineonLog(0.5f), 1e-6);
    EXPECT_NEAR(out[2], CineonLog(1), 1e-6);
}

TEST(LutStore, NotANumberNeverBecomesAnIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LutGuard bent{MakeLut(17, Bent)};
    // Plain, log, swap, and log with swap, since each path computes its lattice position from
    // different input.
    for (int32_t flags : {0, 0x2, 0x200, 0x202}) {
        // setr puts its first argument in lane 0. Lane 1 is therefore red infinity, green not a
        // number and blue 0.5, which is the lane checked below.
        __m128 r = _mm_setr_ps(nan, inf, -inf, 1e30f), g = _mm_setr_ps(0.5f, nan, nan, nan),
               b = _mm_setr_ps(-nan, 0.5f, 1e-40f, inf);
        ASSERT_TRUE(PrepareUserLut(flags, 1.0f, bent.id));
        ApplyLut3D(GetUserLutStore(), r, g, b);  // a wild index would fault or trip the sanitizer
        // _mm_store_ps needs an address aligned to 16 bytes. Green is the channel checked because
        // the swap exchanges red and blue only, so one check fits all four flag sets.
        alignas(16) float gr[4];
        _mm_store_ps(gr, g);
        // A channel that is not a number reads the lattice as 0 (the result
        // blends with the input and stays not a number).
        EXPECT_TRUE(std::isnan(gr[1])) << flags;
    }
}

TEST(LutStore, FourPixelAndOnePixelFormsAgree) {
    LutGuard bent{MakeLut(17, Bent)};
    std::mt19937 rng(7);
    // The range reaches below 0 and above 1, so the edge handling is compared as well as the
    // interpolation. The fixed seed makes a failure repeatable.
    std::uniform_real_distribution<float> d(-0.2f, 1.6f);
    for (int32_t flags : {0, 0x2, 0x200}) {
        ASSERT_TRUE(PrepareUserLut(flags, 0.8f, bent.id));
        for (int t = 0; t < 200; ++t) {
            alignas(16) float r[4], g[4], b[4];
            for (int l = 0; l < 4; ++l) r[l] = d(rng), g[l] = d(rng), b[l] = d(rng);
            __m128 R = _mm_load_ps(r), G = _mm_load_ps(g), B = _mm_load_ps(b);
            ApplyLut3D(GetUserLutStore(), R, G, B);
            alignas(16) float r4[4], g4[4], b4[4];
            _mm_store_ps(r4, R);
            _mm_store_ps(g4, G);
            _mm_store_ps(b4, B);
            for (int l = 0; l < 4; ++l) {
                // The lookup overwrites its arguments, so it works on copies of the same inputs
                // the group started from.
                float pr = r[l], pg = g[l], pb = b[l];
                ApplyLut3DPixel(GetUserLutStore(), pr, pg, pb);
                // Equality is exact, so a change to the arithmetic in one form has to be made in
                // the other too.
                ASSERT_EQ(pr, r4[l]);
                ASSERT_EQ(pg, g4[l]);
                ASSERT_EQ(pb, b4[l]);
            }
        }
    }
}

// The same ".cube" file through OpenColorIO (FileTransform, linear
// interpolation) and through the library agree inside 0 ... 1.
TEST(LutStore, MatchesOpenColorIO) {
    namespace fs = std::filesystem;
    // OpenColorIO caches loaded files by path. The counter gives each file a new name, so a
    // repeated run in one process reads its own file.
    static std::atomic<int> serial{0};
    const fs::path dir = fs::temp_directory_path() / ("keldra_lut_ocio_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);

    for (int n : {2, 17, 33, 65}) {
        const std::vector<float> samples = Sample(n, Bent);
        const fs::path file = dir / ("bent" + std::to_string(n) + "_" + std::to_string(serial++) + ".cube");
        {
            // The file is closed at the end of this block, before OpenColorIO opens it.
            FILE* f = std::fopen(file.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "TITLE \"bent\"\nLUT_3D_SIZE %d\n", n);
            // The samples go out without padding, since the format lists n^3 entries with red
            // fastest, just as Sample makes them. Nine significant digits bring a float back
            // exactly.
            for (size_t i = 0; i < samples.size(); i += 3)
                std::fprintf(f, "%.9g %.9g %.9g\n", samples[i], samples[i + 1], samples[i + 2]);
            std::fclose(f);
        }
        OCIO::FileTransformRcPtr ft = OCIO::FileTransform::Create();
        ft->setSrc(file.c_str());
        // Linear means trilinear for a 3D LUT. Tetrahedral interpolation would give other values
        // between the samples of a bent LUT.
        ft->setInterpolation(OCIO::INTERP_LINEAR);
        OCIO::ConstCPUProcessorRcPtr cpu = config->getProcessor(ft)->getDefaultCPUProcessor();

        // The padded temporary lives until the end of this statement, so its data is valid during
        // the call.
        LutGuard lut{Create3DLUT(n, Pad(n, samples).data())};
        ASSERT_TRUE(PrepareUserLut(0, 1.0f, lut.id));
        // Random colours after the cube's eight corners, as one RGB image.
        const int count = 20000;
        // The first eight pixels take their channels from the bits of t: t = 5 is binary 101 and
        // gives (1, 0, 1).
        std::vector<float> ref(size_t(count) * 3);
        for (int t = 0; t < count; ++t)
            for (int k = 0; k < 3; ++k) ref[t * 3 + k] = t < 8 ? float((t >> k) & 1) : d(rng);
        // The copy has to be made before apply, which works in place and turns ref from the input
        // into the reference result.
        std::vector<float> ours = ref;
        OCIO::PackedImageDesc image(ref.data(), count, 1, 3);
        cpu->apply(image);
        // Keeping only the largest difference gives one readable failure per size instead of up to
        // 60000.
        double worst = 0;
        for (int t = 0; t < count; ++t) {
            float* p = &ours[t * 3];
            ApplyLut3DPixel(GetUserLutStore(), p[0], p[1], p[2]);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, double(std::fabs(p[k] - ref[t * 3 + k])));
        }
        EXPECT_LE(worst, 1e-5) << "size " << n;
    }
    fs::remove_all(dir);
}
