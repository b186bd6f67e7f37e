/*
 * Builds, converts, prints, compares and copies script values, and supplies the default behavior
 * of host objects. The kind of a Value decides whether its content is in num_, inline, or behind
 * ref_, a shared reference. Copying a Value that uses ref_ therefore shares the content, and Copy
 * is what separates strings and arrays. Failed conversions throw a RuntimeError that quotes the
 * value through PrintForm. Making strings, names and arrays and printing arrays also charge the
 * meter.
 */
#include "platform/maxscript/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>

#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/meter.h"

namespace mxs {

namespace {
// Text returns a reference, so its empty answer needs an object that outlives the call.
const std::wstring kEmpty;
constexpr size_t kPrintedElements = 20;  // arrays print this many unless printAllElements
constexpr int kPrintedDepth = 100;       // arrays nested deeper print as "#(...)"
constexpr int64_t kValueBytes = 32;      // what a string or array takes besides its contents

// Widens character by character, which is enough for the plain ASCII that to_chars writes.
std::wstring Widen(const char* s, size_t n) { return std::wstring(s, s + n); }

std::wstring FormatComponent(float f) {
    // Both are handled up front so their spelling is fixed; a NaN prints without a sign.
    if (std::isnan(f)) return L"nan";
    if (std::isinf(f)) return f > 0 ? L"inf" : L"-inf";
    char buf[64];
    // Six significant digits, independent of the locale: 0.1 gives 0.1 and 1234567 gives
    // 1.23457e+06. Such text always fits the buffer, so the error code needs no check.
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 6);
    return Widen(buf, r.ptr - buf);
}
}  // namespace

std::wstring Lower(const std::wstring& s) {
    std::wstring out(s);
    for (auto& c : out) c = static_cast<wchar_t>(std::towlower(c));
    return out;
}

// Folds one character at a time, so strings of different lengths can't be equal and are ruled out
// first.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

std::wstring FormatFloat(float f) {
    std::wstring s = FormatComponent(f);
    // Marks a whole number as a float: 2 prints as 2.0. Text that already has a point or an
    // exponent, or spells nan or inf, stays as it is. Components of points and colors don't come
    // through here and print without the .0.
    if (s.find_first_of(L".eniI") == std::wstring::npos) s += L".0";
    return s;
}

// The backslash is escaped along with the quote; otherwise a text holding a backslash and an n
// would print the same as one holding a newline.
std::wstring QuoteString(const std::wstring& s) {
    std::wstring out = L"\"";
    for (wchar_t c : s) {
        switch (c) {
            case L'"': out += L"\\\""; break;
            case L'\\': out += L"\\\\"; break;
            case L'\n': out += L"\\n"; break;
            case L'\t': out += L"\\t"; break;
            case L'\r': out += L"\\r"; break;
            default: out += c;
        }
    }
    return out + L"\"";
}

Value Value::String(std::wstring s) {
    // Charges the fixed overhead plus the characters: with a two-byte wchar_t, five characters
    // cost 32 + 10 = 42.
    ChargeBytes(kValueBytes + static_cast<int64_t>(s.size() * sizeof(wchar_t)));
    Value v(Kind::String);
    v.ref_ = std::make_shared<StringRef>(std::move(s));
    return v;
}

// The spelling is kept as given; ignoring case is left to Equals.
Value Value::Name(std::wstring s) {
    ChargeBytes(kValueBytes + static_cast<int64_t>(s.size() * sizeof(wchar_t)));
    Value v(Kind::Name);
    v.ref_ = std::make_shared<StringRef>(std::move(s));
    return v;
}

Value Value::Array(std::vector<Value> items) {
    // Counts the slots only. Strings and arrays among the items were charged when they were made.
    ChargeBytes(kValueBytes + static_cast<int64_t>(items.size() * sizeof(Value)));
    Value v(Kind::Array);
    auto a = std::make_shared<ArrayRef>();
    a->items = std::move(items);
    v.ref_ = std::move(a);
    return v;
}

Value Value::Point2(float x, float y) {
    Value v(Kind::Point2);
    v.num_.p[0] = x;
    v.num_.p[1] = y;
    return v;
}

Value Value::Point3(float x, float y, float z) {
    Value v(Kind::Point3);
    v.num_.p[0] = x;
    v.num_.p[1] = y;
    v.num_.p[2] = z;
    return v;
}

Value Value::Color(float r, float g, float b, float a) {
    Value v(Kind::Color);
    v.num_.p[0] = r;
    v.num_.p[1] = g;
    v.num_.p[2] = b;
    v.num_.p[3] = a;
    return v;
}

Value Value::Class(std::wstring name) {
    Value v(Kind::Class);
    v.ref_ = std::make_shared<ClassRef>(std::move(name));
    return v;
}

// fn must not be null, because PrintForm asks it for its name without checking.
Value Value::Function(std::shared_ptr<Callable> fn) {
    Value v(Kind::Function);
    v.ref_ = std::move(fn);
    return v;
}

Value Value::Object(std::shared_ptr<HostObject> obj) {
    // A null pointer becomes undefined, so that an Object value has a host object behind it and
    // printing, comparing and copying can use it unchecked.
    if (!obj) return Value();
    Value v(Kind::Object);
    v.ref_ = std::move(obj);
    return v;
}

// Kinds without text give an empty string instead of an error. The reference points into shared
// storage and lasts only while some Value holds it.
const std::wstring& Value::Text() const {
    if (kind_ == Kind::String || kind_ == Kind::Name) return static_cast<StringRef*>(ref_.get())->text;
    if (kind_ == Kind::Class) return static_cast<ClassRef*>(ref_.get())->name;
    return kEmpty;
}

// The cast is unchecked, so the caller must know that this is a String or Name. A change shows in
// each Value sharing the text.
std::wstring& Value::MutableText() { return static_cast<StringRef*>(ref_.get())->text; }

// Also unchecked, and valid for arrays only. The vector is the shared one, so edits show through
// each Value that refers to this array.
std::vector<Value>& Value::Items() { return static_cast<ArrayRef*>(ref_.get())->items; }
const std::vector<Value>& Value::Items() const { return static_cast<ArrayRef*>(ref_.get())->items; }

std::shared_ptr<Callable> Value::AsCallable() const {
    if (kind_ != Kind::Function) return nullptr;
    return std::static_pointer_cast<Callable>(ref_);
}

// Null for other kinds, which lets callers compare or test the result without checking the kind
// first.
std::shared_ptr<HostObject> Value::AsObject() const {
    if (kind_ != Kind::Object) return nullptr;
    return std::static_pointer_cast<HostObject>(ref_);
}

// Nothing but a real boolean is accepted; numbers don't count as true or false.
bool Value::ToBool(const wchar_t* what) const {
    if (kind_ == Kind::Bool) return num_.b;
    Throw(L"Type error", std::wstring(what) + L" needs a BooleanClass, got: " + PrintForm());
}

int32_t Value::ToInt(const wchar_t* what) const {
    switch (kind_) {
        case Kind::Integer: return num_.i;
        case Kind::Integer64: return static_cast<int32_t>(num_.i64);
        case Kind::Float: {
            float f = num_.f;
            // Casting a float outside the integer's range is undefined in C++, so the test has to
            // come before the cast. f == f is false only for NaN. The upper bound is 2^31 itself
            // and is excluded, while -2^31 still fits.
            if (!(f == f) || f >= 2147483648.0f || f < -2147483648.0f)
                Throw(L"Runtime error", L"Number out of range for an integer: " + PrintForm());
            // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<int32_t>(f);
        }
        default: Throw(L"Type error", std::wstring(what) + L" needs an Integer, got: " + PrintForm());
    }
}

int64_t Value::ToInt64(const wchar_t* what) const {
    switch (kind_) {
        case Kind::Integer: return num_.i;
        case Kind::Integer64: return num_.i64;
        case Kind::Float: {
            float f = num_.f;
            // As a float, the constant rounds to exactly 2^63, the first value that no longer
            // fits, hence >= above and < below.
            if (!(f == f) || f >= 9.2233720e18f || f < -9.2233720e18f)
                Throw(L"Runtime error", L"Number out of range for an integer: " + PrintForm());
            return static_cast<int64_t>(f);
        }
        default: Throw(L"Type error", std::wstring(what) + L" needs an Integer, got: " + PrintForm());
    }
}

// Integers beyond 2^24 may be rounded, as a float has 24 bits of precision: 16777217 becomes
// 16777216.
float Value::ToFloat(const wchar_t* what) const {
    switch (kind_) {
        case Kind::Integer: return static_cast<float>(num_.i);
        case Kind::Integer64: return static_cast<float>(num_.i64);
        case Kind::Float: return num_.f;
        default: Throw(L"Type error", std::wstring(what) + L" needs a Float, got: " + PrintForm());
    }
}

// Names pass as strings. The result refers to the shared text, so it must not be kept longer than
// the value.
const std::wstring& Value::ToStringRef(const wchar_t* what) const {
    if (kind_ == Kind::String || kind_ == Kind::Name) return Text();
    Throw(L"Type error", std::wstring(what) + L" needs a String, got: " + PrintForm());
}

// Differs from PrintForm in giving strings without quotes and names without the #. Strings inside
// an array stay quoted, since arrays go through PrintForm.
std::wstring Value::AsString(bool allElements) const {
    switch (kind_) {
        case Kind::String:
        case Kind::Name: return Text();
        case Kind::Object: return AsObject()->AsString();
        default: return PrintForm(allElements);
    }
}

// Arrays print with their elements, each array at most once on the way down
// (a self-containing array prints "#(...)" where it meets itself again) and
// no deeper than kPrintedDepth. Every character charges a running meter.
void Value::AppendArray(std::wstring& out, const Value& array, bool allElements,
                        std::vector<const Ref*>& open) {
    const Ref* self = array.ref_.get();
    // `open` holds only the arrays being printed at this moment, outermost first. An array that
    // contains itself is cut off, but one that appears twice side by side prints in full both
    // times, because it is popped when finished.
    if (open.size() >= static_cast<size_t>(kPrintedDepth) ||
        std::find(open.begin(), open.end(), self) != open.end()) {
        out += L"#(...)";
        return;
    }
    open.push_back(self);
    out += L"#(";
    const auto& items = array.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += L", ";
        // The cut comes at index 20, so an array of exactly 20 prints whole and one of 21 prints
        // 20 elements and then the dots.
        if (!allElements && i == kPrintedElements) {
            out += L"...";
            break;
        }
        const size_t before = out.size();
        if (items[i].is(Kind::Array))
            AppendArray(out, items[i], allElements, open);
        else
            out += items[i].PrintForm(allElements);
        // Text of an inner array is charged again by each array around it. For #(#(1)) the inner
        // element costs 1 + 1 and the outer one 4 + 1, 7 in all. The extra 1 makes even an element
        // that prints as nothing cost something.
        ChargeWork(static_cast<int64_t>(out.size() - before) + 1);
    }
    out += L")";
    open.pop_back();
}

std::wstring Value::PrintForm(bool allElements) const {
    switch (kind_) {
        case Kind::Undefined: return L"undefined";
        case Kind::Ok: return L"OK";
        case Kind::Unsupplied: return L"unsupplied";
        case Kind::Bool: return num_.b ? L"true" : L"false";
        case Kind::Integer: return std::to_wstring(num_.i);
        // The suffix tells a 64-bit 5L from a plain 5.
        case Kind::Integer64: return std::to_wstring(num_.i64) + L"L";
        case Kind::Float: return FormatFloat(num_.f);
        case Kind::String: return QuoteString(Text());
        case Kind::Name: return L"#" + Text();
        case Kind::Array: {
            std::wstring out;
            std::vector<const Ref*> open;
            AppendArray(out, *this, allElements, open);
            return out;
        }
        case Kind::Point2:
            return L"[" + FormatComponent(num_.p[0]) + L"," + FormatComponent(num_.p[1]) + L"]";
        case Kind::Point3:
            return L"[" + FormatComponent(num_.p[0]) + L"," + FormatComponent(num_.p[1]) + L"," +
                   FormatComponent(num_.p[2]) + L"]";
        case Kind::Color: {
            std::wstring out = L"(color " + FormatComponent(num_.p[0]) + L" " + FormatComponent(num_.p[1]) +
                               L" " + FormatComponent(num_.p[2]);
            // Alpha is printed only when it isn't the opaque 255, so pure red is (color 255 0 0).
            if (num_.p[3] != 255.0f) out += L" " + FormatComponent(num_.p[3]);
            return out + L")";
        }
        case Kind::Function: return AsCallable()->Name() + L"()";
        case Kind::Class: return Text();
        case Kind::Object: return AsObject()->PrintForm();
    }
    return L"undefined";
}

std::wstring Value::ClassName() const {
    switch (kind_) {
        case Kind::Undefined: return L"UndefinedClass";
        case Kind::Ok: return L"OkClass";
        case Kind::Unsupplied: return L"UnsuppliedClass";
        case Kind::Bool: return L"BooleanClass";
        case Kind::Integer: return L"Integer";
        case Kind::Integer64: return L"Integer64";
        case Kind::Float: return L"Float";
        case Kind::String: return L"String";
        case Kind::Name: return L"Name";
        case Kind::Array: return L"Array";
        case Kind::Point2: return L"Point2";
        case Kind::Point3: return L"Point3";
        case Kind::Color: return L"Color";
        case Kind::Function: return L"MAXScriptFunction";
        case Kind::Class: return L"MAXClass";
        case Kind::Object: return AsObject()->ClassName();
    }
    return L"UndefinedClass";
}

bool Value::Equals(const Value& o) const {
    if (IsNumber() && o.IsNumber()) {
        // One float is enough to compare both sides as floats: 1 equals 1.0, and the integer
        // 16777217 equals 16777216.0 because it is rounded first. NaN equals nothing, itself
        // included.
        if (kind_ == Kind::Float || o.kind_ == Kind::Float) return ToFloat() == o.ToFloat();
        return ToInt64() == o.ToInt64();
    }
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::Undefined:
        case Kind::Ok:
        case Kind::Unsupplied: return true;
        case Kind::Bool: return num_.b == o.num_.b;
        // Strings compare with case, names and classes without.
        case Kind::String: return Text() == o.Text();
        case Kind::Name:
        case Kind::Class: return EqualsNoCase(Text(), o.Text());
        case Kind::Point2: return num_.p[0] == o.num_.p[0] && num_.p[1] == o.num_.p[1];
        case Kind::Point3:
            return num_.p[0] == o.num_.p[0] && num_.p[1] == o.num_.p[1] && num_.p[2] == o.num_.p[2];
        case Kind::Color:
            return num_.p[0] == o.num_.p[0] && num_.p[1] == o.num_.p[1] && num_.p[2] == o.num_.p[2] &&
                   num_.p[3] == o.num_.p[3];
        case Kind::Object: return AsObject()->Equals(*o.AsObject());
        // Left for arrays and functions, which are equal only when they are the same object: two
        // separately made #(1) differ.
        default: return ref_ == o.ref_;
    }
}

Value Value::Copy() const {
    switch (kind_) {
        case Kind::String: return String(Text());
        // Copies one level: the new array has its own slots, but arrays nested in it are still
        // shared with the original. The copy is charged like any new array.
        case Kind::Array: return Array(Items());
        case Kind::Object: return AsObject()->Copy();
        default: return *this;
    }
}

// Freeing nested arrays the plain way would use a few stack frames per level, so a chain of 100000
// arrays could exhaust the stack.
ArrayRef::~ArrayRef() {
    // Arrays only this one holds are emptied into a list of our own before
    // they go, so freeing them recurses no further.
    std::vector<Value> pending = std::move(items);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means v is the last holder, so nobody can see the array being emptied. A
        // shared array is left alone, and dropping v merely lowers its count.
        if (v.is(Kind::Array) && v.ref().use_count() == 1) {
            auto& inner = v.Items();
            // The elements move to the list, so when v goes, the destructor of the inner array
            // finds nothing left to free.
            for (auto& x : inner) pending.push_back(std::move(x));
            inner.clear();
        }
    }
}

// Null means the keyword wasn't given, which differs from a keyword given as undefined. The first
// of two equal keywords wins, and the pointer is good only while the keyword list is unchanged.
const Value* CallArgs::Key(const std::wstring& name) const {
    for (auto& k : keywords)
        if (EqualsNoCase(k.first, name)) return &k.second;
    return nullptr;
}

void CallArgs::Expect(const std::wstring& fnName, size_t min, size_t max) const {
    size_t n = positional.size();
    if (n >= min && n <= max) return;
    // Names the bound that was broken: for 1 to 2 arguments, none gives "wanted 1, got 0" and
    // three give "wanted 2, got 3". Keywords aren't counted.
    Throw(L"Argument count error",
          fnName + L" wanted " + std::to_wstring(n < min ? min : max) + L", got " + std::to_wstring(n), pos);
}

Value HostObject::ClassOf() const { return Value::Class(ClassName()); }

// False from these defaults means not supported, and the caller decides whether that is an error,
// as BoundMember::Call does.
bool HostObject::GetProperty(Interpreter&, const std::wstring&, Value&) { return false; }
bool HostObject::SetProperty(Interpreter&, const std::wstring&, const Value&) { return false; }

// By default a member call reads the property and calls its value. A class whose GetProperty hands
// out a BoundMember for a name must override this, as InterfaceValue does; otherwise the bound
// member would call back here and fetch itself without end.
bool HostObject::CallMember(Interpreter& interp, const std::wstring& name, CallArgs& args, Value& out) {
    Value member;
    if (!GetProperty(interp, name, member)) return false;
    out = interp.CallValue(member, args);
    return true;
}

// The member is looked up by name at each call, so the object's state at that time counts, not its
// state when the member was taken.
Value BoundMember::Call(Interpreter& interp, CallArgs& args) {
    Value out;
    if (!obj_->CallMember(interp, name_, args, out))
        Throw(L"Unknown property", L"\"" + name_ + L"\" in " + obj_->PrintForm(), args.pos);
    return out;
}

// Indexing, item access and enumeration are opt-in: a host class overrides those it supports.
bool HostObject::GetIndex(Interpreter&, const Value&, Value&) { return false; }
bool HostObject::SetIndex(Interpreter&, const Value&, const Value&) { return false; }
bool HostObject::GetItem(Interpreter&, const Value&, Value&) { return false; }
bool HostObject::SetItem(Interpreter&, const Value&, const Value&) { return false; }
bool HostObject::Elements(Interpreter&, std::vector<Value>&) { return false; }

}  // namespace mxs
