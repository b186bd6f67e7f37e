// The MAXScript subset: each construct by a snippet and the value it gives.
#include <gtest/gtest.h>

#include "platform/maxscript/extension.h"
#include "platform/maxscript/maxscript.h"

namespace {

// The value of `code` as `as string` prints it, or the error text.
std::wstring Eval(const std::wstring& code) {
    // Only script errors become text, so a row can expect or reveal one in the same comparison as
    // a value; another kind of exception leaves the function and fails the test. Snippets run in
    // the interpreter that TheInterpreter() returns, so a global set by one call is still there in
    // the next.
    try {
        return mxs::TheInterpreter().Execute(code).AsString();
    } catch (const mxs::RuntimeError& e) {
        return L"ERROR " + e.Describe();
    }
}

// Unlike Eval this has no catch, so a script error escapes and fails the test. The two forms
// differ: `#foo` reads `foo` through Eval, while here `#name` keeps its `#` and a string keeps its
// quotes.
std::wstring PrintForm(const std::wstring& code) { return mxs::TheInterpreter().Execute(code).PrintForm(); }

struct Case {
    const wchar_t* code;
    const wchar_t* expected;
};

TEST(MxsLanguage, SnippetsGiveMaxscriptValues) {
    // Some rows pin rules that are easy to break. Spacing decides what a minus means: `two 10 -3`
    // passes -3 as second argument and gives 10 - (-3) = 13, while `one 10 - 3` subtracts from the
    // call's result and gives 7. `a[2]` counts from 1 and gives 20, but `a.item[2]` counts from 0
    // and gives 30. Integer addition wraps at 32 bits. `for i = 10 to 1 by -3` visits 10, 7, 4 and
    // 1, which sum to 22. `do ... while` tests after the body, so i goes 2, 4, 6, 8.
    const Case cases[] = {
        // literals and printing
        {L"1+1", L"2"},
        {L"true", L"true"},
        {L"on", L"true"},
        {L"off", L"false"},
        {L"undefined", L"undefined"},
        {L"ok", L"OK"},
        {L"2.2", L"2.2"},
        {L"1.0", L"1.0"},
        {L"1.0/3", L"0.333333"},
        {L"1e10", L"1e+10"},
        {L"7/2", L"3"},
        {L"7/2.0", L"3.5"},
        {L"2^10", L"1024"},
        {L"-3 + 1", L"-2"},
        {L"0x10", L"16"},
        {L"0xFFFFFFFF", L"-1"},
        {L"0x7f0012345678L", L"139638282147448L"},
        {L"0x1FL", L"31L"},
        {L"12L + 1", L"13L"},
        {L"2147483647 + 1", L"-2147483648"},
        {L"\"a\\tb\\\"c\\\\\"", L"a\tb\"c\\"},
        {L"@\"C:\\temp\\new\"", L"C:\\temp\\new"},
        {L"#foo", L"foo"},
        {L"#(1, \"a\", #b)", L"#(1, \"a\", #b)"},
        {L"#()", L"#()"},
        {L"[1, 2.5]", L"[1,2.5]"},
        {L"[1, 2, 3]", L"[1,2,3]"},
        {L"color 255 0 0", L"(color 255 0 0)"},
        {L"(color 10 20 30).g", L"20.0"},
        // conversions
        {L"(1+1) as string", L"2"},
        {L"true as string", L"true"},
        {L"\"12\" as integer", L"12"},
        {L"\"2.5\" as float", L"2.5"},
        {L"\"abc\" as integer", L"undefined"},
        {L"2.7 as integer", L"2"},
        {L"5 as float", L"5.0"},
        {L"\"x\" as name == #X", L"true"},
        {L"classOf 1", L"Integer"},
        {L"classOf \"s\" == String", L"true"},
        {L"classOf #(1)", L"Array"},
        // operators
        {L"\"ab\" + \"cd\"", L"abcd"},
        {L"3 > 2 and 2 > 1", L"true"},
        {L"not (1 == 2) or false", L"true"},
        {L"false and undefined_call()", L"false"},
        {L"1 == 1.0", L"true"},
        {L"\"a\" != \"A\"", L"true"},
        {L"#abc == #ABC", L"true"},
        {L"\"abc\" < \"abd\"", L"true"},
        {L"[1,2] + [3,4]", L"[4,6]"},
        // variables, scopes, case-insensitive names
        {L"(local a = 5; A + 1)", L"6"},
        {L"::mxsTestGlobal = 4; mxsTESTglobal * 2", L"8"},
        {L"(x = 1; x += 2; x *= 3; x -= 1; x /= 2; x)", L"4"},
        {L"global mxsTestG2 = 10; (local mxsTestG2 = 1; ::mxsTestG2)", L"10"},
        // control flow
        {L"if 1 < 2 then \"yes\" else \"no\"", L"yes"},
        {L"if false do 1", L"undefined"},
        {L"(s = 0; for i = 1 to 10 do s += i; s)", L"55"},
        {L"(s = 0; for i = 10 to 1 by -3 do s += i; s)", L"22"},
        {L"for i in #(1,2,3) collect i * i", L"#(1, 4, 9)"},
        {L"for i = 1 to 6 where (mod i 2) == 0 collect i", L"#(2, 4, 6)"},
        {L"(i = 0; while i < 5 do i += 1; i)", L"5"},
        {L"(i = 0; do i += 2 while i < 7; i)", L"8"},
        {L"(for i = 1 to 10 do (if i == 3 then exit with i); 0)", L"0"},
        {L"for i = 1 to 5 collect (if i == 2 then continue; i)", L"#(1, 3, 4, 5)"},
        {L"try (throw \"bad\") catch (getCurrentException())", L"-- Runtime error: bad"},
        {L"try (1 + \"a\") catch \"caught\"", L"caught"},
        {L"case 3 of (1: \"one\"; 3: \"three\"; default: \"many\")", L"three"},
        {L"case of (false: 1; (2 > 1): 2)", L"2"},
        // functions
        {L"(fn add a b = a + b; add 2 3)", L"5"},
        {L"(fn f a k:10 = a * k; (f 2) + (f 2 k:3))", L"26"},
        {L"(fn g a = (if a > 0 do return \"pos\"; \"neg\"); (g 1) + (g -1))", L"posneg"},
        {L"(fn h = 42; h())", L"42"},
        {L"(fn mxsHelper x = x * 2; global mxsUsesHelper; fn mxsUsesHelper x = mxsHelper x); mxsUsesHelper 4",
         L"8"},
        {L"(fn fact n = if n <= 1 then 1 else n * fact (n - 1); fact 10)", L"3628800"},
        {L"(fn two a b = b; two 12816 -1.500000)", L"-1.5"},
        {L"(fn two a b = a - b; two 10 -3)", L"13"},
        {L"(fn two a b = a - b; (two 10 1) - 3)", L"6"},
        {L"(fn one a = a; one 10 - 3)", L"7"},
        // arrays, indexing, .item[]
        {L"(a = #(10, 20, 30); a[2])", L"20"},
        {L"(a = #(10, 20, 30); a.item[2])", L"30"},
        {L"(a = #(1); a[3] = 5; a)", L"#(1, undefined, 5)"},
        {L"(a = #(1,2); append a 3; a.count)", L"3"},
        {L"(a = #(1,2); b = copy a; b[1] = 9; a[1])", L"1"},
        {L"\"hello\"[2]", L"e"},
        {L"findItem #(4,5,6) 5", L"2"},
        // strings
        {L"matchPattern \"vray_2_40\" pattern:\"*_2_*\"", L"true"},
        {L"matchPattern \"ABC\" pattern:\"a*\" ignoreCase:false", L"false"},
        {L"substring \"abcdef\" 2 3", L"bcd"},
        {L"findString \"abcdef\" \"cd\"", L"3"},
        {L"toUpper \"abc\"", L"ABC"},
        {L"filterString \"a,b,,c\" \",\"", L"#(\"a\", \"b\", \"c\")"},
        // printing whole arrays
        {L"(for i = 1 to 25 collect i) as string",
         L"#(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, ...)"},
        {L"with printAllElements on (for i = 1 to 22 collect i) as string",
         L"#(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22)"},
        // execute
        {L"execute \"1 + 2\"", L"3"},
        {L"try((execute \"1+1\") as string)catch(\"Unknown\")", L"2"},
        {L"try((execute \"undefined.foo\") as string)catch(\"Unknown\")", L"Unknown"},
        {L"globalVars.isGlobal #mxsTestGlobal", L"true"},
        {L"-- a comment\n/* block\ncomment */ 5 \\\n + 1", L"6"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the printed
    // snippet tells which row failed, as the rows have no names.
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.code), c.expected) << "code: " << testing::PrintToString(std::wstring(c.code));
}

TEST(MxsLanguage, PrintFormQuotesStringsAndMarksNames) {
    // The script string holds a"b; the print form has to put back both the outer quotes and the
    // backslash, so the output equals the source literal.
    EXPECT_EQ(PrintForm(L"\"a\\\"b\""), L"\"a\\\"b\"");
    EXPECT_EQ(PrintForm(L"#name"), L"#name");
    EXPECT_EQ(PrintForm(L"5L"), L"5L");
}

TEST(MxsLanguage, LineEndsSeparateExpressionsAndEndCallArguments) {
    // "f\n1" is a call of f without arguments followed by 1, not "f 1".
    EXPECT_EQ(Eval(L"(fn f x:0 = x + 100; y = f\n1)"), L"1");
    // Nothing here gives f2 a value, so z becomes undefined and the second line reads it back.
    // Were the line end ignored, z would be taken as an argument and f2 would be called.
    EXPECT_EQ(Eval(L"(z = f2\nz)"), L"undefined");
    // A line that ends in an operator is not finished, so here the line end must not separate
    // expressions.
    EXPECT_EQ(Eval(L"(a = 1 +\n 2; a)"), L"3");
    // `else` and `catch` may stand on a later line than the block they follow, so the parser must
    // look past line ends before it decides that the `if` or `try` is over.
    EXPECT_EQ(Eval(L"if true then\n(\n 1\n)\nelse\n(\n 2\n)"), L"1");
    EXPECT_EQ(Eval(L"try\n(\nthrow \"x\"\n)\ncatch\n(\n\"c\"\n)"), L"c");
}

// The checks share one rollout and build on each other's state, so they can't be reordered freely:
// bump 2 and bump 3 leave counter at 5, which describe then prints as r5.
TEST(MxsLanguage, RolloutLocalsAndFunctionsReachableFromOutside) {
    const wchar_t* script =
        LR"(
        global MxsTestRol
        rollout MxsTestRol "This is a helper module for tests." width:500 height:100
        (
            local root, counter = 0
            local label = "r"
            dotNetControl Panel "System.Windows.Forms.Panel" width:500 height:100 pos:[0,0]
            timer clock interval:250 active:false
            fn bump n = (counter += n; counter)
            fn describe = label + (counter as string)
            fn early x = (if x do return #early; #late)
            on MxsTestRol open do (label = "opened")
            on clock tick do (clock.active = false; counter = -1)
            on MxsTestRol resized size do (label = size as string)
        )
        true
    )";
    // The script's last expression is `true`, and that value, not the rollout definition, is what
    // comes back in the result.
    FPValue result;
    ASSERT_TRUE(ExecuteMAXScriptScript(script, true, &result));
    EXPECT_EQ(result.type, TYPE_BOOL);
    EXPECT_TRUE(result.b);

    EXPECT_EQ(Eval(L"MxsTestRol.bump 2"), L"2");
    EXPECT_EQ(Eval(L"mxstestrol.BUMP 3"), L"5");
    EXPECT_EQ(Eval(L"MXSTESTROL.describe()"), L"r5");
    // `return` inside the `if` must leave the function early; otherwise the last expression,
    // #late, would be the result in both calls.
    EXPECT_EQ(Eval(L"MxsTestRol.early true"), L"early");
    EXPECT_EQ(Eval(L"MxsTestRol.Early false"), L"late");
    EXPECT_EQ(Eval(L"MxsTestRol.title"), L"This is a helper module for tests.");
    // Assigning from outside changes the very local that the rollout's functions read, so describe
    // sees 7.
    EXPECT_EQ(Eval(L"MxsTestRol.counter = 7; MxsTestRol.describe()"), L"r7");
    EXPECT_EQ(Eval(L"MxsTestRol.panel.width"), L"500");
    EXPECT_EQ(Eval(L"MxsTestRol.root"), L"undefined");
    // getProperty takes a name in any case, and setProperty below takes a plain string for the
    // same local.
    EXPECT_EQ(Eval(L"getProperty MxsTestRol #COUNTER"), L"7");
    EXPECT_EQ(Eval(L"setProperty MxsTestRol \"counter\" 8; MxsTestRol.counter"), L"8");
    EXPECT_EQ(Eval(L"(hasProperty MxsTestRol #label) and not (isProperty MxsTestRol #nothing)"), L"true");
    EXPECT_EQ(Eval(L"findItem (getPropNames MxsTestRol) #bump > 0"), L"true");
    // The names are those the timer was declared with, in the order written.
    EXPECT_EQ(Eval(L"with printAllElements on (getPropNames MxsTestRol.clock) as string"),
              L"#(#interval, #active)");

    auto rol = mxs::FindRollout(L"mxsTESTrol");
    // ASSERT, because the lines below dereference rol.
    ASSERT_NE(rol, nullptr);
    rol->Open(mxs::TheInterpreter());
    EXPECT_EQ(Eval(L"MxsTestRol.label"), L"opened");
    // Fire matches control and event without regard to case and returns true when a handler
    // exists. The tick handler changes both the control's property and a rollout local, which the
    // next two lines check.
    EXPECT_TRUE(rol->Fire(mxs::TheInterpreter(), L"Clock", L"Tick"));
    EXPECT_EQ(Eval(L"MxsTestRol.counter"), L"-1");
    EXPECT_EQ(Eval(L"MxsTestRol.clock.active"), L"false");
    // The point is bound to the handler's `size` parameter, and its text has no space after the
    // comma.
    EXPECT_TRUE(rol->Fire(mxs::TheInterpreter(), L"MxsTestRol", L"resized", {mxs::Value::Point2(300, 50)}));
    EXPECT_EQ(Eval(L"MxsTestRol.label"), L"[300,50]");
    // The clock has no `pressed` handler, so Fire reports false instead of raising an error.
    EXPECT_FALSE(rol->Fire(mxs::TheInterpreter(), L"clock", L"pressed"));
}

TEST(MxsLanguage, KeywordArgumentsReachNativeFunctions) {
    std::wstring seen;
    mxs::RegisterFunction(
        L"mxsTestRemoveScripts",
        [&](mxs::Interpreter&, mxs::CallArgs& a) {
            a.Expect(L"RemoveScripts", 0);
            // The script writes `id:` and the lookup asks for `ID`, so keyword names match in any
            // case. The pointer is null when the keyword was not given.
            const mxs::Value* id = a.Key(L"ID");
            seen = id ? id->PrintForm() : L"none";
            return mxs::Value::Ok();
        },
        mxs::Effect::Writes);
    EXPECT_EQ(Eval(L"mxsTestRemoveScripts id:#Keldra"), L"OK");
    // The leading # shows that the argument arrived as a name and not as a string.
    EXPECT_EQ(seen, L"#Keldra");
    // Without this the interpreter would keep a function that writes to a destroyed string.
    mxs::UnregisterGlobal(L"mxsTestRemoveScripts");
}

}  // namespace
