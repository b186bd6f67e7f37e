// Small files compared byte for byte with bytes laid out by hand from the
// format's tables; every length below is counted by hand, not computed.
#include <cmath>

#include "tests/engine/export/psd_test_support.h"

using namespace Keldra2;
using namespace psdtest;

namespace {

class Bytes {
public:
    Bytes& u8(uint8_t v) {
        b_.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& tag(const char* t) {
        for (int i = 0; i < 4; ++i) u8(uint8_t(t[i]));
        return *this;
    }
    Bytes& zeros(int n) {
        for (int i = 0; i < n; ++i) u8(0);
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& utf16(const char* ascii) {
        u32(uint32_t(std::strlen(ascii)));
        for (const char* p = ascii; *p; ++p) u16(uint8_t(*p));
        return *this;
    }
    size_t size() const { return b_.size(); }
    const std::vector<uint8_t>& bytes() const { return b_; }

private:
    std::vector<uint8_t> b_;
};

// The two image resources, 4 + 134 bytes.
void ImageResources(Bytes& b) {
    b.u32(134);
    b.tag("8BIM").u16(0x03ED).u16(0).u32(16);
    b.u32(0x00600000).u16(1).u16(1).u32(0x00600000).u16(1).u16(1);
    b.tag("8BIM").u16(0x0421).u16(0).u32(94);
    b.u32(1).u8(1).utf16("Keldra PSD Exporter").utf16("Keldra PSD Exporter").u32(1).u8(0);
}

void ExpectSameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(int(got[i]), int(want[i])) << "first difference at byte " << i;
}

TEST(PsdGolden, EightBitOddSizedTwoLayers) {
    // 3 x 3: every channel is 9 bytes (data length 11, odd), channels back to back.
    auto first = [](int x, int y) {
        float i = float(y * 3 + x);
        return RGBAPixel{i / 8, 1 - i / 8, 0.5f, (y * 3 + x) % 2 ? 1.0f : 0.25f};
    };
    auto second = [](int, int) { return RGBAPixel{1.0f, 0.0f, 0.25f, 0.5f}; };
    OwnedLayer a(3, 3, 6, kPsdAlphaTransparency, "abc", first);
    OwnedLayer b(3, 3, 6, kPsdAlphaTransparency, "", second);
    ScratchDir dir;
    ASSERT_EQ(WriteLayers({&a.layer, &b.layer}, dir / "golden.psd"), 0);

    const std::vector<uint8_t> aA = {63, 255, 63, 255, 63, 255, 63, 255, 63};
    const std::vector<uint8_t> aR = {0, 31, 63, 95, 127, 159, 191, 223, 255};
    const std::vector<uint8_t> aG = {255, 223, 191, 159, 127, 95, 63, 31, 0};
    const std::vector<uint8_t> aB(9, 127);
    const std::vector<uint8_t> bA(9, 127), bR(9, 255), bG(9, 0), bB(9, 63);

    Bytes w;
    w.tag("8BPS").u16(1).zeros(6).u16(4).u32(3).u32(3).u16(8).u16(3);
    w.u32(0);  // colour mode data
    ImageResources(w);
    ASSERT_EQ(w.size(), 26u + 4 + 138);

    w.u32(280);           // layer and mask information: 4 + 272 + 4
    w.u32(272);           // layer info: 270 bytes padded to 4
    w.u16(uint16_t(-2));  // layer count, negative: the merged data carries transparency
    // bottom layer "abc": 54 + 4 + 36 bytes
    w.u32(0).u32(0).u32(3).u32(3).u16(4);
    w.u16(0xFFFF).u32(11).u16(0).u32(11).u16(1).u32(11).u16(2).u32(11);
    w.tag("8BIM").tag("norm").u8(255).u8(0).u8(8).u8(0);
    w.u32(36).u32(0).u32(0);
    w.u8(3).u8('a').u8('b').u8('c');
    w.tag("8BIM").tag("luni").u32(12).u32(3).u16('a').u16('b').u16('c').u16(0);
    // top layer, empty name: the Pascal name is four zero bytes, "luni" a bare count
    w.u32(0).u32(0).u32(3).u32(3).u16(4);
    w.u16(0xFFFF).u32(11).u16(0).u32(11).u16(1).u32(11).u16(2).u32(11);
    w.tag("8BIM").tag("norm").u8(255).u8(0).u8(8).u8(0);
    w.u32(28).u32(0).u32(0).u32(0);
    w.tag("8BIM").tag("luni").u32(4).u32(0);
    for (const auto* ch : {&aA, &aR, &aG, &aB}) w.u16(0).raw(*ch);
    for (const auto* ch : {&bA, &bR, &bG, &bB}) w.u16(0).raw(*ch);
    w.zeros(2);  // end of the layer info, to a multiple of 4
    w.u32(0);    // no global layer mask
    // merged image: the bottom layer's red, green, blue over white (255 - a + c a / 255), transparency
    const std::vector<uint8_t> mR = {192, 31, 208, 95, 223, 159, 239, 223, 255};
    const std::vector<uint8_t> mG = {255, 223, 239, 159, 223, 95, 208, 31, 192};
    const std::vector<uint8_t> mB = {223, 127, 223, 127, 223, 127, 223, 127, 223};
    w.u16(0).raw(mR).raw(mG).raw(mB).raw(aA);
    ASSERT_EQ(w.size(), 490u);

    ExpectSameBytes(ReadBytes(dir / "golden.psd"), w.bytes());
}

TEST(PsdGolden, ThirtyTwoBitPsbWithMask) {
    // 1 x 1, alpha as mask, written in the PSB layout.
    OwnedLayer a(1, 1, 17, kPsdAlphaMask, "Mask", [](int, int) {
        return RGBAPixel{3.5f, 20000000.0f, -1.0f, 0.5f};
    });
    std::vector<PsdLayer*> list = {&a.layer};
    PsdDocument doc(list);
    ASSERT_FALSE(doc.psb);
    doc.psb = true;
    ScratchDir dir;
    ASSERT_EQ(doc.WriteToPsd((dir / "golden.psb").wstring().c_str()), 0);

    Bytes w;
    w.tag("8BPS").u16(2).zeros(6).u16(4).u32(1).u32(1).u16(32).u16(3);
    // HDR toning: 114 bytes, no padding
    w.u32(114);
    w.tag("hdrt").u32(3).f32(0.23f).u32(2).utf16("Default");
    w.u16(2).u16(2).u16(0).u16(0).u16(255).u16(255).u8(1).u8(1);
    w.u32(0).u32(0).f32(16.0f).u32(1).u32(0).f32(1.0f);
    w.tag("hdra").u32(6).u32(0).f32(20.0f).f32(30.0f).u32(0).u32(0).f32(1.0f).u32(0).u32(0);
    w.u8(0x44).u8(0xC6);
    ASSERT_EQ(w.size(), 26u + 4 + 114);
    ImageResources(w);

    w.u64(188);           // layer and mask information, 8-byte length
    w.u64(176);           // layer info, 8-byte length
    w.u16(uint16_t(-1));  // layer count, negative: the merged data carries transparency
    w.u32(0).u32(0).u32(1).u32(1).u16(5);
    for (int id : {-1, -2, 0, 1, 2}) w.u16(uint16_t(int16_t(id))).u64(6);
    w.tag("8BIM").tag("norm").u8(255).u8(0).u8(8).u8(0);
    w.u32(60);
    // the user mask's record: whole document, default colour 0, flags 0, padding
    w.u32(20).u32(0).u32(0).u32(1).u32(1).u8(0).u8(0).zeros(2);
    w.u32(0);
    w.u8(4).u8('M').u8('a').u8('s').u8('k').zeros(3);
    w.tag("8BIM").tag("luni").u32(12).u32(4).u16('M').u16('a').u16('s').u16('k');
    w.u16(0).f32(1.0f);  // transparency: opaque
    w.u16(0).f32(0.5f);  // mask: the alpha
    w.u16(0).f32(3.5f);
    w.u16(0).f32(10000000.0f);
    w.u16(0).f32(0.0f);
    w.u32(0);
    w.u16(0).f32(3.5f).f32(10000000.0f).f32(0.0f).f32(1.0f);
    ASSERT_EQ(w.size(), 496u);

    ExpectSameBytes(ReadBytes(dir / "golden.psb"), w.bytes());
}

// The name part of a layer record's extra data: Pascal name and "luni" entry.
std::vector<uint8_t> NamePart(const std::filesystem::path& file) {
    std::vector<uint8_t> all = ReadBytes(file);
    // 8-bit, 1 x 1, one layer in mode -1: the record starts at 26 + 4 + 138 + 4 + 4 + 2,
    // its extra data after 54 bytes, the name after the extra length and two u32 0.
    const size_t extra = 26 + 4 + 138 + 4 + 4 + 2 + 54;
    uint32_t length = uint32_t(all.at(extra)) << 24 | uint32_t(all.at(extra + 1)) << 16 |
                      uint32_t(all.at(extra + 2)) << 8 | all.at(extra + 3);
    return std::vector<uint8_t>(all.begin() + extra + 4 + 8, all.begin() + extra + 4 + length);
}

TEST(PsdGolden, LayerNames) {
    struct Case {
        std::string name;
        std::vector<uint8_t> want;
    };
    auto luni = [](std::vector<uint16_t> units) {
        Bytes b;
        b.tag("8BIM").tag("luni");
        uint32_t length = 4 + 2 * uint32_t(units.size());
        b.u32((length + 3) / 4 * 4).u32(uint32_t(units.size()));
        for (uint16_t u : units) b.u16(u);
        b.zeros(int((length + 3) / 4 * 4 - length));
        return b.bytes();
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::string long30(30, 'x');
    std::vector<uint8_t> pascal30 = {30};
    pascal30.insert(pascal30.end(), 30, 'x');
    pascal30.push_back(0);
    // 10 x U+20AC (3 bytes each) = 30 bytes, then one invalid byte, which becomes
    // U+FFFD: the Pascal name stops at the last whole character within 31 bytes.
    std::string euros;
    for (int i = 0; i < 10; ++i) euros += "\xE2\x82\xAC";
    std::vector<uint8_t> pascalEuros = {30};
    for (int i = 0; i < 10; ++i) pascalEuros.insert(pascalEuros.end(), {0xE2, 0x82, 0xAC});
    pascalEuros.push_back(0);
    std::vector<uint16_t> euroUnits(10, 0x20AC);
    euroUnits.push_back(0xFFFD);

    const std::vector<Case> cases = {
        {"abc", join({3, 'a', 'b', 'c'}, luni({'a', 'b', 'c'}))},
        {"abcd", join({4, 'a', 'b', 'c', 'd', 0, 0, 0}, luni({'a', 'b', 'c', 'd'}))},
        {"\xC3\xA9t\xC3\xA9", join({5, 0xC3, 0xA9, 't', 0xC3, 0xA9, 0, 0}, luni({0xE9, 't', 0xE9}))},
        // a character outside the basic plane takes a surrogate pair
        {"a\xF0\x9F\x98\x80", join({5, 'a', 0xF0, 0x9F, 0x98, 0x80, 0, 0}, luni({'a', 0xD83D, 0xDE00}))},
        // a lone 0xE9 is not UTF-8: replaced, never passed through
        {"\xE9", join({3, 0xEF, 0xBF, 0xBD}, luni({0xFFFD}))},
        {long30, join(pascal30, luni(std::vector<uint16_t>(30, 'x')))},
        {euros + "\xFF", join(pascalEuros, luni(euroUnits))},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedLayer layer(1, 1, 6, kPsdAlphaTransparency, c.name.c_str());
        ASSERT_EQ(WriteLayers({&layer.layer}, dir / "n.psd"), 0);
        EXPECT_EQ(NamePart(dir / "n.psd"), c.want);
    }
}

TEST(PsdGolden, NameFieldWithoutTerminatorIsReadWithinTheField) {
    OwnedLayer layer(1, 1, 6, kPsdAlphaTransparency, "");
    std::memset(layer.layer.name, 'y', sizeof layer.layer.name);
    ScratchDir dir;
    ASSERT_EQ(WriteLayers({&layer.layer}, dir / "n.psd"), 0);
    std::vector<uint8_t> part = NamePart(dir / "n.psd");
    ASSERT_GE(part.size(), 32u);
    EXPECT_EQ(part[0], 31);  // 32 characters, the legacy name cut to 31
    // luni: count 32
    EXPECT_EQ(std::vector<uint8_t>(part.begin() + 32 + 8 + 4, part.begin() + 32 + 8 + 8),
              (std::vector<uint8_t>{0, 0, 0, 32}));
}

}  // namespace
