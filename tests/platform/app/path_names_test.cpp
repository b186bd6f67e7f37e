// Scene nodes by path name ($Box001), also from stamp expressions, which run
// restricted.
#include <gtest/gtest.h>

#include <string>

#include "platform/app/host_builtins.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"

namespace {

// Runs the expression as a script string inside a try, so an error within it comes back as
// "Unknown". "FAILED" means the outer script itself did not run. The expression lands inside a
// quoted literal, so its own quotes must arrive escaped, as the assignments below do.
std::wstring Stamp(const std::wstring& expression) {
    const std::wstring script = L"try((execute \"" + expression + L"\") as string)catch(\"Unknown\")";
    FPValue r;
    if (!ExecuteMAXScriptScript(script.c_str(), true, &r, mxs::RunMode::RestrictedExecute)) return L"FAILED";
    return r.type == TYPE_STRING ? r.AsString() : L"not a string";
}

}  // namespace

TEST(PathNames, FindSceneNodesByName) {
    hostapp::InstallHostBuiltins();
    Interface* ip = GetCOREInterface();
    // The scene is shared, so it is reset before and after the test.
    ip->ResetToDefaults();
    INode* box = ip->CreateNode(L"Box001");
    ip->CreateNode(L"Box 002");
    struct {
        const wchar_t* expression;
        std::wstring result;
    } cases[] = {
        {L"$Box001.name", L"Box001"},
        {L"$'Box 002'.name", L"Box 002"},
        {L"$Box001.handle", std::to_wstring(box->GetHandle())},
        {L"$Box001 == $Box001", L"true"},
        {L"$Nothing == undefined", L"true"},
        {L"$Nothing.name", L"Unknown"},  // a property of undefined
    };
    for (const auto& c : cases) EXPECT_EQ(Stamp(c.expression), c.result) << c.expression;
    // Reading is all a stamp may do with a node.
    EXPECT_EQ(Stamp(L"$Box001.name = \\\"x\\\""), L"Unknown");
    EXPECT_EQ(Stamp(L"setAppData $Box001 1 \\\"x\\\""), L"Unknown");
    // The returned text alone would not prove that nothing was written, so the node's name and app
    // data are read directly.
    EXPECT_STREQ(box->GetName(), L"Box001");
    EXPECT_EQ(box->GetAppDataChunk(Class_ID(0x5A9D3C66, 0x2B1A7A51), 0, 1), nullptr);
    FPValue r;
    // Run without the try wrapper, so the failure shows in the call's own result.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"$", true, &r));  // a path needs a name
    EXPECT_FALSE(ExecuteMAXScriptScript(L"$'open", true, &r));
    ip->ResetToDefaults();
}
