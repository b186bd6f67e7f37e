/*
 * Checks the replacement of whole files on disk. An AtomicFile opens a temporary file beside its
 * target, is filled through its descriptor, and takes the target's name only at Commit; if it goes
 * away uncommitted, the target keeps its old bytes. ReplaceFileContents does the same in one call
 * and returns 0 or an errno value. Each test works in a scratch folder named after the process and
 * then looks at the bytes, the permissions and the number of files left. The last test drives the
 * write helpers on a plain descriptor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/sdk/file_write.h"
#include "platform/sdk/sdk_text.h"

namespace fs = std::filesystem;
using hostsdk::AtomicFile;
using hostsdk::ReplaceFileContents;

namespace {

class FileWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("keldra_file_write_" + std::to_string(::getpid()));
        // Leftovers of an earlier process with the same id would upset the file counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // A test that stops while the folder is write-protected would leave files that cannot be
        // deleted, so the owner's rights come back first. The error_code forms keep a failed
        // cleanup from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // Counts subfolders too; a result of 1 means only the target is left.
    size_t FilesInDir() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

}  // namespace

TEST_F(FileWriteTest, ReplacesContentsAndKeepsPermissions) {
    const fs::path target = dir_ / "settings.cfg";
    Write(target, "old");
    ::chmod(target.c_str(), 0640);
    EXPECT_EQ(ReplaceFileContents(target, "new contents", AtomicFile::kSync), 0);
    EXPECT_EQ(Read(target), "new contents");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits: 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left behind";

    // A new file is made too.
    EXPECT_EQ(ReplaceFileContents(dir_ / "new.txt", ""), 0);
    // Empty contents must still create the file, not count as nothing to do.
    EXPECT_TRUE(fs::exists(dir_ / "new.txt"));
}

TEST_F(FileWriteTest, TemporaryNamesAreUniqueAndBesideTheTarget) {
    const fs::path target = dir_ / "image.png";
    AtomicFile a(target, AtomicFile::kNone, ".tmp.png");
    AtomicFile b(target, AtomicFile::kNone, ".tmp.png");
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_NE(a.TempPath(), b.TempPath());
    EXPECT_EQ(a.TempPath().parent_path(), dir_);
    EXPECT_EQ(a.TempPath().extension(), ".png") << "the writer may choose the format by its extension";
    // rfind with position 0 tries only the start of the name, so this is a "starts with" test.
    EXPECT_EQ(a.TempPath().filename().string().rfind("image.png.", 0), 0u);
}

TEST_F(FileWriteTest, LongTargetNamesGiveTemporaryNamesWithinTheLimit) {
    // 250 bytes with two-byte characters at odd and even offsets, so whatever
    // the length of the unique part, the cut may fall inside one.
    for (const std::string lead : {"a", "aa"}) {
        // With "a", 122 two-byte characters give 245 bytes and one 'b' makes 246; with "aa" they
        // give 246 exactly. The extension then brings both to 250.
        std::string name = lead;
        while (name.size() + 2 <= 246) name += "\xC3\xBC";
        while (name.size() < 246) name += 'b';
        name += ".psd";
        ASSERT_EQ(name.size(), 250u);
        const fs::path target = dir_ / name;
        AtomicFile f(target);
        ASSERT_TRUE(f.IsOpen()) << f.Error();
        const std::string temp = f.TempPath().filename().string();
        EXPECT_LE(temp.size(), hostsdk::kMaxFileNameBytes);
        EXPECT_EQ(temp.rfind(lead + "\xC3\xBC", 0), 0u);
        EXPECT_EQ(hostsdk::Wide(temp).find(L'\uFFFD'), std::wstring::npos) << "cut inside a character";
        ASSERT_TRUE(hostsdk::WriteAll(f.Fd(), "x", 1));
        ASSERT_TRUE(f.Commit());
        EXPECT_EQ(Read(target), "x");
    }
}

// A rename needs write permission on the folder, not on the file it replaces, so a read-only
// target is kept only because opening the AtomicFile refuses it.
TEST_F(FileWriteTest, ReadOnlyTargetIsRefusedAndKept) {
    const fs::path target = dir_ / "locked.qcs";
    Write(target, "old");
    ::chmod(target.c_str(), 0444);
    AtomicFile f(target);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Error(), EACCES);
    EXPECT_EQ(ReplaceFileContents(target, "new"), EACCES);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(FileWriteTest, FailureLeavesTheOldFile) {
    const fs::path target = dir_ / "stamp.txt";
    Write(target, "old");
    {
        // Written but never committed: the target stays, the temporary file goes.
        AtomicFile f(target);
        ASSERT_TRUE(hostsdk::WriteAll(f.Fd(), "half", 4));
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(FilesInDir(), 1u);

    // The rename fails (a full folder took the target's place meanwhile):
    // Commit reports it and removes the temporary file.
    const fs::path late = dir_ / "late.txt";
    AtomicFile g(late);
    ASSERT_TRUE(g.IsOpen());
    // Made after g was opened, so the obstacle is met only at the rename: a plain file cannot take
    // the name of a folder.
    fs::create_directories(late / "child");
    EXPECT_FALSE(g.Commit());
    EXPECT_NE(g.Error(), 0);
    EXPECT_FALSE(fs::exists(g.TempPath()));

    // A folder we cannot write to: nothing is created.
    if (::geteuid() != 0) {
        // Root is not held back by permission bits, so this part runs only for other users.
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_NE(ReplaceFileContents(target, "new"), 0);
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(Read(target), "old");
    }
}

TEST_F(FileWriteTest, WriteAllCompletesLargeWritesAtTheirOffset) {
    const fs::path p = dir_ / "big.bin";
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(3 << 20, 'q');
    EXPECT_TRUE(hostsdk::WriteAll(fd, block.data(), block.size()));
    EXPECT_TRUE(hostsdk::WriteAllAt(fd, "AB", 2, 1));
    char c[] = "CD", e[] = "E";
    // The zero-length piece in the middle must neither stop the write nor shift what follows: C
    // and D land at 5 and 6, E at 7.
    EXPECT_TRUE(hostsdk::WriteVectorAt(fd, {{c, 2}, {e, 0}, {e, 1}}, 5));
    ::close(fd);
    const std::string back = Read(p);
    ASSERT_EQ(back.size(), block.size());
    // "AB" at offset 1 covers bytes 1 and 2, and "CDE" covers 5 to 7. All of it falls inside the
    // block, so the size does not change.
    EXPECT_EQ(back.substr(0, 9), "qABqqCDEq");
    // A closed descriptor fails with errno.
    errno = 0;
    EXPECT_FALSE(hostsdk::WriteAll(fd, "x", 1));
    EXPECT_EQ(errno, EBADF);
}
