// ExecuteMAXScriptScript as the plug-in uses it: command texts against a test
// root object, results read as the plug-in reads them, errors quiet and not
// quiet, re-entrance, restricted evaluation and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/maxscript/extension.h"
#include "platform/maxscript/listener.h"
#include "platform/maxscript/maxscript.h"

namespace {

using mxs::CallArgs;
using mxs::Interpreter;
using mxs::Value;

// Stands in for the UI's root object: the command entry points by arity.
class TestRoot : public mxs::HostObject {
public:
    // The error for an unknown member quotes this name: ErrorsArePrintedUnlessQuiet expects it as
    // <dotNetObject>.
    std::wstring ClassName() const override { return L"dotNetObject"; }
    // Holds the third argument of the latest Command that had one. A shorter Command leaves the
    // old text in place, and the value carries over between tests because they share one root.
    std::wstring lastText;
    // SetColorCommand replaces all three values and GetColorCommand reads them back, so the length
    // stays 3, which the restricted test counts on.
    std::vector<float> white{0.9f, 1.0f, 1.1f};
    float gamma = 1.0f;

    // Restricted runs depend on this answer. Every name but GetColorCommand counts as writing, so
    // the stamp test gets "Unknown" for Command 12560 0, although that id only echoes its
    // argument.
    bool MemberWrites(const std::wstring& name) const override {
        return !mxs::EqualsNoCase(name, L"GetColorCommand");
    }
    // Only gamma can be read as a property. False says the name is not one; a script naming a
    // member that CallMember does not know either gets the "Unknown property" error.
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        if (mxs::EqualsNoCase(name, L"gamma")) {
            out = Value::Float(gamma);
            return true;
        }
        return false;
    }
    // True means the name was handled and out is set, false that the name is unknown. Each branch
    // that takes arguments calls Expect before it indexes them, so a wrong count ends in a script
    // error and not in a read past the list.
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (mxs::EqualsNoCase(name, L"Command")) {
            a.Expect(L"Command", 1, 3);
            int id = a[0].ToInt();
            // A missing second argument counts as 0, so the one-argument form needs no branch of
            // its own.
            int v = a.size() > 1 ? a[1].ToInt() : 0;
            if (a.size() > 2) lastText = a[2].ToStringRef();
            // Id 12544 gives 1 and id 12560 echoes the second argument. Any other id gives 1 if a
            // text came along and 0 if not: 4352 0 @"..." gives 1.
            out = Value::Int(id == 12544 ? 1 : id == 12560 ? v : a.size() > 2 ? 1 : 0);
            return true;
        }
        if (mxs::EqualsNoCase(name, L"FloatCommand")) {
            a.Expect(L"FloatCommand", 2);
            int id = a[0].ToInt();
            // Id 13072 stores the second argument and answers 0. Id 13056 answers the stored value
            // and ignores the second argument, which must still be there because Expect wants
            // exactly two.
            if (id == 13072) {
                gamma = a[1].ToFloat();
                out = Value::Float(0.0f);
            } else
                out = Value::Float(id == 13056 ? gamma : 0.0f);
            return true;
        }
        if (mxs::EqualsNoCase(name, L"StringCommand")) {
            a.Expect(L"StringCommand", 2);
            // 16384 with 0 gives "filter-0"; any other id gives an empty string.
            out = Value::String(a[0].ToInt() == 16384 ? L"filter-" + std::to_wstring(a[1].ToInt()) : L"");
            return true;
        }
        if (mxs::EqualsNoCase(name, L"GetColorCommand")) {
            a.Expect(L"GetColorCommand", 1);
            // The id is required but not looked at. The caller receives this array of floats as
            // TYPE_FLOAT_TAB.
            std::vector<Value> items;
            for (float f : white) items.push_back(Value::Float(f));
            out = Value::Array(std::move(items));
            return true;
        }
        if (mxs::EqualsNoCase(name, L"SetColorCommand")) {
            a.Expect(L"SetColorCommand", 4);
            // a[0] is the id, so the three components start at index 1.
            white = {a[1].ToFloat(), a[2].ToFloat(), a[3].ToFloat()};
            out = Value::Int(1);
            return true;
        }
        // A plain C++ exception, not one of the interpreter's own, to check that it comes out as a
        // script error carrying the same text.
        if (mxs::EqualsNoCase(name, L"Fail")) throw std::runtime_error("the member failed");
        if (mxs::EqualsNoCase(name, L"Reenter")) {
            // A member that runs MAXScript itself, as the UI does through ExecuteMaxScript.
            a.Expect(L"Reenter", 1);
            // The inner run is quiet and has its own result, so it can't disturb the outer one.
            // Adding 1 on success shows that the value passed through here; -1 marks an inner
            // failure.
            FPValue inner;
            bool ok = ExecuteMAXScriptScript(a[0].ToStringRef().c_str(), true, &inner);
            out = ok ? Value::Int(inner.AsInt() + 1) : Value::Int(-1);
            return true;
        }
        return false;
    }
};

// All tests here share one root object, one rollout and one interpreter, so globals, gamma, white
// and lastText survive from test to test. A test that needs a certain value sets it first.
class MxsHost : public testing::Test {
protected:
    // Runs once, before the first test. The order matters: root_ must exist and mxsTestMakeRoot
    // must be registered before the script runs, since its last line already calls the loader.
    static void SetUpTestSuite() {
        root_ = std::make_shared<TestRoot>();
        mxs::RegisterFunction(
            L"mxsTestMakeRoot", [](Interpreter&, CallArgs&) { return Value::Object(root_); },
            mxs::Effect::Writes);
        // The loader ignores ptr, so the address is only a number to parse and is never read
        // through. It stores the root object in the rollout's local and returns size, here 4096.
        // Later command texts reach the object as Keldra2Rol.Root.
        ASSERT_TRUE(
            ExecuteMAXScriptScript(LR"(
            global Keldra2Rol
            rollout Keldra2Rol "helper"
            (
                local root, history
                fn loadAssembliesFromPointer ptr size = (root = mxsTestMakeRoot(); size)
            )
            Keldra2Rol.loadAssembliesFromPointer 0x7f0012345678L 4096
        )",
                                   false));
    }
    static std::shared_ptr<TestRoot> root_;
};
// A static member that is not inline needs this one definition outside the class.
std::shared_ptr<TestRoot> MxsHost::root_;

TEST_F(MxsHost, StartupLoaderCallGivesItsStatusAsInteger) {
    FPValue r;
    // Checks that a 64-bit literal with leading zeros and the L suffix parses. Running the loader
    // again is harmless to later tests, because mxsTestMakeRoot hands back the same root_ each
    // time.
    ASSERT_TRUE(
        ExecuteMAXScriptScript(L"Keldra2Rol.loadAssembliesFromPointer 0x00007F0012345678L 1234", false, &r));
    EXPECT_EQ(r.type, TYPE_INT);
    EXPECT_EQ(r.AsInt(), 1234);
}

TEST_F(MxsHost, CommandFormsRunQuietlyAndReadBack) {
    wchar_t buf[512];
    FPValue r;
    // The second argument of swprintf is the room in characters, terminator included. This text
    // takes 29 and the terminator one more, so it fits in 34; a longer one would make the call
    // fail.
    std::swprintf(buf, 34, L"Keldra2Rol.Root.Command %i", 12544);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    EXPECT_EQ(r.type, TYPE_INT);
    EXPECT_EQ(r.AsInt(), 1);

    std::swprintf(buf, 48, L"Keldra2Rol.Root.Command %i %i", 12560, 1);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    // The 1 is the echoed second argument of id 12560, not a general success code.
    EXPECT_EQ(r.AsInt(), 1);

    // %ls takes a wide string on each platform. The doubled backslashes are C++ escapes; the
    // script sees single ones, and the verbatim @ string keeps them as they are.
    std::swprintf(buf, 512, L"Keldra2Rol.Root.Command %i %i @\"%ls\"", 4352, 0, L"C:\\stamps\\a_b.stp");
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    EXPECT_EQ(r.AsInt(), 1);
    EXPECT_EQ(root_->lastText, L"C:\\stamps\\a_b.stp");

    // %f writes six decimals, so the script reads 2.200000 and the stored float equals 2.2f.
    std::swprintf(buf, 64, L"Keldra2Rol.Root.FloatCommand %i %f", 13072, 2.2);
    EXPECT_STREQ(buf, L"Keldra2Rol.Root.FloatCommand 13072 2.200000");
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    // The 0.0 only fills the argument count. The value read back is the one the command before it
    // stored.
    std::swprintf(buf, 64, L"Keldra2Rol.Root.FloatCommand %i %f", 13056, 0.0);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    EXPECT_EQ(r.type, TYPE_FLOAT);
    EXPECT_FLOAT_EQ(r.AsFloat(), 2.2f);

    // Were the minus read as a subtraction, 12816 -1.500000 would be a single argument and Expect
    // would refuse the call.
    std::swprintf(buf, 64, L"Keldra2Rol.Root.FloatCommand %i %f", 12816, -1.5);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));  // "-1.500000" is the second argument

    std::swprintf(buf, 64, L"Keldra2Rol.Root.StringCommand %i %i", 16384, 0);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    EXPECT_EQ(r.type, TYPE_STRING);
    EXPECT_EQ(r.AsString(), L"filter-0");

    // 0.5, 0.25 and 1.0 are exact in binary, so the vectors can be compared with plain equality
    // after the trip through text.
    std::swprintf(buf, 128, L"Keldra2Rol.Root.SetColorCommand %i %f %f %f", 21040, 0.5, 0.25, 1.0);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    std::swprintf(buf, 64, L"Keldra2Rol.Root.GetColorCommand %i", 21024);
    ASSERT_TRUE(ExecuteMAXScriptScript(buf, true, &r));
    EXPECT_EQ(r.type, TYPE_FLOAT_TAB);
    EXPECT_EQ(r.AsFloatTab(), (std::vector<float>{0.5f, 0.25f, 1.0f}));

    // The frame command arrives in parentheses, the rollout in either case.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"(keldra2Rol.root.Command 12544)", true, &r));
    EXPECT_EQ(r.AsInt(), 1);
}

TEST_F(MxsHost, TextWithQuotesReplacedArrivesAsOneArgument) {
    // The sender replaces each double quote by an underscore; backslashes stand for themselves.
    std::wstring name = L"my \"best\" preset\\x";
    for (auto& c : name)
        if (c == L'"') c = L'_';
    std::wstring cmd = L"Keldra2Rol.Root.Command 24672 0 @\"" + name + L"\"";
    FPValue r;
    ASSERT_TRUE(ExecuteMAXScriptScript(cmd.c_str(), true, &r));
    EXPECT_EQ(root_->lastText, L"my _best_ preset\\x");

    // A verbatim string ends at its first double quote: an unreplaced quote
    // ends the text there, and what follows is not taken as part of it.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.Command 4352 0 @\"a\"b\"", true, &r));
    // The first string closes before the plus, so two strings are joined, and the backslash before
    // the a stays a backslash.
    EXPECT_EQ(mxs::TheInterpreter().Execute(L"@\"C:\\a\" + \"b\"").AsString(), L"C:\\ab");
}

TEST_F(MxsHost, ErrorsArePrintedUnlessQuiet) {
    // The listener is shared by the whole program, so lines left by earlier runs must go before an
    // empty one can prove anything.
    the_listener->Clear();
    FPValue r;
    EXPECT_FALSE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.NoSuchMember 1", true, &r));
    // After a failed run the result reads as void and as 0, so a 0 alone does not tell failure
    // from a command that answered 0. The return value does.
    EXPECT_EQ(r.type, TYPE_VOID);
    EXPECT_EQ(r.AsInt(), 0);
    EXPECT_TRUE(the_listener->Lines().empty());

    EXPECT_FALSE(ExecuteMAXScriptScript(L"x = 1\nKeldra2Rol.Root.NoSuchMember 1", false, &r));
    auto lines = the_listener->Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Positions count from zero over the whole text. The first line takes 6 characters with its
    // newline and "Keldra2Rol.Root" another 15, so 21 is the dot before NoSuchMember. Lines count
    // from one.
    EXPECT_EQ(lines[0], L"-- Error occurred in anonymous codeblock; filename: ; position: 21; line: 2");
    EXPECT_EQ(lines[1], L"-- Unknown property: \"NoSuchMember\" in <dotNetObject>");

    the_listener->Clear();
    EXPECT_FALSE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.Fail()", false));
    ASSERT_EQ(the_listener->Lines().size(), 2u);
    EXPECT_EQ(the_listener->Lines()[1], L"-- Runtime error: the member failed");
}

TEST_F(MxsHost, MemberMayReenterTheInterpreter) {
    FPValue r;
    // The inner Command gives 1, Reenter makes it 2, and the + 1 outside the parentheses makes it
    // 3. The open block with its local shows that the outer run resumes where it was.
    ASSERT_TRUE(ExecuteMAXScriptScript(
        L"(local a = 40; Keldra2Rol.Root.Reenter \"Keldra2Rol.Root.Command 12544\") + 1", true, &r));
    EXPECT_EQ(r.AsInt(), 3);
    // An error inside the inner run stays there.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.Reenter \"undefined.x\"", true, &r));
    EXPECT_EQ(r.AsInt(), -1);
}

TEST_F(MxsHost, StampTemplateRunsItsExpressionRestricted) {
    // Puts the expression inside a quoted string, so its double quotes are escaped. Backslashes
    // are not, which is enough here because no expression below contains one.
    auto stamp = [](const std::wstring& expr) {
        std::wstring escaped;
        for (wchar_t c : expr) {
            if (c == L'"') escaped += L'\\';
            escaped += c;
        }
        std::wstring cmd = L"try((execute \"" + escaped + L"\") as string)catch(\"Unknown\")";
        FPValue r;
        // The template's own catch turns an error in the expression into "Unknown". "FAILED" would
        // mean that the whole command failed, outside what the catch covers.
        if (!ExecuteMAXScriptScript(cmd.c_str(), true, &r, mxs::RunMode::RestrictedExecute))
            return std::wstring(L"FAILED");
        return r.AsString();
    };
    EXPECT_EQ(stamp(L"1+1"), L"2");
    EXPECT_EQ(stamp(L"\"f\" + (12 as string)"), L"f12");
    EXPECT_EQ(stamp(L"(local t = 3; t * 2)"), L"6");
    // Holds in any test order: gamma is 1.0 at the start and 2.2 after the command test.
    EXPECT_EQ(stamp(L"Keldra2Rol.root.gamma > 0"), L"true");               // property reads
    EXPECT_EQ(stamp(L"(Keldra2Rol.root.GetColorCommand 1).count"), L"3");  // a member that only reads
    EXPECT_EQ(stamp(L"matchPattern \"abc\" pattern:\"a*\""), L"true");

    // The target needs a known value first, so that the check after the refused writes can tell an
    // untouched global from a changed one.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"global mxsStampTarget = 1", true));
    EXPECT_EQ(stamp(L"mxsStampTarget = 5"), L"Unknown");
    EXPECT_EQ(stamp(L"mxsStampNew = 5"), L"Unknown");
    EXPECT_EQ(stamp(L"::mxsStampTarget += 1"), L"Unknown");
    EXPECT_EQ(stamp(L"global mxsStampNew2 = 1"), L"Unknown");
    EXPECT_EQ(stamp(L"Keldra2Rol.root = undefined"), L"Unknown");
    EXPECT_EQ(stamp(L"Keldra2Rol.Root.Command 12560 0"), L"Unknown");  // a call that writes
    // The restriction carries into a nested execute, so wrapping a write in another string does
    // not lift it.
    EXPECT_EQ(stamp(L"execute \"mxsStampTarget = 7\""), L"Unknown");
    EXPECT_EQ(stamp(L"filein \"/dev/null\""), L"Unknown");
    EXPECT_EQ(stamp(L"fn evil = (::mxsStampTarget = 9)"), L"Unknown");
    EXPECT_EQ(stamp(L"rollout r \"x\" ()"), L"Unknown");
    EXPECT_EQ(stamp(L"while true do ()"), L"Unknown");  // bounded
    // The array belongs to the expression itself, yet assigning to one of its elements is refused
    // all the same.
    EXPECT_EQ(stamp(L"(a = #(1); a[1] = 2)"), L"Unknown");
    // A function defined by trusted code runs restricted when an expression calls it.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"fn mxsSetter = (::mxsStampTarget = 3; 1)", true));
    EXPECT_EQ(stamp(L"mxsSetter()"), L"Unknown");
    // "Unknown" alone would also fit a write that happened before the error. The value still being
    // 1, and mxsStampNew undefined, shows that the writes never took place.
    EXPECT_EQ(mxs::TheInterpreter().Execute(L"mxsStampTarget").AsString(), L"1");
    EXPECT_EQ(mxs::TheInterpreter().Execute(L"mxsStampNew").AsString(), L"undefined");

    // The same template run normally does what it says.
    FPValue r;
    ASSERT_TRUE(ExecuteMAXScriptScript(L"try((execute \"mxsStampTarget = 5\") as string)catch(\"Unknown\")",
                                       true, &r));
    EXPECT_EQ(r.AsString(), L"5");
}

TEST_F(MxsHost, BadInputGivesErrorsNotCrashes) {
    // Each case pairs a text with the full error description, so a change in wording fails here
    // too.
    struct Bad {
        const wchar_t* code;
        const wchar_t* error;
    } cases[] = {
        {L"\"abc", L"-- Syntax error: unterminated string"},
        {L"@\"abc", L"-- Syntax error: unterminated string"},
        {L"/* open", L"-- Syntax error: unterminated comment"},
        {L"(1 + 2", L"-- Syntax error: expected ')', got end of script"},
        {L"noSuchFunction 1",
         L"-- Type error: Call needs function or class, got: undefined (noSuchFunction is not defined)"},
        {L"undefined.width", L"-- Unknown property: \"width\" in undefined"},
        {L"(fn f a b = a; f 1)", L"-- Argument count error: f wanted 2, got 1"},
        {L"(fn r n = r (n + 1); r 0)", L"-- Runtime error: Stack overflow"},
        {L"(global mxsRecE; fn mxsRecE = execute \"mxsRecE()\"; mxsRecE())",
         L"-- Runtime error: Stack overflow"},
        {L"1 / 0", L"-- Runtime error: Integer divide by zero"},
        {L"#(1)[0]", L"-- Runtime error: Array index must be positive number, got: 0"},
        {L"1 + \"a\"", L"-- Type error: No \"\"+\"\" function for 1"},
        {L"if 1 then 2", L"-- Type error: if needs a BooleanClass, got: 1"},
        {L"x = 1 y = 2", L"-- Syntax error: expected end of expression, got \"y\""},
        {L"filein \"/nonexistent/file.ms\"",
         L"-- Runtime error: fileIn: can't open file - /nonexistent/file.ms"},
        {L"pi = 3", L"-- Runtime error: Cannot assign to the constant pi"},
    };
    // Execute is called directly because it throws, where ExecuteMAXScriptScript would only return
    // false. ADD_FAILURE records the failure without ending the test, so the remaining cases still
    // run.
    for (auto& c : cases) {
        try {
            mxs::TheInterpreter().Execute(c.code);
            ADD_FAILURE() << "no error for " << testing::PrintToString(std::wstring(c.code));
        } catch (const mxs::RuntimeError& e) {
            EXPECT_EQ(e.Describe(), c.error) << testing::PrintToString(std::wstring(c.code));
        }
    }
    // Both texts nest 5000 levels and must come back as errors instead of exhausting the native
    // stack. The parentheses are never closed, so they are bad syntax as well; the row of "not" is
    // a complete expression and can only fail for its depth.
    std::wstring deep(5000, L'(');
    EXPECT_FALSE(ExecuteMAXScriptScript(deep.c_str(), true));
    std::wstring nots;
    for (int i = 0; i < 5000; ++i) nots += L"not ";
    EXPECT_FALSE(ExecuteMAXScriptScript((nots + L"true").c_str(), true));
}

TEST_F(MxsHost, FileinRunsAFileAtGlobalScope) {
    auto path = std::filesystem::temp_directory_path() / "mxs_filein_test.ms";
    {
        // The inner scope closes the stream, so the text is on disk before filein opens the file.
        std::ofstream f(path);
        f << "global mxsFromFile = \"loaded\"\nfn mxsFileFn a = a * 2\nmxsFileFn 21\n";
    }
    FPValue r;
    std::wstring cmd = L"(filein @\"" + path.wstring() + L"\")";
    ASSERT_TRUE(ExecuteMAXScriptScript(cmd.c_str(), false, &r));
    // filein gives the value of the last expression in the file: mxsFileFn 21 is 21 * 2.
    EXPECT_EQ(r.AsInt(), 42);
    // filein ran inside parentheses, yet the file's global is visible to a separate run.
    EXPECT_EQ(mxs::TheInterpreter().Execute(L"mxsFromFile").AsString(), L"loaded");
    std::filesystem::remove(path);
}

// A file runs one expression at a time, as the host evaluates it: what comes
// before an error has run, and the error names the file (from filein too).
TEST_F(MxsHost, FilesRunExpressionByExpressionAndErrorsNameTheFile) {
    // Each text counts its progress in mxsFileSteps. In the last case the unknown function fails
    // after the first assignment, so 1 remains and the 3 is never stored. The error is a fragment
    // looked for in the output, not the whole line.
    struct Case {
        const char* text;
        int ranBefore;  // mxsFileSteps after the failed run
        const wchar_t* error;
    } cases[] = {
        {"mxsFileSteps = 1\nmxsFileSteps = 2\nx = (1 +\n", 2, L"-- Syntax error: unexpected end of script"},
        {"mxsFileSteps = 1\nmxsFileSteps = 2\ny = \"open\n", 2, L"-- Syntax error: unterminated string"},
        {"mxsFileSteps = 1; mxsFileSteps = 2 ) 3", 2, L"-- Syntax error: expected end of expression"},
        {"mxsFileSteps = 1\nmxsNoSuchFn 1\nmxsFileSteps = 3\n", 1, L"mxsNoSuchFn is not defined"},
    };
    auto path = std::filesystem::temp_directory_path() / "mxs_file_steps_test.ms";
    for (const auto& c : cases) {
        {
            // Binary mode keeps each \n a single character on Windows too, so the file holds just
            // the text of the case.
            std::ofstream f(path, std::ios::binary);
            f << c.text;
        }
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Widening character by character is right only for ASCII, which all the cases are.
        const std::wstring wide(text.begin(), text.end());
        // Both ways must behave alike: filein reads the file itself, while ExecuteMAXScriptFile is
        // handed the text and the path to name in errors.
        for (bool viaFilein : {false, true}) {
            // Reset before each run, or the count left by the previous one could pass for this
            // one's.
            mxs::TheInterpreter().SetGlobal(L"mxsFileSteps", Value::Int(0));
            the_listener->Clear();
            const std::wstring cmd = L"filein @\"" + path.wstring() + L"\"";
            EXPECT_FALSE(viaFilein ? ExecuteMAXScriptScript(cmd.c_str())
                                   : ExecuteMAXScriptFile(wide.c_str(), path.wstring().c_str()))
                << c.text;
            EXPECT_EQ(mxs::TheInterpreter().Execute(L"mxsFileSteps").ToInt(), c.ranBefore) << c.text;
            const std::wstring out = the_listener->Text();
            EXPECT_NE(out.find(L"filename: " + path.wstring() + L";"), std::wstring::npos) << out;
            EXPECT_NE(out.find(c.error), std::wstring::npos) << out;
        }
    }
    // Text that is not a file keeps its all-or-nothing parse and names no file.
    the_listener->Clear();
    mxs::TheInterpreter().SetGlobal(L"mxsFileSteps", Value::Int(0));
    // The first line is valid, but the whole text is parsed before any of it runs, so the counter
    // stays 0.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"mxsFileSteps = 1\nx = (1 +"));
    EXPECT_EQ(mxs::TheInterpreter().Execute(L"mxsFileSteps").ToInt(), 0);
    EXPECT_NE(the_listener->Text().find(L"filename: ;"), std::wstring::npos);
    mxs::TheInterpreter().RemoveGlobal(L"mxsFileSteps");
    std::filesystem::remove(path);
}

TEST_F(MxsHost, UserFunctionCalledWithFileNames) {
    std::vector<std::wstring> got;
    // The lambda holds a reference to the local vector, so the function is unregistered before the
    // test ends.
    mxs::RegisterFunction(
        L"mxsTestRecord",
        [&](Interpreter&, CallArgs& a) {
            for (auto& v : a.positional) got.push_back(v.AsString());
            return Value::Ok();
        },
        mxs::Effect::Writes);
    // One function serves both forms: an array is passed on element by element, anything else as
    // it is. The three recorded names are one from the single call and two from the array, in
    // order.
    ASSERT_TRUE(ExecuteMAXScriptScript(
        LR"(fn mxsSendTo f = if classOf f == Array then (for x in f do mxsTestRecord x) else mxsTestRecord f)",
        false));
    ASSERT_TRUE(ExecuteMAXScriptScript(L"mxsSendTo @\"C:\\tmp\\Keldra2_a.png\"", false));
    ASSERT_TRUE(
        ExecuteMAXScriptScript(L"mxsSendTo #(@\"C:\\tmp\\a_Main.exr\", @\"C:\\tmp\\a_Z.exr\")", false));
    EXPECT_EQ(got, (std::vector<std::wstring>{L"C:\\tmp\\Keldra2_a.png", L"C:\\tmp\\a_Main.exr",
                                              L"C:\\tmp\\a_Z.exr"}));
    mxs::UnregisterGlobal(L"mxsTestRecord");
}

TEST_F(MxsHost, ListenerPromptPrintsValuesAndErrors) {
    the_listener->Clear();
    EXPECT_EQ(mxs::ListenerEvaluate(L"1+1"), L"2\n");
    EXPECT_EQ(mxs::ListenerEvaluate(L"\"a\" + \"b\""), L"\"ab\"\n");
    mxs::ListenerEvaluate(L"nothing.here");
    auto lines = the_listener->Lines();
    // The two values take one line each and the error two, its header and its message, which puts
    // the message at index 3.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"2");
    EXPECT_EQ(lines[1], L"\"ab\"");
    EXPECT_EQ(lines[3], L"-- Unknown property: \"here\" in undefined");
    the_listener->Clear();
    // format fills each % in turn and writes a string without quotes; print shows the quotes.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"format \"x=% y=%\\n\" 1 \"s\"; print #(1, \"a\")", false));
    lines = the_listener->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], L"x=1 y=s");
    EXPECT_EQ(lines[1], L"#(1, \"a\")");
}

TEST_F(MxsHost, HostGlobalsThroughTheExtensionPoint) {
    bool saveFile = false;
    // Reading the global calls the first lambda and assigning to it the second. Both hold a
    // reference to the local saveFile, so the name is unregistered at the end.
    mxs::RegisterGlobalAccessor(
        L"mxsTestRendSaveFile", [&] { return Value::Bool(saveFile); },
        [&](const Value& v) { saveFile = v.ToBool(); });
    // Without a setter the global is read-only, and the assignment below fails.
    mxs::RegisterGlobalAccessor(L"mxsTestHeapFree", [] { return Value::Int(45000000); });
    ASSERT_TRUE(ExecuteMAXScriptScript(L"if not mxsTestRendSaveFile do mxsTestRendSaveFile = true", false));
    EXPECT_TRUE(saveFile);
    EXPECT_FALSE(ExecuteMAXScriptScript(L"mxsTestHeapFree = 1", true));
    FPValue r;
    // The sum is 45, 55, then 65 million for n = 0, 1, 2. The loop stops at the first that is not
    // below 60 million, so n is 2.
    ASSERT_TRUE(ExecuteMAXScriptScript(
        L"(n = 0; try (while mxsTestHeapFree + n * 10000000 < 60000000 do n += 1) catch (); n)", false, &r));
    EXPECT_EQ(r.AsInt(), 2);
    mxs::UnregisterGlobal(L"mxsTestRendSaveFile");
    mxs::UnregisterGlobal(L"mxsTestHeapFree");
}

}  // namespace
