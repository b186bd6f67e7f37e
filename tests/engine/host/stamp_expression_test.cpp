#include <gtest/gtest.h>

#include <string>

#include "engine/exports.h"
#include "engine/host/script_runner.h"
#include "platform/maxscript/maxscript.h"

// Stamp expressions come from stamp files and scenes: the template runs, the text
// inside its `execute` runs restricted.
TEST(StampExpression, RestrictedInsideTheTemplate) {
    Keldra2::SetScriptRunner(nullptr);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"global keldraStampProbe = 5", true, nullptr));
    struct Case {
        const char* expression;
        const char* result;
    } cases[] = {
        {"1+1", "2"},
        {"keldraStampProbe * 2", "10"},
        {"keldraStampProbe = 7", "Unknown"},
        {"execute \\\"keldraStampProbe = 8\\\"", "Unknown"},
    };
    for (const Case& c : cases) {
        std::string command =
            std::string("try((execute \"") + c.expression + "\") as string)catch(\"Unknown\")";
        char out[64] = "x";
        GetMaxScriptValue(command.c_str(), out, sizeof out);
        EXPECT_STREQ(out, c.result) << c.expression;
    }
    FPValue v;
    ASSERT_TRUE(ExecuteMAXScriptScript(L"keldraStampProbe", true, &v));
    EXPECT_EQ(v.AsInt(), 5);  // never written by an expression
}
