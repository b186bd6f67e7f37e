/*
 * Drives the logger through its exported calls and checks what reaches its two outputs: the host's
 * Listener in mode 1 and a text file in mode 2, with mode 0 writing to neither. Mode, log path and
 * Listener lines are shared by the whole process, so the fixture empties the Listener before a
 * test and resets mode and path after it. The file is read back as raw bytes because its line ends
 * are part of what is tested.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/exports.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/maxscript/listener.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running side by side out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("keldra_log_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        file_ = dir_ / "Keldra.log";
        fs::remove(file_);
        the_listener->Clear();
    }
    void TearDown() override {
        // Mode and path outlive the fixture, so both are reset before the folder goes. Otherwise
        // the next test would start with a log path into a deleted folder.
        SetLoggingMode(0);
        SetLoggingFile(L"");
        fs::remove_all(dir_);
    }
    // Binary mode keeps each CR LF pair as written. A file that does not exist reads as an empty
    // string.
    std::string FileText() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_, file_;
};

}  // namespace

TEST_F(LoggerTest, ModeZeroWritesNothing) {
    SetLoggingFile(file_.wstring().c_str());
    SetLoggingMode(0);
    LogFormat(L"Processing image %i.", 7);
    LogMessage(L"nothing");
    EXPECT_TRUE(the_listener->Lines().empty());
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoggerTest, ListenerLine) {
    SetLoggingMode(1);
    LogFormat(L"Processing image %i. Flags: %i, Gamma: %f", 7, 16384, 2.2);
    LogFormat(L"Element %ls", L"Diffuse");
    // An ASSERT, because the indexing below would run past the end if a line were missing.
    ASSERT_EQ(the_listener->Lines().size(), 2u);
    EXPECT_EQ(the_listener->Lines()[0], L"Keldra: Processing image 7. Flags: 16384, Gamma: 2.200000");
    EXPECT_EQ(the_listener->Lines()[1], L"Keldra: Element Diffuse");
    // The direct call adds the same prefix as the formatted one and leaves the mode at 1.
    QuonLogToListener(L"direct");
    EXPECT_EQ(the_listener->Lines().back(), L"Keldra: direct");
    EXPECT_EQ(GetLoggingMode(), 1);
}

TEST_F(LoggerTest, FileLineHasPrefixAndCrLf) {
    SetLoggingFile(file_.wstring().c_str());
    SetLoggingMode(2);
    LogMessage(L"Buffer allocation failed!\n");
    LogFormat(L"Image %i", 3);
    const std::string text = FileText();
    // The message's own line feed, then the file's line end: an empty line follows.
    std::regex expected(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d Buffer allocation failed!\r\n\r\n)"
                        R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d Image 3\r\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LoggerTest, NoPathWritesNothingAndLogToFileSetsTheMode) {
    SetLoggingMode(1);
    // The path is still empty here, so the text has nowhere to go, yet the mode moves from 1 to 2.
    QuonLogToFile("lost");
    EXPECT_EQ(GetLoggingMode(), 2);
    EXPECT_FALSE(fs::exists(file_));
    SetLoggingFile(file_.wstring().c_str());
    QuonLogToFile("kept");
    EXPECT_NE(FileText().find(" kept\r\n"), std::string::npos);
}

TEST_F(LoggerTest, LongMessagesAreCutTo255WithoutOverrun) {
    SetLoggingMode(1);
    std::wstring longArg(1000, L'y');
    // The whole message would be 1000 + 1 + 1000 = 2001 characters, so the cut falls inside the
    // first argument and the bar never appears. The prefix does not count towards the 255.
    LogFormat(L"%ls|%ls", longArg.c_str(), longArg.c_str());
    ASSERT_EQ(the_listener->Lines().size(), 1u);
    EXPECT_EQ(the_listener->Lines()[0], L"Keldra: " + std::wstring(255, L'y'));
    // The boundary case: a message of exactly 255 characters must come through whole.
    std::wstring exact(255, L'z');
    LogFormat(L"%ls", exact.c_str());
    EXPECT_EQ(the_listener->Lines()[1], L"Keldra: " + exact);
}

// A log path is used as its UTF-8 bytes, whatever the locale (the tests run under "C").
TEST_F(LoggerTest, NonAsciiLogPathGetsItsLines) {
    // The name holds a two-byte and a three-byte UTF-8 sequence. The test opens the file by these
    // same bytes, so a path converted through the "C" locale would lead to another file, or none,
    // and the searches below would fail.
    const std::string file = (dir_ / "Keldra-\xC3\xA9\xE4\xB8\xAD.log").string();
    SetLoggingFile(WideFromUtf8(file).c_str());
    SetLoggingMode(2);
    LogMessage(L"first");
    LogFormat(L"second %d", 2);
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find(" first\r\n"), std::string::npos);
    EXPECT_NE(ss.str().find(" second 2\r\n"), std::string::npos);
}

// A message that cannot be formatted whole (an 8-bit argument the C locale
// cannot convert) is logged up to the argument that failed, and still cut to length.
TEST_F(LoggerTest, UnformattableMessagesLogWhatTheyCan) {
    SetLoggingMode(1);
    const std::wstring longArg(300, L'y');
    // The argument fails as a whole: its plain first letters are lost too, and so is the text
    // after it. What remains is "name ", with its trailing space.
    LogFormat(L"name %s!", "caf\xC3\xA9");
    // The failing argument comes after 300 good characters, so what was formatted before the
    // failure is already over the limit and still has to be cut to 255.
    LogFormat(L"%ls%s", longArg.c_str(), "\xFF");
    // A good message right after two failed ones shows that a failure leaves nothing behind.
    LogFormat(L"%ls", longArg.c_str());
    ASSERT_EQ(the_listener->Lines().size(), 3u);
    EXPECT_EQ(the_listener->Lines()[0], L"Keldra: name ");
    EXPECT_EQ(the_listener->Lines()[1], L"Keldra: " + std::wstring(255, L'y'));
    EXPECT_EQ(the_listener->Lines()[2], L"Keldra: " + std::wstring(255, L'y'));
}

// Numbers in the log keep their decimal point under a locale with a decimal
// comma, and the caller's locale is left as it was.
TEST_F(LoggerTest, NumbersIgnoreTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/install-deps generates it)";
    SetLoggingMode(1);
    LogFormat(L"Gamma: %f", 2.2);
    LogFormat(L"%f%ls", 0.5, std::wstring(300, L'x').c_str());  // the long path formats too
    // Formats with the test's own call after logging. The comma in "0,5" proves that the German
    // locale is still in force for the caller.
    wchar_t caller[8];
    std::swprintf(caller, 8, L"%.1f", 0.5);
    // Restored before the checks, since a failing ASSERT leaves the test at once and would carry
    // the decimal comma into later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_STREQ(caller, L"0,5");
    ASSERT_EQ(the_listener->Lines().size(), 2u);
    EXPECT_EQ(the_listener->Lines()[0], L"Keldra: Gamma: 2.200000");
    // 16 characters are the 8 of the prefix and the 8 of "0.500000".
    EXPECT_EQ(the_listener->Lines()[1].substr(0, 16), L"Keldra: 0.500000");
}

TEST_F(LoggerTest, ConcurrentLoggingGivesWholeLines) {
    SetLoggingFile(file_.wstring().c_str());
    SetLoggingMode(2);
    const int threads = 8, each = 100;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < each; ++i) LogFormat(L"thread %d line %d %ls", t, i, L"abcdefghijklmnop");
        });
    for (auto& th : pool) th.join();
    std::istringstream in(FileText());
    // getline splits at the line feed and leaves the carriage return, hence the \r at the end.
    // Text from two threads mixed into one line would not match.
    std::regex line(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d thread \d line \d+ abcdefghijklmnop\r)");
    int n = 0;
    for (std::string l; std::getline(in, l); ++n) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_EQ(n, threads * each);

    // The Listener sink takes whole lines from workers too.
    SetLoggingMode(1);
    pool.clear();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([] {
            for (int i = 0; i < each; ++i) LogMessage(L"worker line");
        });
    for (auto& th : pool) th.join();
    auto lines = the_listener->Lines();
    // Exactly 8 * 100 = 800 lines also shows that the file mode above sent nothing to the
    // Listener, which is not cleared in between.
    EXPECT_EQ(lines.size(), size_t(threads * each));
    for (auto& l : lines) EXPECT_EQ(l, L"Keldra: worker line");
}
