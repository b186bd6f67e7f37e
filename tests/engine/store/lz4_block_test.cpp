// The block compressed on all cores must be one plain LZ4 block: the stock
// decoder and a second, independent reader give back the input, whatever the
// data and wherever the segments are cut. Only what a block decodes to is
// compared, never its bytes.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdio>
#include <random>
#include <string>

#include "cache_test_util.h"
#include "engine/store/lz4_block.h"
#include "tests/common/run_command.h"

using namespace Keldra2;
using namespace cache_test;

namespace {

using Bytes = std::vector<uint8_t>;

struct Input {
    std::string name;
    Bytes data;
};

std::vector<Input> Inputs() {
    std::mt19937 rng(26);
    std::vector<Input> in;
    for (size_t n : {0, 1, 4, 12, 13, 17, 100}) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<uint8_t>(rng() % 3);
        in.push_back({"tiny" + std::to_string(n), b});
    }
    in.push_back({"constant", Bytes(300000, 7)});
    Bytes noise(1 << 20);
    for (auto& v : noise) v = static_cast<uint8_t>(rng());
    in.push_back({"incompressible", noise});
    // Runs and copies of earlier stretches, near and far, as LZ4 finds them.
    Bytes mixed;
    while (mixed.size() < (3u << 20) + 123) {
        const size_t len = 1 + rng() % 300;
        if (mixed.size() > 70000 && rng() % 2) {
            const size_t from = mixed.size() - 1 - rng() % 70000;
            for (size_t k = 0; k < len; ++k) mixed.push_back(mixed[from + k]);
        } else if (rng() % 2) {
            mixed.insert(mixed.end(), len, static_cast<uint8_t>(rng()));
        } else {
            for (size_t k = 0; k < len; ++k) mixed.push_back(static_cast<uint8_t>(rng()));
        }
    }
    in.push_back({"mixed", mixed});
    // The pixels the cache files hold.
    Bitmap* src = Source(301, 203, BMM_FLOAT_RGBA_32);
    Bytes pixels(size_t(301) * 203 * 16);
    PackCachePixels(src, BMM_FLOAT_RGBA_32, pixels.data(), 301, 203);
    src->DeleteThis();
    in.push_back({"pixels", pixels});
    return in;
}

struct Cuts {
    std::string name;
    std::vector<size_t> at;
};

// Segmentations of n bytes: none, equal parts, empty segments, a last segment
// shorter than LZ4's end margin, many segments shorter than a match.
std::vector<Cuts> CutsFor(size_t n) {
    std::vector<Cuts> c = {{"one", {}}};
    for (size_t k : {2, 3, 7, 64}) {
        Cuts e{std::to_string(k) + " parts", {}};
        for (size_t i = 1; i < k; ++i) e.at.push_back(n * i / k);
        c.push_back(e);
    }
    c.push_back({"empty segments", {0, 0, n / 3, n / 3, n / 3, n, n}});
    for (size_t tail : {1, 3, 4}) {
        if (n - n / 2 > tail) c.push_back({"last of " + std::to_string(tail), {n / 2, n - tail}});
    }
    Cuts small{"short segments", {}};
    for (size_t at = 1; at < std::min<size_t>(n, 400); at += 1 + at % 4) small.at.push_back(at);
    c.push_back(small);
    return c;
}

Bytes Joined(const Lz4Block& block) {
    Bytes b(block.Size());
    block.CopyTo(b.data());
    return b;
}

}  // namespace

TEST(Lz4Block, DecodesToItsInputWhereverTheSegmentsAreCut) {
    const fs::path dir = Folder() / "lz4";
    fs::create_directories(dir);
    std::string pythonCases;
    int written = 0;
    for (const Input& in : Inputs()) {
        for (const Cuts& cuts : CutsFor(in.data.size())) {
            SCOPED_TRACE(in.name + ", " + cuts.name);
            Lz4Block block;
            ASSERT_TRUE(block.Compress(in.data.data(), in.data.size(), cuts.at));
            const Bytes b = Joined(block);
            const int n = static_cast<int>(in.data.size());
            EXPECT_LE(b.size(), static_cast<size_t>(std::max(LZ4_compressBound(n), 1)));
            Bytes out(in.data.size() + 1);
            const int got =
                LZ4_decompress_safe(reinterpret_cast<const char*>(b.data()),
                                    reinterpret_cast<char*>(out.data()), static_cast<int>(b.size()), n);
            ASSERT_EQ(got, n);
            out.resize(in.data.size());
            EXPECT_TRUE(out == in.data);
            const std::string name = (dir / ("case" + std::to_string(written++))).string();
            WriteFileBytes(name + ".lz4", b);
            WriteFileBytes(name + ".raw", in.data);
            pythonCases += " " + keldra_test::ShellQuote(name);
        }
    }
    // The second reader: Python's lz4.block.
    const keldra_test::CommandResult run = keldra_test::RunCommand(
        "/usr/bin/python3 " +
        keldra_test::ShellQuote((fs::path(__FILE__).parent_path() / "check_lz4.py").string()) + pythonCases);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "OK\n");
}

// Each segment may match into the 64 KiB before it, so cutting costs next to
// nothing in size: a pattern repeating every 40 KiB compresses to one copy of
// it and the length bytes of one long match (a 255th of its length), however
// many segments there are. Without the dictionary every segment would pay for
// the pattern again.
TEST(Lz4Block, SegmentsMatchIntoTheSegmentBefore) {
    std::mt19937 rng(5);
    Bytes pattern(40 << 10);
    for (auto& v : pattern) v = static_cast<uint8_t>(rng());
    Bytes data;
    while (data.size() < 8 * kLz4SegmentBytes) data.insert(data.end(), pattern.begin(), pattern.end());
    Lz4Block block;
    ASSERT_TRUE(block.Compress(data.data(), data.size()));
    EXPECT_LT(block.Size(), pattern.size() + data.size() / 200);
    const Bytes b = Joined(block);
    Bytes out(data.size());
    EXPECT_EQ(
        LZ4_decompress_safe(reinterpret_cast<const char*>(b.data()), reinterpret_cast<char*>(out.data()),
                            static_cast<int>(b.size()), static_cast<int>(out.size())),
        static_cast<int>(data.size()));
    EXPECT_TRUE(out == data);
}

TEST(Lz4Block, RefusesCutsOutsideTheInput) {
    const Bytes data(100, 1);
    Lz4Block block;
    EXPECT_FALSE(block.Compress(data.data(), data.size(), {50, 40}));
    EXPECT_FALSE(block.Compress(data.data(), data.size(), {101}));
}
