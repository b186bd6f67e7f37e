// File failures: each section's failure has its code and message, short writes
// are finished or reported, the close is checked, and a failed export leaves the
// file that was there before untouched with no temporary file behind.
#include <fcntl.h>
#include <sys/resource.h>

#include <csignal>

#include "tests/engine/export/psd_test_support.h"

using namespace Keldra2;
using namespace psdtest;

namespace {

// Files may not grow past `bytes` while this lives: a write that reaches the
// limit is cut short and the next one fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& p) {
    auto b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}

TEST(PsdFileFailures, EachSectionFailsWithItsCodeAndKeepsTheOldFile) {
    OwnedLayer layer(4, 4, 6, kPsdAlphaTransparency, "x");
    OwnedLayer top(4, 4, 6, kPsdAlphaTransparency, "y");
    ScratchDir dir;
    const auto target = dir / "out.psd";
    ASSERT_EQ(WriteLayers({&layer.layer, &top.layer}, target), 0);
    const size_t total = ReadBytes(target).size();
    // 26 header, 4 colour mode data, 138 image resources, then the layers: two
    // records of 90 bytes from 178, the bottom layer's channels from 358.
    struct Case {
        rlim_t limit;
        int code;
        std::wstring message;
    };
    const std::vector<Case> cases = {
        {10, EFBIG, L"WriteToPsd: Failed to write header section. Exception: "},
        {28, kPsdErrorColorModeData, L"WriteToPsd: Failed to write color mode data section. Exception: "},
        {100, kPsdErrorImageResources, L"WriteToPsd: Failed to write image resources section. Exception: "},
        {200, kPsdErrorLayerAndMask, L"WriteToPsd: Failed to write layer and masks section. Exception: "},
        // while the top layer's channels are being built
        {400, kPsdErrorLayerAndMask, L"WriteToPsd: Failed to write layer and masks section. Exception: "},
        // the system takes all but the last byte: a short write, not a success
        {total - 1, EFBIG, L"WriteToPsd: Failed to write merged image data section. Exception: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        WriteText(target, "the file from before");
        LogCapture log;
        int code;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.ok());
            code = WriteLayers({&layer.layer, &top.layer}, target);
        }
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(log.Has(c.message + std::to_wstring(EFBIG))) << log.All();
        EXPECT_EQ(ReadText(target), "the file from before");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.psd"});
    }
    // Without a limit the same export replaces the old file.
    ASSERT_EQ(WriteLayers({&layer.layer, &top.layer}, target), 0);
    EXPECT_EQ(ReadBytes(target).size(), total);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.psd"});
}

TEST(PsdFileFailures, TargetThatCannotBeReplacedKeepsItAndRemovesTheTemporary) {
    OwnedLayer layer(2, 2, 6, kPsdAlphaTransparency, "x");
    ScratchDir dir;
    std::filesystem::create_directory(dir / "taken.psd");
    WriteText(dir / "taken.psd" / "inside", "kept");
    LogCapture log;
    EXPECT_EQ(WriteLayers({&layer.layer}, dir / "taken.psd"), kPsdErrorReplace);
    EXPECT_TRUE(log.Has(L"WriteToPsd: Failed to replace ")) << log.All();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken.psd"});
    EXPECT_EQ(ReadText(dir / "taken.psd" / "inside"), "kept");
}

// A read-only target is refused as opening it for writing would be: the file
// keeps its bytes and its mode, and no temporary file is left.
TEST(PsdFileFailures, ReadOnlyTargetIsRefused) {
    OwnedLayer layer(2, 2, 6, kPsdAlphaTransparency, "x");
    ScratchDir dir;
    const auto target = dir / "locked.psd";
    WriteText(target, "kept");
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    LogCapture log;
    EXPECT_EQ(WriteLayers({&layer.layer}, target), kPsdErrorCreate);
    EXPECT_TRUE(log.Has(L"WriteToPsd: Failed to create output stream. Exception: 13")) << log.All();
    EXPECT_EQ(ReadText(target), "kept");
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"locked.psd"});
}

TEST(PsdFileFailures, CloseIsChecked) {
    ScratchDir dir;
    int fd = ::open((dir / "f").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    PsdFile file(fd);
    WriteBigEndianUInt32(file, 1);
    file.Flush();
    ::close(fd);  // behind the file's back: its own close must fail
    EXPECT_EQ(CodeOf([&] { file.Close(); }), EBADF);
}

TEST(PsdFileFailures, LengthBlocksNestAndCountTheirPadding) {
    ScratchDir dir;
    int fd = ::open((dir / "f").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    {
        PsdFile file(fd);
        PsdLengthBlock outer(file, 2, true);
        PsdLengthBlock inner(file, 4, false);
        file.Write("abcde", 5);
        inner.Close();  // 5 bytes padded to 8
        file.Write("z", 1);
        outer.Close();  // 4 + 8 + 1 = 13, padded to 14
        file.Close();
    }
    const std::vector<uint8_t> want = {0, 0,   0,   0,   0,   0,   0, 14, 0, 0,   0,
                                       8, 'a', 'b', 'c', 'd', 'e', 0, 0,  0, 'z', 0};
    EXPECT_EQ(ReadBytes(dir / "f"), want);
}

}  // namespace
