// Restricted evaluation through the stamp template: any expression ends soon
// with its text or "Unknown", and never changes a global.
#include <string>

#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/maxscript.h"
#include "tests/fuzz/fuzz_common.h"

// Each seed is a bare expression, since the target adds the quoting and the surrounding template
// itself.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds[] = {"1+1",
                           "(local t = 3; t * 2)",
                           "matchPattern \"abcab\" pattern:\"a*b?\"",
                           "for i = 1 to 10 collect i * 2",
                           "#(1, #(2, 3), \"x\", #y) as string",
                           "toUpper (substring \"abcdef\" 2 3)",
                           "filterString \"a,b;c\" \",;\"",
                           "(s = \"a\"; for i = 1 to 5 do s += s; findString s \"aa\")",
                           "(a = #(); append a a; a as string)",
                           "try (throw \"x\") catch (getCurrentException())",
                           "(n = 0; while n < 100 do n += 1; n)",
                           "case 3 of (1: \"a\"; 3: \"c\"; default: 0)"};
    int k = 0;
    for (const char* s : seeds) keldra_fuzz::WriteSeed("expr" + std::to_string(k++), s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    // The witness global is made once, by ordinary execution; the restricted runs that follow must
    // leave it at 1.
    static bool once = [] {
        mxs::TheInterpreter().Execute(L"global fuzzWitness = 1");
        return true;
    }();
    (void)once;
    std::wstring expr;
    for (size_t i = 0; i < size; ++i) {
        wchar_t c = static_cast<wchar_t>(data[i]);
        // Quotes and backslashes are escaped so that the input stays inside the string literal:
        // a"b becomes a\"b. Without this an input could close the literal and run as part of the
        // template.
        if (c == L'"' || c == L'\\') expr += L'\\';
        expr += c;
    }
    // The expression is parsed by execute at run time, inside the try, so a syntax error in it
    // also ends in "Unknown".
    std::wstring cmd = L"try((execute \"" + expr + L"\") as string)catch(\"Unknown\")";
    FPValue r;
    ExecuteMAXScriptScript(cmd.c_str(), true, &r, mxs::RunMode::RestrictedExecute);
    // An input such as fuzzWitness = 2 is what this catches. The result of the evaluation itself
    // is not looked at.
    if (!mxs::TheInterpreter().Execute(L"fuzzWitness").Equals(mxs::Value::Int(1))) std::abort();
    return 0;
}
