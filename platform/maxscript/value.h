// MAXScript values: scalars held inline, strings, names, arrays, functions and
// host objects held by reference. Values copy cheaply; arrays and strings are
// shared between copies as in MAXScript (`copy` makes an independent one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/maxscript/error.h"

namespace mxs {

class Interpreter;
class Value;

enum class Kind : uint8_t {
    Undefined,
    Ok,
    Unsupplied,
    Bool,
    Integer,    // 32-bit, wraps as MAXScript's Integer does
    Integer64,  // 64-bit (literals with an L suffix, or too big for 32 bits)
    Float,      // single precision, as MAXScript's Float
    String,
    Name,
    Array,
    Point2,
    Point3,
    Color,     // red, green, blue, alpha on the 0..255 scale
    Function,  // a user function, a native function or a bound member
    Class,     // a class value (classOf's result: Integer, String, ...)
    Object,    // a host object (HostObject): rollouts, interfaces, bridged objects, bitmaps
};

// Base of everything a Value holds by reference.
class Ref {
public:
    virtual ~Ref() = default;
};

struct StringRef : Ref {
    std::wstring text;
    explicit StringRef(std::wstring t) : text(std::move(t)) {}
};

struct ArrayRef;

struct ClassRef : Ref {
    std::wstring name;
    explicit ClassRef(std::wstring n) : name(std::move(n)) {}
};

class Callable;
class HostObject;

class Value {
public:
    Value() : kind_(Kind::Undefined) { num_.i64 = 0; }

    static Value Undefined() { return Value(); }
    static Value Ok() { return Value(Kind::Ok); }
    static Value Unsupplied() { return Value(Kind::Unsupplied); }
    static Value Bool(bool b) {
        Value v(Kind::Bool);
        v.num_.b = b;
        return v;
    }
    static Value Int(int32_t i) {
        Value v(Kind::Integer);
        v.num_.i = i;
        return v;
    }
    static Value Int64(int64_t i) {
        Value v(Kind::Integer64);
        v.num_.i64 = i;
        return v;
    }
    static Value Float(float f) {
        Value v(Kind::Float);
        v.num_.f = f;
        return v;
    }
    static Value String(std::wstring s);
    static Value Name(std::wstring s);
    static Value Array(std::vector<Value> items = {});
    static Value Point2(float x, float y);
    static Value Point3(float x, float y, float z);
    static Value Color(float r, float g, float b, float a = 255.0f);
    static Value Class(std::wstring name);
    static Value Function(std::shared_ptr<Callable> fn);
    static Value Object(std::shared_ptr<HostObject> obj);

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }
    bool IsUndefined() const { return kind_ == Kind::Undefined; }
    bool IsNumber() const {
        return kind_ == Kind::Integer || kind_ == Kind::Integer64 || kind_ == Kind::Float;
    }
    bool IsStringLike() const { return kind_ == Kind::String || kind_ == Kind::Name; }

    bool AsBoolRaw() const { return num_.b; }
    int32_t AsIntRaw() const { return num_.i; }
    int64_t AsInt64Raw() const { return num_.i64; }
    float AsFloatRaw() const { return num_.f; }
    const float* Components() const { return num_.p; }
    float* Components() { return num_.p; }

    // Checked conversions for callers of native functions: a MAXScript type
    // error (naming `what`) when the value is not of a fitting kind.
    bool ToBool(const wchar_t* what = L"value") const;
    int32_t ToInt(const wchar_t* what = L"value") const;
    int64_t ToInt64(const wchar_t* what = L"value") const;
    float ToFloat(const wchar_t* what = L"value") const;
    const std::wstring& ToStringRef(const wchar_t* what = L"value") const;  // strings and names

    // Text of strings and names; empty for anything else.
    const std::wstring& Text() const;
    std::wstring& MutableText();
    std::vector<Value>& Items();  // arrays only
    const std::vector<Value>& Items() const;
    std::shared_ptr<Callable> AsCallable() const;
    std::shared_ptr<HostObject> AsObject() const;
    const std::shared_ptr<Ref>& ref() const { return ref_; }

    // `as string`: what format prints for the value (strings without quotes).
    std::wstring AsString(bool allElements = false) const;
    // The Listener's and print's form (strings quoted, names with '#').
    std::wstring PrintForm(bool allElements = false) const;
    // classOf's name.
    std::wstring ClassName() const;

    bool Equals(const Value& other) const;
    Value Copy() const;

private:
    explicit Value(Kind k) : kind_(k) { num_.i64 = 0; }
    static void AppendArray(std::wstring& out, const Value& array, bool allElements,
                            std::vector<const Ref*>& open);
    Kind kind_;
    union {
        bool b;
        int32_t i;
        int64_t i64;
        float f;
        float p[4];
    } num_;
    std::shared_ptr<Ref> ref_;
};

struct ArrayRef : Ref {
    std::vector<Value> items;
    ArrayRef() = default;
    // Frees nested arrays without recursion: `for i = 1 to 500000 do a = #(a)`
    // must not need half a million stack frames to let go of `a`.
    ~ArrayRef() override;
};

// Arguments of a call: positional values and keyword arguments (name:value).
struct CallArgs {
    std::vector<Value> positional;
    std::vector<std::pair<std::wstring, Value>> keywords;  // names as written
    SourcePos pos;

    size_t size() const { return positional.size(); }
    const Value& operator[](size_t i) const { return positional[i]; }
    // The keyword argument of that name (compared without regard to case), or null.
    const Value* Key(const std::wstring& name) const;
    // An argument-count error unless there are between `min` and `max` positional arguments.
    void Expect(const std::wstring& fnName, size_t min, size_t max) const;
    void Expect(const std::wstring& fnName, size_t n) const { Expect(fnName, n, n); }
};

// Anything that can be called: user functions, native functions, bound members.
class Callable : public Ref {
public:
    virtual std::wstring Name() const = 0;
    virtual Value Call(Interpreter& interp, CallArgs& args) = 0;
    // Whether a call may change state outside its own arguments and result.
    // Restricted evaluation refuses calls that write.
    virtual bool Writes() const { return true; }
};

// A native function: the way the host and the bridge add functions.
class NativeFunction : public Callable {
public:
    using Fn = std::function<Value(Interpreter&, CallArgs&)>;
    NativeFunction(std::wstring name, Fn fn, bool writes)
        : name_(std::move(name)), fn_(std::move(fn)), writes_(writes) {}
    std::wstring Name() const override { return name_; }
    Value Call(Interpreter& interp, CallArgs& args) override { return fn_(interp, args); }
    bool Writes() const override { return writes_; }

private:
    std::wstring name_;
    Fn fn_;
    bool writes_;
};

// Base of every object with members that the interpreter does not know itself.
// Names arrive as the script wrote them: an object compares them without
// regard to case (MAXScript identifiers are case-insensitive). Each member
// returns false for a name it does not have; the interpreter then raises the
// MAXScript error. Members may throw RuntimeError (or any std::exception,
// which becomes a runtime error with its message).
class HostObject : public Ref, public std::enable_shared_from_this<HostObject> {
public:
    // classOf's name and the default print form "<ClassName>".
    virtual std::wstring ClassName() const = 0;
    virtual std::wstring PrintForm() const { return L"<" + ClassName() + L">"; }
    // classOf's value; the default is a class of ClassName(). Objects whose
    // class has members of its own (a renderer's class id) give an object.
    virtual Value ClassOf() const;

    virtual bool GetProperty(Interpreter& interp, const std::wstring& name, Value& out);
    virtual bool SetProperty(Interpreter& interp, const std::wstring& name, const Value& v);
    // `obj.name args`. The default reads the property and calls what it holds.
    virtual bool CallMember(Interpreter& interp, const std::wstring& name, CallArgs& args, Value& out);
    // Whether calling the member may change state (restricted evaluation refuses it).
    virtual bool MemberWrites(const std::wstring& name) const {
        (void)name;
        return true;
    }
    // `obj[k]` (MAXScript's own 1-based indexing) and `obj.item[k]` (the
    // object's own indexer: 0-based lists, keyed maps).
    virtual bool GetIndex(Interpreter& interp, const Value& key, Value& out);
    virtual bool SetIndex(Interpreter& interp, const Value& key, const Value& v);
    virtual bool GetItem(Interpreter& interp, const Value& key, Value& out);
    virtual bool SetItem(Interpreter& interp, const Value& key, const Value& v);
    // `for x in obj`: the elements, or false when the object is not a collection.
    virtual bool Elements(Interpreter& interp, std::vector<Value>& out);
    // getPropNames: the names of the object's properties, or false when it does not list them.
    virtual bool PropertyNames(std::vector<std::wstring>& out) const {
        (void)out;
        return false;
    }
    virtual Value Copy() { return Value::Object(shared_from_this()); }
    virtual bool Equals(const HostObject& other) const { return this == &other; }
    // The host's own object behind this value (a Bitmap*, ...), or null.
    virtual void* HostPointer() const { return nullptr; }
    // `value as string`; the default is the print form.
    virtual std::wstring AsString() const { return PrintForm(); }
};

// A member of a host object as a value (`f = obj.Method`): calling it calls
// the member, and it writes when the member does.
class BoundMember : public Callable {
public:
    BoundMember(std::shared_ptr<HostObject> obj, std::wstring name)
        : obj_(std::move(obj)), name_(std::move(name)) {}
    std::wstring Name() const override { return name_; }
    Value Call(Interpreter& interp, CallArgs& args) override;
    bool Writes() const override { return obj_->MemberWrites(name_); }

private:
    std::shared_ptr<HostObject> obj_;
    std::wstring name_;
};

// A host object that only carries a pointer of the host (its bitmaps and other
// handles travel through scripts as such), keeping it alive with `owner`.
class OpaqueHostValue : public HostObject {
public:
    OpaqueHostValue(std::wstring className, void* ptr, std::shared_ptr<void> owner = {})
        : className_(std::move(className)), ptr_(ptr), owner_(std::move(owner)) {}
    std::wstring ClassName() const override { return className_; }
    void* HostPointer() const override { return ptr_; }
    bool Equals(const HostObject& other) const override {
        return other.HostPointer() == ptr_ && other.ClassName() == className_;
    }

private:
    std::wstring className_;
    void* ptr_;
    std::shared_ptr<void> owner_;
};

// Lower-case copy and case-insensitive comparison of identifiers.
std::wstring Lower(const std::wstring& s);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
// MAXScript's printed form of a float: up to six significant digits, always
// with a decimal point ("2.0", "2.2", "0.333333", "1e+10").
std::wstring FormatFloat(float f);
// A string literal as MAXScript prints it: quoted, with escapes.
std::wstring QuoteString(const std::wstring& s);

}  // namespace mxs
