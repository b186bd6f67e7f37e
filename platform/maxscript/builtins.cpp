// The core functions and classes of MAXScript that the system and its users
// call. Host functions (rootNode, renderers, bitmaps, ...) are not here: the
// host registers them through the extension point.
#include <cmath>
#include <cwctype>
#include <fstream>
#include <sstream>

#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/listener.h"
#include "platform/maxscript/meter.h"
#include "platform/maxscript/parser.h"
#include "platform/sdk/sdk_text.h"

namespace mxs {

namespace {

// Wildcards * and ?; iterative with one backtrack point, so no input recurses.
// Backtracking can touch every character many times: a running meter is
// charged for every step.
bool Wild(const wchar_t* s, const wchar_t* p, bool nocase) {
    // star is the last * seen and mark is where the text it covers ends so far. For the text
    // "abcd" and the pattern "a*d", the * first covers nothing. Then b and c each fail against d,
    // mark moves on by one each time, and the d matches. Only the last * needs to be remembered: a
    // longer match for an earlier one could not help where the last one fails.
    const wchar_t* star = nullptr;
    const wchar_t* mark = nullptr;
    int64_t steps = 0;
    while (*s) {
        // Steps are charged in blocks of 4096, so a short match costs the meter nothing and a long
        // one can still be stopped midway.
        if (++steps == 4096) {
            ChargeWork(steps);
            steps = 0;
        }
        wchar_t a = *s, b = *p;
        if (nocase) {
            a = static_cast<wchar_t>(std::towlower(a));
            b = static_cast<wchar_t>(std::towlower(b));
        }
        // The test for * comes before the literal comparison, so a * in the pattern is a wildcard
        // even where the text itself holds a *.
        if (*p == L'*') {
            star = p++;
            mark = s;
            continue;
        }
        // A ? takes exactly one character. At the end of the pattern neither test holds, and the
        // code falls back to the last *.
        if (*p && (*p == L'?' || a == b)) {
            ++s;
            ++p;
            continue;
        }
        // Let the last * cover one more character and try the rest of its pattern again from
        // there.
        if (star) {
            p = star + 1;
            s = ++mark;
            continue;
        }
        return false;
    }
    while (*p == L'*') ++p;
    // The text is used up, so only stars, which can match nothing, may be left over. An empty text
    // matches "" and "*" but not "?".
    return *p == 0;
}

// Reads the whole file in binary mode, so line ends arrive as they are stored, and decodes it in
// one go. A file that cannot be opened is a script error; an empty one gives an empty string.
std::wstring ReadUtf8File(const std::wstring& path) {
    std::ifstream in(hostsdk::PathFromWide(path), std::ios::binary);
    if (!in) Throw(L"Runtime error", L"fileIn: can't open file - " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    // Drop a UTF-8 byte order mark, which would otherwise become the first character of the
    // script. The casts matter where char is signed: 0xEF would then compare as a negative number.
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        bytes.erase(0, 3);
    return hostsdk::Wide(bytes);
}

// Lets scripts look up globals by a name held in a string. Both members only read, so no member is
// reported as writing. An unknown member returns false, which leaves the error to the caller.
class GlobalVars : public HostObject {
public:
    std::wstring ClassName() const override { return L"GlobalVarsInterface"; }
    bool MemberWrites(const std::wstring&) const override { return false; }
    bool CallMember(Interpreter& interp, const std::wstring& name, CallArgs& args, Value& out) override {
        if (EqualsNoCase(name, L"isGlobal")) {
            args.Expect(L"isGlobal", 1);
            out = Value::Bool(interp.IsGlobal(args[0].ToStringRef(L"isGlobal")));
            return true;
        }
        if (EqualsNoCase(name, L"get")) {
            args.Expect(L"get", 1);
            out = interp.GetGlobal(args[0].ToStringRef(L"get"));
            return true;
        }
        return false;
    }
};

}  // namespace

// Binds the core names in the given interpreter. The flag that ends each DefineFunction call is
// true for the functions that run script, write to the listener or change a value, and false for
// the others. Functions that loop over text or arrays charge the meter before they do the work.
void InstallBuiltins(Interpreter& in) {
    for (const wchar_t* cls : {L"String", L"Integer", L"Integer64", L"Float", L"Double", L"Name", L"Array",
                               L"BooleanClass", L"UndefinedClass", L"Point2", L"Point3", L"Color",
                               L"MAXScriptFunction", L"RolloutClass", L"OkClass"})
        in.SetGlobal(cls, Value::Class(cls), true);
    in.SetGlobal(L"pi", Value::Float(3.14159265f), true);
    in.SetGlobal(L"globalVars", Value::Object(std::make_shared<GlobalVars>()), true);

    in.DefineFunction(
        L"execute",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"execute", 1);
            if (!a[0].is(Kind::String)) return a[0];  // MAXScript executes only strings
            // The text is charged for by length before it is parsed, so a huge string is paid for
            // first.
            ChargeWork(Chars(a[0].Text().size()), a.pos);
            // A restricted caller cannot shed its restriction by going through execute. In
            // RestrictedExecute mode the text runs restricted even when the caller is not.
            bool restrict = interp.Restricted() || interp.mode() == RunMode::RestrictedExecute;
            auto prog = Parse(a[0].Text());
            return interp.Run(prog, restrict);
        },
        true);

    in.DefineFunction(
        L"filein",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"fileIn", 1);
            const std::wstring& path = a[0].ToStringRef(L"fileIn");
            // The file is read in full before any of it runs, and it inherits the restriction of
            // the script that called fileIn.
            return interp.RunFile(ReadUtf8File(path), path, interp.Restricted());
        },
        true);

    in.DefineFunction(
        L"format",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"format", 1, SIZE_MAX);
            const std::wstring& f = a[0].ToStringRef(L"format");
            std::wstring out;
            // Each % takes the next argument. Once they run out, a % is printed as it stands: "%
            // of %" with the single argument 3 gives "3 of %". Arguments beyond the last % are
            // ignored.
            size_t next = 1;
            for (wchar_t c : f) {
                if (c == L'%' && next < a.size())
                    out += a[next++].AsString(interp.PrintAllElements());
                else
                    out += c;
            }
            // The text is written in one piece, so an argument that fails to convert leaves no
            // half line in the listener.
            the_listener->Write(out);
            return Value::Ok();
        },
        true);

    in.DefineFunction(
        L"print",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"print", 1);
            // Unlike format, print uses the print form and adds the line end itself. It returns
            // its argument, so it can stand inside an expression.
            the_listener->Write(a[0].PrintForm(interp.PrintAllElements()) + L"\n");
            return a[0];
        },
        true);

    in.DefineFunction(
        L"matchPattern",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"matchPattern", 1);
            // The pattern is a required keyword argument. Case is ignored unless the call passes
            // ignoreCase:false.
            const Value* p = a.Key(L"pattern");
            if (!p) Throw(L"Argument count error", L"matchPattern needs pattern:", a.pos);
            const Value* ic = a.Key(L"ignoreCase");
            bool nocase = ic ? ic->ToBool(L"ignoreCase") : true;
            return Value::Bool(
                Wild(a[0].ToStringRef(L"matchPattern").c_str(), p->ToStringRef(L"pattern").c_str(), nocase));
        },
        false);

    in.DefineFunction(
        L"classOf",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"classOf", 1);
            // A host object names its own class; for other values the class is built from the
            // class name.
            if (a[0].is(Kind::Object)) return a[0].AsObject()->ClassOf();
            return Value::Class(a[0].ClassName());
        },
        false);

    in.DefineFunction(
        L"isKindOf",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"isKindOf", 2);
            // Decided by the class name alone, ignoring case; no base classes are looked at.
            return Value::Bool(EqualsNoCase(a[0].ClassName(), a[1].Text()));
        },
        false);

    // Properties by name, for any value with properties.
    in.DefineFunction(
        L"getProperty",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"getProperty", 2);
            return interp.GetProperty(a[0], a[1].ToStringRef(L"getProperty"), a.pos);
        },
        false);
    in.DefineFunction(
        L"setProperty",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"setProperty", 3);
            interp.SetProperty(a[0], a[1].ToStringRef(L"setProperty"), a[2], a.pos);
            // The result is the assigned value, as it was passed in.
            return a[2];
        },
        true);
    // One body for both hasProperty and isProperty. It finds out by really reading the property,
    // so a getter with side effects runs.
    auto has = [](Interpreter& interp, CallArgs& a) {
        a.Expect(L"hasProperty", 2);
        const std::wstring& name = a[1].ToStringRef(L"hasProperty");
        // A host object says through its return value whether it knows the name, so no exception
        // is needed here.
        if (a[0].is(Kind::Object)) {
            Value out;
            return Value::Bool(a[0].AsObject()->GetProperty(interp, name, out));
        }
        // For other values a failed read is the only sign that the property is missing. Only
        // RuntimeError counts as a "no"; other exceptions pass through.
        try {
            interp.GetProperty(a[0], name);
            return Value::Bool(true);
        } catch (const RuntimeError&) {
            return Value::Bool(false);
        }
    };
    in.DefineFunction(L"hasProperty", has, false);
    in.DefineFunction(L"isProperty", has, false);
    in.DefineFunction(
        L"getPropNames",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"getPropNames", 1);
            std::vector<std::wstring> names;
            // Values that are not host objects leave the list empty, so they give an empty array
            // and no error.
            if (a[0].is(Kind::Object)) a[0].AsObject()->PropertyNames(names);
            std::vector<Value> out;
            for (auto& n : names) out.push_back(Value::Name(n));
            return Value::Array(std::move(out));
        },
        false);

    in.DefineFunction(
        L"copy",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"copy", 1);
            // An array is charged by its number of elements and anything else by the length of its
            // text.
            ChargeWork(Chars(a[0].is(Kind::Array) ? a[0].Items().size() : a[0].Text().size()), a.pos);
            return a[0].Copy();
        },
        false);

    in.DefineFunction(
        L"getCurrentException",
        [](Interpreter& interp, CallArgs& a) {
            a.Expect(L"getCurrentException", 0);
            return Value::String(interp.CurrentException());
        },
        false);

    in.DefineFunction(
        L"throw",
        [](Interpreter&, CallArgs& a) -> Value {
            a.Expect(L"throw", 1);
            // Throw does not return, so the lambda has no return statement. It therefore has to
            // declare its Value result, which would otherwise be deduced as void.
            Throw(L"Runtime error", a[0].AsString(), a.pos);
        },
        false);

    in.DefineFunction(
        L"append",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"append", 2);
            Value target = a[0];
            if (target.is(Kind::Array)) {
                // Both branches charge before they change the target, so a charge that throws
                // leaves it as it was. An array given as the second argument is added as one
                // nested element, not joined on.
                ChargeBytes(sizeof(Value), a.pos);
                target.Items().push_back(a[1]);
            } else if (target.is(Kind::String)) {
                const std::wstring& more = a[1].ToStringRef(L"append");
                ChargeWork(Chars(more.size()), a.pos);
                ChargeBytes(static_cast<int64_t>(more.size() * sizeof(wchar_t)), a.pos);
                target.MutableText() += more;
            } else
                Throw(L"Type error", L"append needs an Array or String, got: " + target.PrintForm(), a.pos);
            return target;
        },
        true);

    in.DefineFunction(
        L"deleteItem",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"deleteItem", 2);
            Value target = a[0];
            if (!target.is(Kind::Array)) Throw(L"Type error", L"deleteItem needs an Array", a.pos);
            int64_t k = a[1].ToInt64(L"deleteItem");
            auto& items = target.Items();
            // Erasing shifts the elements behind the gap, so the charge follows the size of the
            // array.
            ChargeWork(Chars(items.size()), a.pos);
            // Indexes count from 1. With three items, 3 erases begin() + 2, while 0 and 4 are
            // errors; an empty array has no valid index. Testing k < 1 first keeps negative
            // numbers out of the unsigned comparison.
            if (k < 1 || static_cast<uint64_t>(k) > items.size())
                Throw(L"Runtime error", L"Array index out of range: " + a[1].PrintForm(), a.pos);
            items.erase(items.begin() + (k - 1));
            return target;
        },
        true);

    in.DefineFunction(
        L"findItem",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"findItem", 2);
            if (!a[0].is(Kind::Array)) Throw(L"Type error", L"findItem needs an Array", a.pos);
            const auto& items = a[0].Items();
            // Charged up front for a full scan, with the length of the sought text counted in,
            // since comparing strings costs more as they grow.
            ChargeWork(Chars(items.size(), a[1].Text().size()), a.pos);
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].Equals(a[1])) return Value::Int(static_cast<int32_t>(i + 1));
            // The result is the 1-based position of the first equal element, so 0 is free to mean
            // "not found". findString reports the same case as undefined.
            return Value::Int(0);
        },
        false);

    in.DefineFunction(
        L"substring",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"substring", 3);
            const std::wstring& s = a[0].ToStringRef(L"substring");
            int64_t start = a[1].ToInt64(L"substring"), len = a[2].ToInt64(L"substring");
            // A start below 1 is moved to 1 and the length then counts from there. For "abcdef",
            // start 3 and length 2 give "cd", and a negative length gives the rest, "cdef".
            if (start < 1) start = 1;
            // Past this test b lies inside the string, so s.size() - b below cannot wrap around.
            // An empty string also ends here.
            if (static_cast<uint64_t>(start) > s.size()) return Value::String(L"");
            size_t b = static_cast<size_t>(start - 1);
            size_t n = len < 0 ? std::wstring::npos : static_cast<size_t>(len);
            ChargeWork(Chars(std::min(n, s.size() - b)), a.pos);
            return Value::String(s.substr(b, n));
        },
        false);

    in.DefineFunction(
        L"findString",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"findString", 2);
            const std::wstring& hay = a[0].ToStringRef(L"findString");
            const std::wstring& needle = a[1].ToStringRef(L"findString");
            // A needle longer than the text would make the unsigned difference wrap to a huge
            // charge. The search fails at once in that case, so nothing is charged.
            if (needle.size() <= hay.size())
                ChargeWork(Chars(hay.size() - needle.size(), needle.size()), a.pos);
            size_t k = hay.find(needle);
            // Positions count from 1: "ll" in "hello" is found at k = 2 and returned as 3. An
            // empty needle is found at 1. The search is case-sensitive.
            return k == std::wstring::npos ? Value() : Value::Int(static_cast<int32_t>(k + 1));
        },
        false);

    in.DefineFunction(
        L"toLower",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"toLower", 1);
            ChargeWork(Chars(a[0].ToStringRef(L"toLower").size()), a.pos);
            return Value::String(Lower(a[0].ToStringRef(L"toLower")));
        },
        false);

    in.DefineFunction(
        L"toUpper",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"toUpper", 1);
            ChargeWork(Chars(a[0].ToStringRef(L"toUpper").size()), a.pos);
            std::wstring s = a[0].ToStringRef(L"toUpper");
            // Converted one character at a time, so the length stays the same.
            for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
            return Value::String(std::move(s));
        },
        false);

    in.DefineFunction(
        L"filterString",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"filterString", 2);
            const std::wstring& s = a[0].ToStringRef(L"filterString");
            const std::wstring& seps = a[1].ToStringRef(L"filterString");
            ChargeWork(Chars(s.size(), seps.size()), a.pos);
            std::vector<Value> parts;
            std::wstring cur;
            for (wchar_t c : s) {
                // Each character of seps is a separator of its own. Empty pieces are dropped:
                // "a,,b;" split at ",;" gives "a" and "b".
                if (seps.find(c) != std::wstring::npos) {
                    if (!cur.empty()) parts.push_back(Value::String(cur));
                    cur.clear();
                } else {
                    cur += c;
                }
            }
            // The last piece has no separator after it to push it. With no separators given, the
            // whole text becomes the single part.
            if (!cur.empty()) parts.push_back(Value::String(cur));
            return Value::Array(std::move(parts));
        },
        false);

    // Makes the function for one side. The inner lambda captures left by value because it outlives
    // this call.
    auto trim = [](bool left) {
        return [left](Interpreter&, CallArgs& a) {
            a.Expect(left ? L"trimLeft" : L"trimRight", 1, 2);
            const std::wstring& s = a[0].ToStringRef(L"trim");
            // The second argument is a set of characters, not a prefix: trimLeft "xyxa" "xy" gives
            // "a". The default is blanks, tabs and line ends.
            std::wstring chars = a.size() > 1 ? a[1].ToStringRef(L"trim") : L" \t\r\n";
            ChargeWork(Chars(s.size(), chars.size()), a.pos);
            // Only one end moves. A string made up wholly of trimmed characters ends with b == e
            // and gives "".
            size_t b = 0, e = s.size();
            if (left)
                while (b < e && chars.find(s[b]) != std::wstring::npos) ++b;
            else
                while (e > b && chars.find(s[e - 1]) != std::wstring::npos) --e;
            return Value::String(s.substr(b, e - b));
        };
    };
    in.DefineFunction(L"trimLeft", trim(true), false);
    in.DefineFunction(L"trimRight", trim(false), false);

    in.DefineFunction(
        L"mod",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"mod", 2);
            if (a[0].is(Kind::Integer) && a[1].is(Kind::Integer)) {
                // The remainder is taken in 64 bits, so the lowest integer mod -1 does not
                // overflow. Its sign follows the first argument: -7 mod 3 is -1.
                int64_t x = a[0].AsIntRaw(), y = a[1].AsIntRaw();
                if (y == 0) Throw(L"Runtime error", L"Integer divide by zero", a.pos);
                return Value::Int(static_cast<int32_t>(x % y));
            }
            // One argument of another kind is enough to come here. A zero divisor then gives NaN,
            // not an error.
            return Value::Float(std::fmod(a[0].ToFloat(L"mod"), a[1].ToFloat(L"mod")));
        },
        false);

    in.DefineFunction(
        L"abs",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"abs", 1);
            if (a[0].is(Kind::Integer)) {
                int64_t v = a[0].AsIntRaw();
                // Negating in 64 bits keeps -2147483648 from overflowing. The casts then wrap
                // 2147483648 back to -2147483648, as 32-bit arithmetic does.
                return Value::Int(static_cast<int32_t>(static_cast<uint32_t>(v < 0 ? -v : v)));
            }
            return Value::Float(std::fabs(a[0].ToFloat(L"abs")));
        },
        false);
    in.DefineFunction(
        L"floor",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"floor", 1);
            // The result stays a Float: floor 2.7 is 2.0, and -2.5 goes down to -3.0.
            return Value::Float(std::floor(a[0].ToFloat(L"floor")));
        },
        false);
    in.DefineFunction(
        L"ceil",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"ceil", 1);
            // Also a Float, rounded towards positive infinity: -2.5 gives -2.0.
            return Value::Float(std::ceil(a[0].ToFloat(L"ceil")));
        },
        false);
    in.DefineFunction(
        L"sqrt",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"sqrt", 1);
            // A negative argument gives NaN, not a script error.
            return Value::Float(std::sqrt(a[0].ToFloat(L"sqrt")));
        },
        false);
}

}  // namespace mxs
