/*
 * Checks how the host's options are parsed and how the bucket delay is set from a script.
 * ParseCommandLine gives either a filled options object or an empty result with a message in the
 * caller's error string. The delay a script sets is kept for the whole process, so the test that
 * changes it sets it back to 0.
 */
#include <gtest/gtest.h>

#include "platform/app/builtin_renderer.h"
#include "platform/app/command_line.h"
#include "platform/app/host_builtins.h"
#include "platform/maxscript/maxscript.h"

using hostapp::ParseCommandLine;

TEST(CommandLine, OptionsAndErrors) {
    std::string error;
    auto o = ParseCommandLine(
        {"--offscreen", "--script", "a b.ms", "--quit", "--plugins", "/p", "--home", "/h", "--net-server"},
        error);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->offscreen);
    EXPECT_TRUE(o->quit);
    EXPECT_TRUE(o->netServer);
    EXPECT_EQ(o->script, "a b.ms");
    EXPECT_EQ(o->pluginDir, "/p");
    EXPECT_EQ(o->home, "/h");

    auto none = ParseCommandLine({}, error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->quit);
    EXPECT_TRUE(none->pluginDir.empty());

    // An option that takes a value must not be the last word.
    EXPECT_FALSE(ParseCommandLine({"--script"}, error));
    EXPECT_EQ(error, "--script needs a value");
    EXPECT_FALSE(ParseCommandLine({"--quit", "--bogus"}, error));
    EXPECT_EQ(error, "unknown option --bogus");

    auto logged = ParseCommandLine({"--bucket-log", "/tmp/b.txt"}, error);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->bucketLog, "/tmp/b.txt");
    EXPECT_TRUE(none->bucketLog.empty());
    auto paced = ParseCommandLine({"--bucket-delay", "25"}, error);
    ASSERT_TRUE(paced);
    EXPECT_EQ(paced->bucketDelayMs, 25);
    EXPECT_EQ(none->bucketDelayMs, 0);
    // A negative number, trailing text, an empty value and a number too large are all refused,
    // with a message that names the option.
    for (const char* bad : {"-1", "25ms", "", "60001"}) {
        EXPECT_FALSE(ParseCommandLine({"--bucket-delay", bad}, error)) << bad;
        EXPECT_NE(error.find("--bucket-delay"), std::string::npos) << bad;
    }
}

// The pace is also a MAXScript global, for scripts that watch a render.
TEST(CommandLine, TheBucketPaceIsAScriptGlobalToo) {
    hostapp::InstallHostBuiltins();
    ASSERT_TRUE(ExecuteMAXScriptScript(L"renderBucketDelay = 25", true));
    EXPECT_EQ(hostapp::BucketDelay(), 25);
    FPValue v;
    ASSERT_TRUE(ExecuteMAXScriptScript(L"renderBucketDelay", true, &v));
    EXPECT_EQ(v.i, 25);
    // A refused value makes the script fail and leaves the earlier 25 in force.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"renderBucketDelay = -1", true));
    EXPECT_EQ(hostapp::BucketDelay(), 25);
    hostapp::SetBucketDelay(0);
}
