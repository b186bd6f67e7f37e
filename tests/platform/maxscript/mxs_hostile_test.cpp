// Hostile MAXScript: values nested or linked beyond reason, and stamp
// expressions that try to spend unbounded time or memory. Each ends with a
// bounded result or "Unknown"; none crashes the host.
#include <gtest/gtest.h>

#include <string>

#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/maxscript.h"

namespace {

std::wstring Eval(const std::wstring& code) {
    FPValue r;
    if (!ExecuteMAXScriptScript(code.c_str(), true, &r)) return L"ERROR";
    return r.type == TYPE_STRING ? r.AsString() : std::to_wstring(r.AsInt());
}

// The stamp template around an expression, run as the stamper runs it.
std::wstring Stamp(const std::wstring& expr) {
    std::wstring escaped;
    for (wchar_t c : expr) {
        if (c == L'"' || c == L'\\') escaped += L'\\';
        escaped += c;
    }
    std::wstring cmd = L"try((execute \"" + escaped + L"\") as string)catch(\"Unknown\")";
    FPValue r;
    if (!ExecuteMAXScriptScript(cmd.c_str(), true, &r, mxs::RunMode::RestrictedExecute)) return L"FAILED";
    return r.AsString();
}

}  // namespace

TEST(MxsHostile, DeeplyNestedArraysFreeAndPrintWithoutRecursion) {
    // Far more levels than the stack has room for frames: freed when the
    // variable lets go, printed to a bounded depth.
    EXPECT_EQ(Eval(L"(global mxsDeep = #(); for i = 1 to 200000 do mxsDeep = #(mxsDeep); "
                   L"s = mxsDeep as string; mxsDeep = undefined; s.count)"),
              std::to_wstring(100 * 3 + 6));
    // A self-containing array prints where it meets itself again as "#(...)"
    // (each test breaks its cycle again: values are counted references).
    EXPECT_EQ(Eval(L"(a = #(1, \"x\"); append a a; append a #(a); s = a as string; "
                   L"deleteItem a 4; deleteItem a 3; s)"),
              L"#(1, \"x\", #(...), #(#(...)))");
    FPValue r;
    EXPECT_TRUE(ExecuteMAXScriptScript(
        L"(a = #(1); append a a; print a; k = a[2][2][2][1]; deleteItem a 2; k)", true, &r));
    EXPECT_EQ(r.AsInt(), 1);
}

TEST(MxsHostile, StampExpressionsAreBoundedByWorkAndMemory) {
    // A string of 2^19 characters, made in 19 doublings.
    const std::wstring big = L"s = \"a\"; for i = 1 to 19 do s += s; ";
    struct Case {
        const wchar_t* what;
        std::wstring expr;
        const wchar_t* result;
    } cases[] = {
        {L"cheap work still runs", L"(" + big + L"s.count)", L"524288"},
        {L"a pattern that backtracks on every character",
         L"(" + big + L"p = \"*\" + (substring s 1 200000) + \"b\"; matchPattern s pattern:p)", L"Unknown"},
        {L"a search of the same kind", L"(" + big + L"findString s ((substring s 1 200000) + \"b\"))",
         L"Unknown"},
        {L"converting a huge string over and over", L"(" + big + L"for i = 1 to 100000 do toUpper s; 1)",
         L"Unknown"},
        {L"collecting copies of it",
         L"(" + big + L"a = #(); for i = 1 to 200 do append a (s + \"x\"); a.count)", L"Unknown"},
        {L"growing an array by index", L"(a = #(); for i = 1 to 20 do a[i * 500000] = 1; a.count)",
         L"Unknown"},
        {L"printing what shares itself",
         L"(" + big + L"a = #(s, s); for i = 1 to 30 do a = #(a, a); a as string)", L"Unknown"},
        {L"catching the limit buys nothing", L"(for i = 1 to 1000 do try (while true do ()) catch (); 1)",
         L"Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stamp(c.expr), c.result) << testing::PrintToString(std::wstring(c.what));
}
