// The document: layer checks, depth, the PSD/PSB choice, channel building.
#include <cmath>
#include <limits>

#include "tests/engine/export/psd_test_support.h"

using namespace Keldra2;
using namespace psdtest;

namespace {

// Tests a PSD document from its layer list to the bytes of its channels. Constructing the document
// checks the layers, takes the largest layer depth and chooses PSD or PSB from the sides and a
// size estimate; writing then builds channels for every layer at that one depth. Layers are owned
// by the test and reach the document as raw pointers, so they must outlive it. Failures are
// compared by error code and log text, so log capture starts before the document is constructed.
// Channel tests skip the document and call the builder directly.
struct SizeCase {
    int width, height, type, alphaMode, layers;
    uint64_t estimate;
    bool psb;
};

class PsdSizeChoice : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PsdSizeChoice, EstimateAndFormat) {
    const SizeCase& c = GetParam();
    std::vector<std::unique_ptr<OwnedLayer>> owned;
    for (int i = 0; i < c.layers; ++i)
        owned.push_back(
            std::make_unique<OwnedLayer>(OwnedLayer::SizeOnly{}, c.width, c.height, c.type, c.alphaMode));
    LogCapture log;
    PsdDocument doc(Pointers(owned));
    EXPECT_EQ(doc.width, c.width);
    EXPECT_EQ(doc.height, c.height);
    EXPECT_EQ(doc.estimatedSize, c.estimate);
    EXPECT_EQ(doc.psb, c.psb);
    // The log text must match to the space: there are two spaces before "using" in both forms,
    // because the optional "not " brings its own.
    std::wstring line = L"Estimated size: " + std::to_wstring(c.estimate) + L" bytes. " +
                        (c.psb ? L"" : L"not ") + L" using big format (PSB)";
    EXPECT_TRUE(log.Has(line)) << log.All();
}

// The estimates fit width x height x channels x bytes per sample x (layers + 1). Alpha mode -1
// gives four channels and -2 gives five; types 6, 7 and 17 take 1, 2 and 4 bytes. So 100 x 100 x 4
// x 1 x 2 = 80000, and the three-layer case is 100 x 100 x 5 x 2 x 4 = 400000. PSB starts above
// 30000 on a side or from an estimate of 1800000000.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, PsdSizeChoice,
    ::testing::Values(SizeCase{100, 100, 6, -1, 1, 80000, false},
                      SizeCase{30000, 10, 6, -1, 1, 2400000, false},  // at the side limit: PSD
                      SizeCase{30001, 10, 6, -1, 1, 2400080, true},   // one above: PSB whatever the estimate
                      SizeCase{10, 30001, 6, -1, 1, 2400080, true},
                      SizeCase{15000, 14999, 6, -1, 1, 1799880000, false},  // just below the estimate limit
                      SizeCase{15000, 15000, 6, -1, 1, 1800000000, true},   // at it
                      SizeCase{15000, 15000, 17, -2, 1, 9000000000ull, true},
                      SizeCase{100, 100, 7, -2, 3, 2 * 100 * 100 * 5 * 4, false}),
    [](const auto& info) {
        // Test names must be unique and hold only letters, digits and underscores. The two 15000 x
        // 15000 cases differ by their type.
        const SizeCase& c = info.param;
        return std::to_string(c.width) + "x" + std::to_string(c.height) + "_type" + std::to_string(c.type) +
               "_layers" + std::to_string(c.layers);
    });

struct DepthCase {
    std::vector<int> types;
    int depth;
};

class PsdDepth : public ::testing::TestWithParam<DepthCase> {};

// Mixed lists put the deepest layer first, last or in the middle, so taking the depth from a fixed
// position would fail.
TEST_P(PsdDepth, LargestLayerDepthWins) {
    std::vector<std::unique_ptr<OwnedLayer>> owned;
    for (int t : GetParam().types)
        owned.push_back(std::make_unique<OwnedLayer>(OwnedLayer::SizeOnly{}, 8, 8, t, -1));
    PsdDocument doc(Pointers(owned));
    EXPECT_EQ(doc.depth, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(Types, PsdDepth,
                         ::testing::Values(DepthCase{{6}, 8}, DepthCase{{7}, 16}, DepthCase{{17}, 32},
                                           DepthCase{{6, 17}, 32}, DepthCase{{7, 6}, 16},
                                           DepthCase{{6, 7, 6}, 16}),
                         [](const auto& info) {
                             std::string n = "types";
                             for (int t : info.param.types) n += "_" + std::to_string(t);
                             return n;
                         });

struct RefusalCase {
    const char* what;
    // A function rather than a ready list: the owning pointers cannot be copied out of an
    // initializer list, and the 32768-layer case is built only when its turn comes.
    std::function<std::vector<std::unique_ptr<OwnedLayer>>()> make;
    int code;
    std::wstring message;
};

std::unique_ptr<OwnedLayer> Sized(int w, int h, int type = 6) {
    return std::make_unique<OwnedLayer>(OwnedLayer::SizeOnly{}, w, h, type, -1);
}

TEST(PsdDocument, RefusesUnusableLayersWithCodeAndMessage) {
    std::vector<RefusalCase> cases = {
        {"too wide",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(300001, 10));
             return v;
         },
         kPsdErrorSize, L"WriteToPsd: Size is greater than 300000, not supported by PSD or PSB."},
        {"too tall",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(10, 300001));
             return v;
         },
         kPsdErrorSize, L"WriteToPsd: Size is greater than 300000, not supported by PSD or PSB."},
        {"widths",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(100, 100));
             v.push_back(Sized(101, 100));
             return v;
         },
         kPsdErrorWidths, L"WriteToPsd: Inconsistent image widths: 100 and 101"},
        {"heights",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(100, 100));
             v.push_back(Sized(100, 101));
             return v;
         },
         kPsdErrorHeights, L"WriteToPsd: Inconsistent image heights: 100 and 101"},
        {"type 8",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(10, 10, 8));
             return v;
         },
         kPsdErrorType, L"WriteToPsd: Invalid image type: 8"},
        {"type 18",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             // A valid first layer shows that later layers have their type checked too.
             v.push_back(Sized(10, 10));
             v.push_back(Sized(10, 10, 18));
             return v;
         },
         kPsdErrorType, L"WriteToPsd: Invalid image type: 18"},
        {"empty list", [] { return std::vector<std::unique_ptr<OwnedLayer>>{}; }, kPsdErrorNoLayers,
         L"WriteToPsd: No layers to write."},
        {"zero width",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(0, 10));
             return v;
         },
         kPsdErrorEmptyLayer, L"WriteToPsd: Layer 0 has no size: 0 x 10"},
        {"zero height second",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(10, 10));
             v.push_back(Sized(10, 0));
             return v;
         },
         kPsdErrorEmptyLayer, L"WriteToPsd: Layer 1 has no size: 10 x 0"},
        {"more layers than a signed 16-bit count",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             // One more than the largest signed 16-bit value, 32767. The layers are tiny because
             // only their number matters.
             for (int i = 0; i < 32768; ++i) v.push_back(Sized(2, 2));
             return v;
         },
         kPsdErrorLayerCount, L"WriteToPsd: 32768 layers, at most 32767 fit a PSD file."},
        {"no pixels",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(10, 10));
             v.push_back(Sized(10, 10));
             // Here the layer has no pixel object at all; in the next case the object is there but
             // its data pointer is null.
             v[1]->layer.pixels = nullptr;
             return v;
         },
         kPsdErrorNoPixels, L"WriteToPsd: Layer 1 has no pixels."},
        {"no pixel storage",
         [] {
             std::vector<std::unique_ptr<OwnedLayer>> v;
             v.push_back(Sized(10, 10));
             v[0]->pixels.data = nullptr;
             return v;
         },
         kPsdErrorNoPixels, L"WriteToPsd: Layer 0 has no pixels."},
    };
    // Shared by all the cases, so the check for an empty directory also covers whatever earlier
    // cases might have left.
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = c.make();
        LogCapture log;
        // Construction and writing are both inside the call, so a refusal counts whichever of the
        // two raises it.
        int code = CodeOf([&] {
            PsdDocument doc(Pointers(owned));
            doc.WriteToPsd((dir / "out.psd").wstring().c_str());
        });
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(log.Has(c.message)) << log.All();
        // A refused document leaves no file behind, not even an empty one.
        EXPECT_TRUE(dir.Names().empty());
    }
    // A null entry in the list is a layer without pixels too.
    std::vector<PsdLayer*> withNull = {nullptr};
    // Nothing is written here, so the constructor alone has to refuse the null entry.
    EXPECT_EQ(CodeOf([&] { PsdDocument doc(withNull); }), kPsdErrorNoPixels);
}

TEST(PsdDocument, UnwritablePathIsCreateFailure) {
    OwnedLayer layer(4, 4, 6, -1, "a");
    LogCapture log;
    // The directory does not exist, so opening fails with ENOENT, and the log is expected to carry
    // that number.
    EXPECT_EQ(WriteLayers({&layer.layer}, "/nonexistent-keldra-dir/x.psd"), kPsdErrorCreate);
    EXPECT_TRUE(log.Has(L"WriteToPsd: Failed to create output stream. Exception: " + std::to_wstring(ENOENT)))
        << log.All();
}

// Channel bytes of one sample value at each depth.
struct SampleCase {
    float value;
    // Expected bytes in file order, most significant first.
    std::vector<uint8_t> at8, at16, at32;
};

// Copies out the bit pattern and shifts it apart, so the order does not depend on the machine.
// 1.0f is 0x3F800000 and gives 3F 80 00 00.
std::vector<uint8_t> Be32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return {uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
}

TEST(PsdChannels, SampleConversionAtEachDepth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<SampleCase> cases = {
        {-0.5f, {0}, {0, 0}, Be32(0.0f)},        {0.5f, {127}, {0x7F, 0xFF}, Be32(0.5f)},
        {1.5f, {255}, {0xFF, 0xFF}, Be32(1.5f)}, {nan, {255}, {0xFF, 0xFF}, Be32(10000000.0f)},
        {3.5f, {255}, {0xFF, 0xFF}, Be32(3.5f)}, {20000000.0f, {255}, {0xFF, 0xFF}, Be32(10000000.0f)},
        {1.0f, {255}, {0xFF, 0xFF}, Be32(1.0f)}, {0.25f, {63}, {0x3F, 0xFF}, Be32(0.25f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Every plane gets the value, so each channel shows one conversion.
        OwnedLayer owned(1, 1, 6, -1, "s", [&](int, int) {
            return RGBAPixel{c.value, c.value, c.value, c.value};
        });
        for (int depth : {8, 16, 32}) {
            // Building again on the same layer replaces the earlier channels; if they were added
            // to, the count of four below would fail at the second depth.
            BuildPsdChannels(owned.layer, depth);
            const auto& want = depth == 8 ? c.at8 : depth == 16 ? c.at16 : c.at32;
            ASSERT_EQ(owned.layer.channels.size(), 4u);
            for (const auto& ch : owned.layer.channels) {
                ASSERT_EQ(ch->Bytes(), want.size());
                EXPECT_EQ(std::vector<uint8_t>(ch->Row(0), ch->Row(0) + want.size()), want)
                    << "depth " << depth << " channel " << ch->id;
            }
        }
        FreePsdLayerChannels(owned.layer);
        EXPECT_TRUE(owned.layer.channels.empty());
    }
}

// The row converter works four to sixteen pixels at a time: every byte must still
// be the one-sample conversion, for special values too.
TEST(PsdChannels, WideRowsMatchTheOneSampleConversion) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values where a vector comparison or conversion can differ from the scalar one: NaN of either
    // sign, infinities, negative zero, numbers too small for normal precision, and both clamp
    // limits with their neighbours.
    const std::vector<float> special = {-0.5f,
                                        0.5f,
                                        1.5f,
                                        nan,
                                        -nan,
                                        inf,
                                        -inf,
                                        -0.0f,
                                        0.0f,
                                        1.0f,
                                        std::nextafter(1.0f, 0.0f),
                                        1e-40f,
                                        -1e-40f,
                                        10000000.0f,
                                        std::nextafter(10000000.0f, inf),
                                        3.5f,
                                        65535.0f,
                                        0.999999f};
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The first range runs a little past both ends of 0 to 1, the second past the 10000000 limit.
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f), wide(-10.0f, 2e7f);
    int n = 0;
    auto next = [&] {
        int i = n++;
        // Every third draw is a special value. A pixel takes four draws, so draws 0, 3, 6 and 9
        // land in red, alpha, blue and green, and the special values reach all the planes.
        if (i % 3 == 0) return special[(i / 3) % special.size()];
        return i % 3 == 1 ? unit(rng) : wide(rng);
    };
    const int w = 37, h = 3;  // groups of 16, 8 and 4 pixels and a tail in every row
    std::vector<RGBAPixel> values(w * h);
    // A braced list is evaluated from left to right, so red, green, blue and alpha take their
    // draws in that order.
    for (auto& v : values) v = {next(), next(), next(), next()};
    // Builds the reference bytes from the one-sample functions, high byte first, to compare with
    // the row converter.
    auto want = [](float v, int depth) {
        std::vector<uint8_t> b;
        if (depth == 8) b = {PsdSample8(v)};
        if (depth == 16) b = {uint8_t(PsdSample16(v) >> 8), uint8_t(PsdSample16(v))};
        if (depth == 32) b = Be32(PsdSample32(v));
        return b;
    };
    for (int mode : {kPsdAlphaTransparency, kPsdAlphaMask}) {
        OwnedLayer owned(w, h, 6, mode, "w", [&](int x, int y) { return values[y * w + x]; });
        for (int depth : {8, 16, 32}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " depth " << depth);
            BuildPsdChannels(owned.layer, depth);
            const int b = depth / 8;
            int bad = 0;
            for (const auto& ch : owned.layer.channels) {
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const RGBAPixel& p = values[y * w + x];
                        // Ids 0, 1 and 2 are red, green and blue. Both -1 and -2 fall through to
                        // alpha.
                        float v = ch->id == 0 ? p.r : ch->id == 1 ? p.g : ch->id == 2 ? p.b : p.a;
                        // In mask mode the alpha moves to channel -2, and channel -1 is fully
                        // opaque whatever the pixel holds.
                        std::vector<uint8_t> expected =
                            ch->id == -1 && mode == kPsdAlphaMask ? want(1.0f, depth) : want(v, depth);
                        std::vector<uint8_t> got(ch->Row(y) + x * b, ch->Row(y) + x * b + b);
                        // The counter moves only on a mismatch. Five are reported in detail and
                        // the rest are just counted, so a broken converter does not flood the
                        // output.
                        if (got != expected && bad++ < 5)
                            ADD_FAILURE()
                                << "channel " << ch->id << " (" << x << ", " << y << ") value " << v;
                    }
            }
            EXPECT_EQ(bad, 0);
        }
    }
}

TEST(PsdChannels, OrderIdsAndPlanesByAlphaMode) {
    // Distinct planes and a row stride wider than the image (5 pixels in rows of 8).
    auto fill = [](int x, int y) { return RGBAPixel{0.1f * x, 0.2f * y, 0.5f, x == 0 ? 0.0f : 1.0f}; };
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const int b = depth / 8;
        OwnedLayer transparent(5, 2, 6, kPsdAlphaTransparency, "t", fill);
        BuildPsdChannels(transparent.layer, depth);
        std::vector<int> ids;
        for (auto& ch : transparent.layer.channels) ids.push_back(ch->id);
        // Transparency comes first, before the colours. In mask mode the mask follows it as -2.
        EXPECT_EQ(ids, (std::vector<int>{-1, 0, 1, 2}));

        OwnedLayer masked(5, 2, 6, kPsdAlphaMask, "m", fill);
        BuildPsdChannels(masked.layer, depth);
        ids.clear();
        for (auto& ch : masked.layer.channels) ids.push_back(ch->id);
        EXPECT_EQ(ids, (std::vector<int>{-1, -2, 0, 1, 2}));

        const std::vector<uint8_t> full = depth == 8    ? std::vector<uint8_t>{0xFF}
                                          : depth == 16 ? std::vector<uint8_t>{0xFF, 0xFF}
                                                        : Be32(1.0f);
        // Zero bytes serve at every depth, because 0.0f has no bits set either.
        const std::vector<uint8_t> none(b, 0);
        for (auto* layer : {&transparent.layer, &masked.layer}) {
            for (auto& ch : layer->channels) {
                EXPECT_EQ(ch->rowWidth, 5);
                EXPECT_EQ(ch->rowCount, 2);
                // Channel rows are packed: five samples with no padding, although the source rows
                // are wider.
                EXPECT_EQ(ch->RowBytes(), size_t(5 * b));
            }
        }
        // The transparency of a masked layer is opaque; its mask is the alpha.
        const PsdChannel& opaque = *masked.layer.channels[0];
        const PsdChannel& mask = *masked.layer.channels[1];
        const PsdChannel& alpha = *transparent.layer.channels[0];
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) {
                auto at = [&](const PsdChannel& ch) {
                    return std::vector<uint8_t>(ch.Row(y) + x * b, ch.Row(y) + x * b + b);
                };
                EXPECT_EQ(at(opaque), full);
                // The fill gives column 0 an alpha of 0 and the other columns 1, so both values
                // appear in each row.
                EXPECT_EQ(at(mask), x == 0 ? none : full);
                EXPECT_EQ(at(alpha), x == 0 ? none : full);
                // The extra mask channel moves red from index 1 to index 2; the colour bytes
                // themselves must not depend on the alpha mode.
                EXPECT_EQ(at(*masked.layer.channels[2]), at(*transparent.layer.channels[1]));
            }
        // Red of pixel (3, 1) is 0.3, green 0.2, blue 0.5.
        const PsdChannel& red = *transparent.layer.channels[1];
        const PsdChannel& green = *transparent.layer.channels[2];
        const PsdChannel& blue = *transparent.layer.channels[3];
        auto first = [&](const PsdChannel& ch, int x, int y) {
            return std::vector<uint8_t>(ch.Row(y) + x * b, ch.Row(y) + x * b + b);
        };
        if (depth == 8) {
            EXPECT_EQ(first(red, 3, 1), (std::vector<uint8_t>{76}));  // 0.3 * 255.9 = 76.77
            // 0.2 * 255.9 = 51.18 and, for blue, 0.5 * 255.9 = 127.95; both are cut down to the
            // whole number.
            EXPECT_EQ(first(green, 3, 1), (std::vector<uint8_t>{51}));
            EXPECT_EQ(first(blue, 3, 1), (std::vector<uint8_t>{127}));
        } else if (depth == 32) {
            // Written as the product that the fill computes, so that the float bits match exactly.
            EXPECT_EQ(first(red, 3, 1), Be32(0.1f * 3));
            EXPECT_EQ(first(green, 3, 1), Be32(0.2f));
        }
    }
}

TEST(PsdDocument, WritesEveryLayerAtTheDocumentDepth) {
    ScratchDir dir;
    OwnedLayer eight(100, 100, 6, -1, "eight");
    OwnedLayer flt(100, 100, 17, -1, "float");
    EXPECT_EQ(WriteLayers({&eight.layer}, dir / "a.psd"), 0);
    ASSERT_EQ(eight.layer.channels.size(), 4u);
    for (auto& ch : eight.layer.channels) {
        // 100 x 100 samples of one byte. The stored length is two bytes more, for the compression
        // code in front of a channel's data.
        EXPECT_EQ(ch->Bytes(), 10000u);
        EXPECT_EQ(PsdChannelDataLength(*ch), 10002u);
    }
    // An 8-bit layer under a float layer is widened to floats.
    EXPECT_EQ(WriteLayers({&eight.layer, &flt.layer}, dir / "b.psd"), 0);
    // The second write has rebuilt this layer's channels, which held one byte per sample after the
    // first.
    for (auto& ch : eight.layer.channels) EXPECT_EQ(ch->bytesPerSample, 4);
    // An exact list, so a temporary file left beside the two documents would fail here.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.psd", "b.psd"}));
}

}  // namespace
