#include <gtest/gtest.h>

#include "platform/app/command_line.h"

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

    EXPECT_FALSE(ParseCommandLine({"--script"}, error));
    EXPECT_EQ(error, "--script needs a value");
    EXPECT_FALSE(ParseCommandLine({"--quit", "--bogus"}, error));
    EXPECT_EQ(error, "unknown option --bogus");
}
