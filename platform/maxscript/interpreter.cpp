/*
 * Evaluates MAXScript by walking the syntax tree. Execute sets the mode and the meter, Run opens a
 * top scope, and Eval recurses from there through the helpers for calls, indexes, loops and
 * assignments. Names resolve from the innermost scope outwards and then in the globals table.
 * return, exit and continue travel as C++ exceptions to the construct they belong to, while
 * failures become RuntimeErrors that keep the position of the innermost node. Restriction is
 * enforced where a write would happen, not by checking the text beforehand. One recursive mutex
 * guards the entry points, so host code called by a script may enter again on the same thread.
 */
#include "platform/maxscript/interpreter.h"

#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/maxscript/meter.h"
#include "platform/maxscript/parser.h"
#include "platform/maxscript/rollout.h"
#include "platform/maxscript/signals.h"
#include "platform/sdk/sdk_text.h"

namespace mxs {

namespace {

// CheckStack refuses to go deeper once less than this remains, which leaves room for native code
// and for unwinding the error itself.
constexpr size_t kStackReserve = 256 * 1024;  // left free below the deepest evaluation
// A second bound on nested calls beside the stack check, counted in callDepth_ by CallValue.
constexpr int kMaxCallDepth = 20000;
// Assigning past the end grows an array up to the index, so without this bound one assignment
// could ask for any amount of memory.
constexpr int64_t kMaxArrayIndex = 10000000;
// 1048576 characters, tested where strings are joined with + and where a value is converted with
// "as string".
constexpr size_t kRestrictedStringChars = 1 << 20;  // longest string a restricted text builds

// Lowest address of the calling thread's stack, asked for once per thread and then kept. Null
// means not asked yet. If the query fails the result is a tiny address, CheckStack then sees ample
// room, and only kMaxCallDepth still bounds the calls.
char* StackLow() {
    thread_local char* low = nullptr;
    if (!low) {
        pthread_attr_t attr;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        low = static_cast<char*>(addr) + 1;  // never null once asked
    }
    return low;
}

// A function written in script. Each call gets a new scope whose parent is the scope of the
// definition, not that of the caller, so free names in the body resolve where the function was
// written.
class UserFunction : public Callable {
public:
    // The closure is held weakly: the scope that defines a function usually
    // holds it too. A function that escapes to a global keeps its scope (Pin).
    UserFunction(std::shared_ptr<Program> prog, const FnDefNode* def, const ScopePtr& closure)
        : prog_(std::move(prog)), def_(def), closure_(closure) {
        // Counted once here because Call demands exactly this many positional arguments; keyword
        // parameters may be left out.
        for (auto& p : def_->params)
            if (!p.keyword) ++positional_;
    }
    std::wstring Name() const override { return def_->name.text; }
    bool Writes() const override { return false; }  // its body is checked as it runs
    // Turns the weak closure into an owning one. It must run while the defining scope is still
    // alive, as Eval does right after storing the function in a global; otherwise the scope would
    // vanish with its block and the body could no longer find its locals.
    void Pin() { pinned_ = closure_.lock(); }

    // Binds the arguments, evaluates the body and turns a return signal into the result. The
    // arguments arrive already evaluated. Keywords that the definition does not declare are
    // ignored, since only declared ones are looked up.
    Value Call(Interpreter& interp, CallArgs& args) override {
        if (args.positional.size() != positional_)
            Throw(L"Argument count error",
                  def_->name.text + L" wanted " + std::to_wstring(positional_) + L", got " +
                      std::to_wstring(args.positional.size()),
                  args.pos);
        // Functions and rollouts defined while the body runs take program_ as the owner of their
        // nodes, so it has to be this function's program and not the caller's.
        Interpreter::ProgramScope ps(interp, prog_);
        // The scope remembers whether it was made under restriction: restricted code may assign
        // its own locals but not those of an unrestricted scope around it. If the defining scope
        // has gone, the parent is null and only globals remain visible.
        auto scope = std::make_shared<Scope>(Scope::Kind::Function, closure_.lock(), interp.Restricted());
        scope->vars.reserve(def_->params.size());
        size_t k = 0;
        for (auto& p : def_->params) {
            if (!p.keyword) {
                scope->vars.emplace_back(p.name.lower, args.positional[k++]);
            } else if (const Value* v = args.Key(p.name.text)) {
                scope->vars.emplace_back(p.name.lower, *v);
            } else {
                // Defaults are evaluated at each call in the new scope, so they may use parameters
                // bound before them: with "fn f a b:(a * 2)", calling "f 3" gives b the value 6.
                // Without a default the parameter is unsupplied, which is not the same as
                // undefined.
                Value d = p.def ? interp.Eval(p.def.get(), scope) : Value::Unsupplied();
                scope->vars.emplace_back(p.name.lower, std::move(d));
            }
        }
        // exit and continue must not pass this point, or they would steer a loop of the caller, so
        // they become errors here.
        try {
            return interp.Eval(def_->body.get(), scope);
        } catch (ReturnSignal& r) {
            return std::move(r.value);
        } catch (ExitSignal&) {
            Throw(L"Runtime error", L"exit outside a loop", def_->pos);
        } catch (ContinueSignal&) {
            Throw(L"Runtime error", L"continue outside a loop", def_->pos);
        } catch (RuntimeError& e) {
            e.set_filename(prog_->filename);  // the position is in this function's file
            throw;
        }
    }

private:
    // Owns the syntax tree that def_ points into, so the function stays callable after the text
    // that defined it has finished.
    std::shared_ptr<Program> prog_;
    const FnDefNode* def_;
    std::weak_ptr<Scope> closure_;
    ScopePtr pinned_;
    size_t positional_ = 0;
};

bool IsInt(const Value& v) { return v.is(Kind::Integer); }
bool IsIntegral(const Value& v) { return v.is(Kind::Integer) || v.is(Kind::Integer64); }

// Keeps the low 32 bits, as 32-bit integer arithmetic wraps: 2147483648 becomes -2147483648. Going
// through unsigned types avoids signed overflow.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        if (c > 127) return std::string();  // not a number
        out += static_cast<char>(c);
    }
    return out;
}

// A string read as MAXScript reads a number: "12", "-3", "2.5", "1e3", "0x1F".
bool ParseNumber(const std::wstring& text, Value& out) {
    // Surrounding blanks are dropped, then hexadecimal, integer and float are tried in that order.
    // Each attempt must use up the whole text, so "12abc" is refused by all of them.
    size_t b = text.find_first_not_of(L" \t\r\n");
    size_t e = text.find_last_not_of(L" \t\r\n");
    if (b == std::wstring::npos) return false;
    std::string s = Narrow(text.substr(b, e - b + 1));
    if (s.empty()) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars accepts a leading minus but no plus.
    if (*first == '+') ++first;
    bool neg = *first == '-';
    // neg serves as an offset of 0 or 1 that steps over the minus sign, so "0x1F" and "-0x1F"
    // share the same test. The digits are parsed without the sign, which is applied afterwards.
    if (last - first > 2 && first[neg] == '0' && (first[neg + 1] == 'x' || first[neg + 1] == 'X')) {
        uint64_t v = 0;
        auto r = std::from_chars(first + neg + 2, last, v, 16);
        if (r.ec != std::errc() || r.ptr != last) return false;
        int64_t sv = static_cast<int64_t>(v);
        // Values that fit 32 bits are taken as a 32-bit pattern: "0xFFFFFFFF" gives the Integer
        // -1, while "0x100000000" gives the Integer64 4294967296.
        out = v <= 0xFFFFFFFFull ? Value::Int(Wrap32(neg ? -sv : sv)) : Value::Int64(neg ? -sv : sv);
        return true;
    }
    int64_t iv = 0;
    auto r = std::from_chars(first, last, iv);
    // For "2.5" the integer parse stops at the point, so the text falls through to the float
    // attempt. "3000000000" is beyond INT32_MAX and becomes an Integer64.
    if (r.ec == std::errc() && r.ptr == last) {
        out = iv >= INT32_MIN && iv <= INT32_MAX ? Value::Int(static_cast<int32_t>(iv)) : Value::Int64(iv);
        return true;
    }
    float f = 0;
    auto rf = std::from_chars(first, last, f);
    if ((rf.ec == std::errc() || rf.ec == std::errc::result_out_of_range) && rf.ptr == last) {
        out = Value::Float(f);
        return true;
    }
    return false;
}

// Carries no position; the catch in Eval fills in that of the node being evaluated.
[[noreturn]] void NoFunction(const wchar_t* op, const Value& a) {
    Throw(L"Type error", std::wstring(L"No \"\"") + op + L"\"\" function for " + a.PrintForm());
}

bool PointLike(const Value& v) { return v.is(Kind::Point2) || v.is(Kind::Point3) || v.is(Kind::Color); }

// Call it only for values that pass PointLike: whatever is not a Point2 or Point3 counts as a
// colour with four components.
int Components(const Value& v) { return v.is(Kind::Point2) ? 2 : v.is(Kind::Point3) ? 3 : 4; }

}  // namespace

// The built-ins receive this object directly. TheInterpreter() cannot be used in here, because its
// static is still being initialised while this constructor runs.
Interpreter::Interpreter() { InstallBuiltins(*this); }

Interpreter& TheInterpreter() {
    static Interpreter* interp = new Interpreter();  // lives to the end of the process
    return *interp;
}

// Makes another program current for the lifetime of this object. The destructor puts the old one
// back even when an exception leaves the scope, so these objects must nest strictly.
Interpreter::ProgramScope::ProgramScope(Interpreter& i, std::shared_ptr<Program> p)
    : interp(i), saved(std::move(i.program_)) {
    interp.program_ = std::move(p);
}

Interpreter::ProgramScope::~ProgramScope() { interp.program_ = std::move(saved); }

void Interpreter::CheckStack(SourcePos pos) const {
    // The stack grows downwards, so the distance from this frame to the lowest address is what
    // remains. Throwing here turns runaway recursion into a script error instead of a crash of the
    // process.
    char* here = static_cast<char*>(__builtin_frame_address(0));
    if (static_cast<size_t>(here - StackLow()) < kStackReserve)
        Throw(L"Runtime error", L"Stack overflow", pos);
}

// The gate for everything restricted text may not do. `what` begins the message, so callers pass a
// phrase such as "setting a property".
void Interpreter::RequireUnrestricted(const std::wstring& what, SourcePos pos) const {
    if (Restricted()) Throw(L"Runtime error", what + L" is not allowed in a restricted expression", pos);
}

// ---- globals ----

GlobalSlot* Interpreter::FindGlobal(const std::wstring& lower) {
    // The key must already be in lower case, as Lower() or an identifier's `lower` gives it. No
    // lock is taken here. Null means there is no such global, which differs from one that holds
    // undefined.
    auto it = globals_.find(lower);
    return it == globals_.end() ? nullptr : &it->second;
}

void Interpreter::SetGlobal(const std::wstring& name, Value v, bool constant) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    GlobalSlot& g = globals_[Lower(name)];
    // Clears what an earlier registration left behind. A stale getter would otherwise win over the
    // new value, because readers ask for `get` first.
    g = GlobalSlot{};
    g.value = std::move(v);
    g.constant = constant;
}

void Interpreter::SetGlobalAccessor(const std::wstring& name, std::function<Value()> get,
                                    std::function<void(const Value&)> set) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    GlobalSlot& g = globals_[Lower(name)];
    // Drops a former value along with its constant flag. When `set` is empty, AssignVar rejects
    // assignments because a getter exists without a setter.
    g = GlobalSlot{};
    g.get = std::move(get);
    g.set = std::move(set);
}

void Interpreter::RemoveGlobal(const std::wstring& name) {
    // Scripts that still mention the name read undefined from then on.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    globals_.erase(Lower(name));
}

bool Interpreter::IsGlobal(const std::wstring& name) const {
    std::lock_guard<std::recursive_mutex> lock(const_cast<std::recursive_mutex&>(mutex_));
    return globals_.count(Lower(name)) != 0;
}

Value Interpreter::GetGlobal(const std::wstring& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    GlobalSlot* g = FindGlobal(Lower(name));
    if (!g) return Value();
    // The getter runs with the lock held. It may call back into the interpreter on this thread
    // because the mutex is recursive, but other threads wait until it returns.
    return g->get ? g->get() : g->value;
}

void Interpreter::DefineFunction(const std::wstring& name, NativeFunction::Fn fn, bool writes) {
    // Native functions are constants, so a script cannot assign over them; only a new registration
    // replaces one.
    SetGlobal(name, Value::Function(std::make_shared<NativeFunction>(name, std::move(fn), writes)), true);
}

void Interpreter::SetPathNameResolver(PathNameResolver r) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pathNames_ = std::move(r);
}

void Interpreter::SetControlFactory(const std::wstring& kind, ControlFactory f) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    controls_[Lower(kind)] = std::move(f);
}

std::shared_ptr<HostObject> Interpreter::MakeControl(const std::wstring& kind, const std::wstring& name,
                                                     const Value& caption, const CallArgs& keywords) {
    auto it = controls_.find(Lower(kind));
    if (it != controls_.end()) {
        // A factory may decline by returning null, and the control then becomes a plain
        // RolloutControl, as for a kind without a factory.
        if (auto c = it->second(*this, kind, name, caption, keywords)) return c;
    }
    return std::make_shared<RolloutControl>(kind, name, caption, keywords);
}

// ---- running ----

Value Interpreter::Execute(const std::wstring& text, RunMode mode, const std::wstring& filename) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The host may call in from deep inside a running evaluation, so the room is checked before
    // parsing starts to use it.
    CheckStack({});
    // A text the host runs is its own: it does not inherit the restriction of
    // an expression that led to it (an interface getter runs its command).
    struct Saved {
        // Puts mode and restriction back on each way out, exceptions included, so the outer
        // evaluation continues under its own rules.
        Interpreter& i;
        RunMode mode;
        int restricted;
        ~Saved() {
            i.mode_ = mode;
            i.restricted_ = restricted;
        }
    } saved{*this, mode_, restricted_};
    // Outside text runs metered (its template's own conversions too); the
    // host's own text is not charged to the expression that led to it.
    MeterScope meter(mode != RunMode::Normal, mode == RunMode::Normal);
    mode_ = mode;
    // The outer restriction is cleared for this text; the flag handed to Run or RunFile then
    // decides afresh.
    restricted_ = 0;
    // The two paths differ on a syntax error. Text with a file name is read and run one expression
    // at a time, so what stands before the error has already taken effect. Text without one is
    // parsed as a whole first, and then nothing of it runs.
    if (!filename.empty()) return RunFile(text, filename, mode == RunMode::Restricted);
    auto prog = Parse(text);
    return Run(prog, mode == RunMode::Restricted);
}

Value Interpreter::Run(const std::shared_ptr<Program>& prog, bool restricted) {
    return Run(prog, restricted, nullptr);
}

Value Interpreter::RunFile(const std::wstring& text, const std::wstring& filename, bool restricted) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto prog = std::make_shared<Program>();
    prog->source = text;
    prog->filename = filename;
    // The reader works on the program's own copy of the text, not on the caller's string.
    ProgramReader reader(prog->source);
    return Run(prog, restricted, &reader);
}

// With a reader, the program grows by one expression at a time as it runs.
Value Interpreter::Run(const std::shared_ptr<Program>& prog, bool restricted, ProgramReader* reader) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ProgramScope ps(*this, prog);
    MeterScope meter(restricted);
    Meter::Enforce enforce(restricted);
    RestrictScope rs(*this, restricted);
    // Created after RestrictScope, because the scope records the current restriction. Made any
    // earlier, it would count as an outer scope that restricted text may not assign to.
    auto top = std::make_shared<Scope>(Scope::Kind::Top, nullptr, Restricted());
    // The result is the value of the last expression, and undefined for an empty program.
    Value last;
    try {
        if (reader) {
            while (NodePtr n = reader->Next()) {
                // The node is stored before it is evaluated, because functions and rollouts it
                // defines keep plain pointers into the tree. Growth of the vector moves the owning
                // pointers but not the nodes.
                prog->body.push_back(std::move(n));
                last = Eval(prog->body.back().get(), top);
            }
        } else {
            for (auto& n : prog->body) last = Eval(n.get(), top);
        }
    } catch (ReturnSignal& r) {
        // A return outside a function ends the program early and supplies its result.
        last = std::move(r.value);
    } catch (ExitSignal&) {
        Throw(L"Runtime error", L"exit outside a loop");
    } catch (ContinueSignal&) {
        Throw(L"Runtime error", L"continue outside a loop");
    } catch (RuntimeError& e) {
        e.set_filename(prog->filename);
        throw;
    }
    return last;
}

// One unit on the meter, charged by function calls, member calls and loop turns, so that loops and
// recursion add up however short the text is.
void Interpreter::Step(SourcePos pos) { ChargeWork(Meter::kStep, pos); }

// Calls a function value, or constructs a value from a class. Member calls on host objects do not
// come through here; EvalCall makes them itself.
Value Interpreter::CallValue(const Value& fn, CallArgs& args) {
    switch (fn.kind()) {
        case Kind::Function: {
            auto c = fn.AsCallable();
            // Refused before anything is charged or run. Script functions pass this test, and
            // their bodies are checked step by step as they run.
            if (Restricted() && c->Writes()) RequireUnrestricted(L"calling " + c->Name(), args.pos);
            Step(args.pos);
            CheckStack(args.pos);
            if (callDepth_ >= kMaxCallDepth) Throw(L"Runtime error", L"Stack overflow", args.pos);
            // Counts this call for as long as it lasts and also uncounts it when the call throws,
            // so a caught error leaves no depth behind.
            struct Depth {
                int& d;
                explicit Depth(int& x) : d(x) { ++d; }
                ~Depth() { --d; }
            } depth(callDepth_);
            return c->Call(*this, args);
        }
        // A class used as a function constructs a value. A colour without a fourth argument gets
        // alpha 255, so "color 10 20 30" is opaque. Classes not named here end in the error below.
        case Kind::Class: {
            std::wstring cls = Lower(fn.Text());
            if (cls == L"color") {
                args.Expect(L"color", 3, 4);
                return Value::Color(args[0].ToFloat(), args[1].ToFloat(), args[2].ToFloat(),
                                    args.size() > 3 ? args[3].ToFloat() : 255.0f);
            }
            if (cls == L"point2") {
                args.Expect(L"Point2", 2);
                return Value::Point2(args[0].ToFloat(), args[1].ToFloat());
            }
            if (cls == L"point3") {
                args.Expect(L"Point3", 3);
                return Value::Point3(args[0].ToFloat(), args[1].ToFloat(), args[2].ToFloat());
            }
            break;
        }
        default: break;
    }
    Throw(L"Type error", L"Call needs function or class, got: " + fn.PrintForm(), args.pos);
}

// ---- members ----

Value Interpreter::GetProperty(const Value& obj, const std::wstring& name, SourcePos pos) {
    Value out;
    std::wstring l;
    switch (obj.kind()) {
        case Kind::Object:
            // False means the object does not know the name, which leads to the common error at
            // the end. A failing getter throws instead.
            if (obj.AsObject()->GetProperty(*this, name, out)) return out;
            break;
        case Kind::Array:
            if (EqualsNoCase(name, L"count")) return Value::Int(static_cast<int32_t>(obj.Items().size()));
            break;
        case Kind::String:
            if (EqualsNoCase(name, L"count")) return Value::Int(static_cast<int32_t>(obj.Text().size()));
            break;
        case Kind::Point2:
        case Kind::Point3:
        case Kind::Color: {
            l = Lower(name);
            const float* c = obj.Components();
            int n = Components(obj);
            // Position of the named component, or -1 for an unknown name.
            int k = -1;
            if (obj.is(Kind::Color)) {
                k = l == L"r" || l == L"red"     ? 0
                    : l == L"g" || l == L"green" ? 1
                    : l == L"b" || l == L"blue"  ? 2
                    : l == L"a" || l == L"alpha" ? 3
                                                 : -1;
            } else {
                k = l == L"x" ? 0 : l == L"y" ? 1 : l == L"z" ? 2 : -1;
            }
            // The test against n rejects z on a Point2, where k is 2 and n is 2 as well.
            if (k >= 0 && k < n) return Value::Float(c[k]);
            break;
        }
        default: break;
    }
    Throw(L"Unknown property", L"\"" + name + L"\" in " + obj.PrintForm(), pos);
}

void Interpreter::SetProperty(const Value& obj, const std::wstring& name, const Value& v, SourcePos pos) {
    RequireUnrestricted(L"setting a property", pos);
    // Only host objects take this path. Components of a point or colour held in a variable are
    // handled in Assign, since they need the changed copy stored back.
    if (obj.is(Kind::Object) && obj.AsObject()->SetProperty(*this, name, v)) return;
    Throw(L"Unknown property", L"\"" + name + L"\" in " + obj.PrintForm(), pos);
}

Value Interpreter::IndexValue(const Value& obj, const Value& idx, SourcePos pos) {
    // Indexes are 1-based. Reading past the end of an array gives undefined, so #(10, 20)[3] is
    // undefined while index 0 is an error. A string is stricter, and both ends are errors.
    switch (obj.kind()) {
        case Kind::Array: {
            int64_t k = idx.ToInt64(L"index");
            if (k < 1)
                Throw(L"Runtime error", L"Array index must be positive number, got: " + idx.PrintForm(), pos);
            const auto& items = obj.Items();
            return static_cast<uint64_t>(k) <= items.size() ? items[k - 1] : Value();
        }
        case Kind::String: {
            int64_t k = idx.ToInt64(L"index");
            const auto& s = obj.Text();
            if (k < 1 || static_cast<uint64_t>(k) > s.size())
                Throw(L"Runtime error", L"String index out of range: " + idx.PrintForm(), pos);
            return Value::String(std::wstring(1, s[k - 1]));
        }
        case Kind::Object: {
            Value out;
            if (obj.AsObject()->GetIndex(*this, idx, out)) return out;
            break;
        }
        default: break;
    }
    NoFunction(L"get", obj);
}

void Interpreter::SetIndexValue(const Value& obj, const Value& idx, const Value& v, SourcePos pos) {
    RequireUnrestricted(L"setting an element", pos);
    if (obj.is(Kind::Array)) {
        int64_t k = idx.ToInt64(L"index");
        if (k < 1)
            Throw(L"Runtime error", L"Array index must be positive number, got: " + idx.PrintForm(), pos);
        if (k > kMaxArrayIndex) Throw(L"Runtime error", L"Array index too large: " + idx.PrintForm(), pos);
        // Copies of an array value share its elements, so writing through this handle changes the
        // array that the script holds.
        auto& items = const_cast<Value&>(obj).Items();
        if (static_cast<uint64_t>(k) > items.size()) {
            // Charged before the memory is taken. Setting index 4 in an array of one element pays
            // for three new values; the two in the gap are undefined.
            ChargeBytes((k - static_cast<int64_t>(items.size())) * static_cast<int64_t>(sizeof(Value)), pos);
            items.resize(static_cast<size_t>(k));
        }
        items[k - 1] = v;
        return;
    }
    if (obj.is(Kind::Object) && obj.AsObject()->SetIndex(*this, idx, v)) return;
    NoFunction(L"put", obj);
}

// Carries out "value as class". Text that is not a number gives undefined for the numeric classes,
// while a pair of kinds with no conversion throws.
Value Interpreter::Convert(const Value& v, const Value& cls, SourcePos pos) {
    if (!cls.is(Kind::Class)) Throw(L"Type error", L"as needs a class, got: " + cls.PrintForm(), pos);
    std::wstring c = Lower(cls.Text());
    Value n;
    if (c == L"string") {
        // A restricted text's result is converted under its meter as well.
        Meter::Enforce enforce(mode_ != RunMode::Normal);
        std::wstring s = v.AsString(printAllElements_);
        // The mode is tested as well as the counter because a finished result may be converted
        // after its restriction has ended.
        if ((restricted_ > 0 || mode_ != RunMode::Normal) && s.size() > kRestrictedStringChars)
            Throw(L"Runtime error", L"string too long", pos);
        return Value::String(std::move(s));
    }
    if (c == L"integer" || c == L"integer64") {
        bool wide = c == L"integer64";
        switch (v.kind()) {
            case Kind::Integer:
            case Kind::Integer64:
            case Kind::Float:
                // An Integer64 is cut to its low 32 bits: 4294967297 as integer gives 1.
                return wide ? Value::Int64(v.ToInt64())
                            : Value::Int(v.is(Kind::Integer64) ? Wrap32(v.AsInt64Raw()) : v.ToInt());
            case Kind::Bool: return wide ? Value::Int64(v.AsBoolRaw()) : Value::Int(v.AsBoolRaw());
            case Kind::String:
                // The string is read as a number first and that number is then converted, so the
                // recursion goes one level deep at most.
                if (!ParseNumber(v.Text(), n)) return Value();
                return Convert(n, cls, pos);
            default: break;
        }
    } else if (c == L"float" || c == L"double") {
        switch (v.kind()) {
            case Kind::Integer:
            case Kind::Integer64:
            case Kind::Float: return Value::Float(v.ToFloat());
            case Kind::Bool: return Value::Float(v.AsBoolRaw() ? 1.0f : 0.0f);
            case Kind::String:
                if (!ParseNumber(v.Text(), n)) return Value();
                return Value::Float(n.ToFloat());
            default: break;
        }
    } else if (c == L"name") {
        if (v.IsStringLike()) return Value::Name(v.Text());
    } else if (c == L"array") {
        // An array is returned as it is and still shares its elements with the original. An object
        // that can list its elements gets a new array instead.
        if (v.is(Kind::Array)) return v;
        std::vector<Value> items;
        if (v.is(Kind::Object) && v.AsObject()->Elements(*this, items)) return Value::Array(std::move(items));
    } else if (EqualsNoCase(v.ClassName(), cls.Text())) {
        return v;
    }
    Throw(L"Type error", L"Unable to convert: " + v.PrintForm() + L" to type: " + cls.Text(), pos);
}

// ---- evaluation ----

Value Interpreter::EvalVar(const VarNode* n, const ScopePtr& scope) {
    // Only a plain name searches the scopes. A GlobalVar node goes straight to the globals, past
    // any local that hides them.
    if (n->type == NodeType::Var) {
        for (Scope* s = scope.get(); s; s = s->parent.get())
            if (Value* v = s->Find(n->name.lower)) return *v;
    }
    if (GlobalSlot* g = FindGlobal(n->name.lower)) return g->get ? g->get() : g->value;
    // An undefined name is no error when read; EvalCall gives the clearer message when such a name
    // is called.
    return Value();
}

bool Interpreter::AssignVar(const Ident& name, bool globalOnly, const ScopePtr& scope, Value v,
                            SourcePos pos) {
    // The nearest existing local wins, then an existing global. A new name becomes a global at top
    // level and a local anywhere else. The result is true when a global was written, and callers
    // that store functions or rollouts use it to decide who keeps the surrounding scope alive.
    if (!globalOnly) {
        for (Scope* s = scope.get(); s; s = s->parent.get()) {
            if (Value* slot = s->Find(name.lower)) {
                // Restricted text may change variables of scopes opened under the restriction, but
                // not those of unrestricted code around it.
                if (Restricted() && !s->restricted)
                    RequireUnrestricted(L"assigning to \"" + name.text + L"\"", pos);
                *slot = std::move(v);
                return false;
            }
        }
    }
    if (GlobalSlot* g = FindGlobal(name.lower)) {
        RequireUnrestricted(L"assigning to the global \"" + name.text + L"\"", pos);
        if (g->constant) Throw(L"Runtime error", L"Cannot assign to the constant " + name.text, pos);
        // A setter receives the value and the slot itself stays untouched; a getter without a
        // setter makes the global read-only.
        if (g->set)
            g->set(v);
        else if (g->get)
            Throw(L"Runtime error", L"Cannot assign to the read-only " + name.text, pos);
        else
            g->value = std::move(v);
        return true;
    }
    if (globalOnly || !scope || scope->kind == Scope::Kind::Top) {
        RequireUnrestricted(L"creating the global \"" + name.text + L"\"", pos);
        globals_[name.lower].value = std::move(v);
        return true;
    }
    scope->vars.emplace_back(name.lower, std::move(v));  // an implicit local of the block
    return false;
}

void Interpreter::Assign(const AssignNode* n, const ScopePtr& scope, Value v) {
    // The new value has been computed before this point, so the object and index expressions of
    // the target are evaluated after the right-hand side.
    const Node* t = n->target.get();
    switch (t->type) {
        case NodeType::Var:
        case NodeType::GlobalVar: {
            auto* var = static_cast<const VarNode*>(t);
            AssignVar(var->name, t->type == NodeType::GlobalVar, scope, std::move(v), n->pos);
            return;
        }
        case NodeType::Property: {
            auto* p = static_cast<const PropertyNode*>(t);
            Value obj = Eval(p->object.get(), scope);
            // Applies only when the point sits directly in a variable, since there is then a place
            // to store the changed copy. For p.x = 5 the point is read, its first component
            // replaced, and the whole stored through AssignVar, which also applies its checks for
            // constants and restriction.
            if (PointLike(obj) &&
                (p->object->type == NodeType::Var || p->object->type == NodeType::GlobalVar)) {
                // Points and colours are values: change the copy and store it back.
                std::wstring l = p->name.lower;
                int k = obj.is(Kind::Color) ? (l == L"r" || l == L"red"     ? 0
                                               : l == L"g" || l == L"green" ? 1
                                               : l == L"b" || l == L"blue"  ? 2
                                               : l == L"a" || l == L"alpha" ? 3
                                                                            : -1)
                                            : (l == L"x"   ? 0
                                               : l == L"y" ? 1
                                               : l == L"z" ? 2
                                                           : -1);
                if (k < 0 || k >= Components(obj))
                    Throw(L"Unknown property", L"\"" + p->name.text + L"\" in " + obj.PrintForm(), p->pos);
                obj.Components()[k] = v.ToFloat();
                auto* var = static_cast<const VarNode*>(p->object.get());
                AssignVar(var->name, p->object->type == NodeType::GlobalVar, scope, obj, n->pos);
                return;
            }
            SetProperty(obj, p->name.text, v, p->pos);
            return;
        }
        case NodeType::Index: {
            auto* ix = static_cast<const IndexNode*>(t);
            // Tested before the object and the index are evaluated, so a refused assignment does
            // not run them first.
            RequireUnrestricted(L"setting an element", n->pos);
            // "obj.item[k] = v" is an indexer of its own and not a property followed by an index.
            // Host objects receive it as SetItem.
            if (ix->object->type == NodeType::Property &&
                static_cast<const PropertyNode*>(ix->object.get())->name.lower == L"item") {
                auto* p = static_cast<const PropertyNode*>(ix->object.get());
                Value obj = Eval(p->object.get(), scope);
                Value key = Eval(ix->index.get(), scope);
                if (obj.is(Kind::Object)) {
                    if (obj.AsObject()->SetItem(*this, key, v)) return;
                    NoFunction(L"put", obj);
                }
                if (obj.is(Kind::Array)) {
                    // .item[] counts from 0 and SetIndexValue from 1, so a.item[0] = 5 writes the
                    // element that a[1] reads.
                    Value one = Value::Int(Wrap32(key.ToInt64(L"index") + 1));
                    SetIndexValue(obj, one, v, ix->pos);
                    return;
                }
                // For other kinds, item is an ordinary property whose value is then indexed.
                SetIndexValue(GetProperty(obj, p->name.text, p->pos), key, v, ix->pos);
                return;
            }
            Value obj = Eval(ix->object.get(), scope);
            Value key = Eval(ix->index.get(), scope);
            SetIndexValue(obj, key, v, ix->pos);
            return;
        }
        default: Throw(L"Syntax error", L"cannot assign to this expression", n->pos);
    }
}

void Interpreter::BuildArgs(const CallNode* n, const ScopePtr& scope, CallArgs& args) {
    args.pos = n->pos;
    args.positional.reserve(n->args.size());
    // Positional arguments are evaluated first, left to right, and keyword arguments after them,
    // even if the text mixes the two.
    for (auto& a : n->args) args.positional.push_back(Eval(a.get(), scope));
    for (auto& k : n->keywords) args.keywords.emplace_back(k.first, Eval(k.second.get(), scope));
}

Value Interpreter::EvalCall(const CallNode* n, const ScopePtr& scope) {
    CallArgs args;
    if (n->callee->type == NodeType::Property) {
        auto* p = static_cast<const PropertyNode*>(n->callee.get());
        // The receiver is evaluated before the arguments. A host object gets the member call
        // directly, without a property read that would have to produce a function value.
        Value obj = Eval(p->object.get(), scope);
        BuildArgs(n, scope, args);
        if (obj.is(Kind::Object)) {
            auto o = obj.AsObject();
            if (Restricted() && o->MemberWrites(p->name.text))
                RequireUnrestricted(L"calling " + p->name.text, n->pos);
            // This path bypasses CallValue, so the charge and the stack check are repeated here.
            // It does not count towards callDepth_.
            Step(n->pos);
            CheckStack(n->pos);
            Value out;
            if (o->CallMember(*this, p->name.text, args, out)) return out;
            Throw(L"Unknown property", L"\"" + p->name.text + L"\" in " + obj.PrintForm(), p->pos);
        }
        // Other kinds have no members to call, so the property is read and its value called if it
        // is callable.
        Value fn = GetProperty(obj, p->name.text, p->pos);
        return CallValue(fn, args);
    }
    Value fn = Eval(n->callee.get(), scope);
    BuildArgs(n, scope, args);
    // A name that is not defined: say which, not only that undefined was called.
    if (fn.is(Kind::Undefined) &&
        (n->callee->type == NodeType::Var || n->callee->type == NodeType::GlobalVar))
        Throw(L"Type error",
              L"Call needs function or class, got: undefined (" +
                  static_cast<const VarNode*>(n->callee.get())->name.text + L" is not defined)",
              args.pos);
    return CallValue(fn, args);
}

Value Interpreter::EvalIndex(const IndexNode* n, const ScopePtr& scope) {
    // The reading counterpart of the .item[] case in Assign; the two must agree on the index base.
    if (n->object->type == NodeType::Property &&
        static_cast<const PropertyNode*>(n->object.get())->name.lower == L"item") {
        auto* p = static_cast<const PropertyNode*>(n->object.get());
        Value obj = Eval(p->object.get(), scope);
        Value key = Eval(n->index.get(), scope);
        if (obj.is(Kind::Object)) {
            Value out;
            if (obj.AsObject()->GetItem(*this, key, out)) return out;
            Throw(L"Unknown property", L"\"item\" in " + obj.PrintForm(), p->pos);
        }
        if (obj.is(Kind::Array)) {
            // .item[] is the indexer of the object's own kind: 0-based.
            int64_t k = key.ToInt64(L"index");
            const auto& items = obj.Items();
            // Stricter than plain indexing: #(10, 20).item[0] is 10 and .item[2] is an error,
            // whereas [3] just gives undefined.
            if (k < 0 || static_cast<uint64_t>(k) >= items.size())
                Throw(L"Runtime error", L"Index was outside the bounds of the array: " + key.PrintForm(),
                      n->pos);
            return items[k];
        }
        return IndexValue(GetProperty(obj, p->name.text, p->pos), key, n->pos);
    }
    Value obj = Eval(n->object.get(), scope);
    Value key = Eval(n->index.get(), scope);
    return IndexValue(obj, key, n->pos);
}

Value Interpreter::EvalBinary(Op op, const Value& a, const Value& b, SourcePos pos) {
    // Indexed by the numeric value of Op, so the order must match that enumeration. The code also
    // relies on the four orderings coming last, since "op >= Op::Lt" stands for all of them.
    static const wchar_t* names[] = {L"-",  L"not", L"+", L"-", L"*",  L"/", L"^",
                                     L"==", L"!=",  L"<", L">", L"<=", L">="};
    const wchar_t* name = names[static_cast<int>(op)];
    // Equality is settled before the kinds are looked at, so comparing values of different kinds
    // does not reach the "No function" error.
    if (op == Op::Eq) return Value::Bool(a.Equals(b));
    if (op == Op::Ne) return Value::Bool(!a.Equals(b));
    if (a.IsNumber() && b.IsNumber()) {
        // A float on either side makes the operation a float one; otherwise an Integer64 on either
        // side makes it 64 bits wide.
        bool fl = a.is(Kind::Float) || b.is(Kind::Float);
        bool wide = a.is(Kind::Integer64) || b.is(Kind::Integer64);
        if (op >= Op::Lt) {
            bool r;
            if (fl) {
                // Mixed comparisons happen in single precision, where whole numbers above 16777216
                // are no longer all distinct.
                float x = a.ToFloat(), y = b.ToFloat();
                r = op == Op::Lt ? x < y : op == Op::Gt ? x > y : op == Op::Le ? x <= y : x >= y;
            } else {
                int64_t x = a.ToInt64(), y = b.ToInt64();
                r = op == Op::Lt ? x < y : op == Op::Gt ? x > y : op == Op::Le ? x <= y : x >= y;
            }
            return Value::Bool(r);
        }
        if (fl || op == Op::Pow) {
            if (op == Op::Pow && !fl) {
                int64_t base = a.ToInt64(), e = b.ToInt64();
                // Repeated squaring, one round per bit of the exponent. For 3 ^ 5 (binary 101) r
                // becomes 3, x goes 9 and then 81, and the last round gives 3 * 81 = 243. Unsigned
                // arithmetic wraps on overflow and suits negative bases too. A negative exponent
                // falls through to the float power, so 2 ^ -1 is 0.5.
                if (e >= 0) {
                    uint64_t r = 1, x = static_cast<uint64_t>(base);
                    for (uint64_t k = static_cast<uint64_t>(e); k; k >>= 1) {
                        if (k & 1) r *= x;
                        x *= x;
                    }
                    return wide ? Value::Int64(static_cast<int64_t>(r))
                                : Value::Int(Wrap32(static_cast<int64_t>(r)));
                }
            }
            float x = a.ToFloat(), y = b.ToFloat();
            switch (op) {
                case Op::Add: return Value::Float(x + y);
                case Op::Sub: return Value::Float(x - y);
                case Op::Mul: return Value::Float(x * y);
                case Op::Div: return Value::Float(x / y);
                case Op::Pow: return Value::Float(std::pow(x, y));
                default: break;
            }
        }
        // Computed unsigned because signed overflow is undefined in C++. The final cut gives the
        // wrapped result: 2147483647 + 1 is -2147483648 for 32-bit operands.
        uint64_t x = static_cast<uint64_t>(a.ToInt64()), y = static_cast<uint64_t>(b.ToInt64());
        int64_t r = 0;
        switch (op) {
            case Op::Add: r = static_cast<int64_t>(x + y); break;
            case Op::Sub: r = static_cast<int64_t>(x - y); break;
            case Op::Mul: r = static_cast<int64_t>(x * y); break;
            case Op::Div: {
                int64_t sx = a.ToInt64(), sy = b.ToInt64();
                if (sy == 0) Throw(L"Runtime error", L"Integer divide by zero", pos);
                if (!wide) {
                    int32_t p = Wrap32(sx), q = Wrap32(sy);
                    // INT32_MIN / -1 does not fit 32 bits and can trap in the processor, so
                    // division by -1 is done as a 64-bit negation and then wrapped. Other
                    // quotients truncate towards zero: -7 / 2 is -3.
                    return Value::Int(q == -1 ? Wrap32(-static_cast<int64_t>(p)) : p / q);
                }
                // The same case for 64 bits, where no wider type helps: unsigned subtraction from
                // 0 negates with wrap-around.
                r = (sy == -1) ? static_cast<int64_t>(0 - x) : sx / sy;
                break;
            }
            default: break;
        }
        return wide ? Value::Int64(r) : Value::Int(Wrap32(r));
    }
    if (a.is(Kind::String) && b.is(Kind::String)) {
        if (op == Op::Add) {
            // Limit and charge both come before the joined string is built, so an oversized one is
            // never allocated.
            if (restricted_ > 0 && a.Text().size() + b.Text().size() > kRestrictedStringChars)
                Throw(L"Runtime error", L"string too long", pos);
            ChargeWork(Chars(a.Text().size() + b.Text().size()), pos);
            return Value::String(a.Text() + b.Text());
        }
        if (op >= Op::Lt) {
            // A comparison looks at no more characters than the shorter string has. The ordering
            // is case-sensitive, by character code.
            ChargeWork(Chars(std::min(a.Text().size(), b.Text().size())), pos);
            int c = a.Text().compare(b.Text());
            bool r = op == Op::Lt ? c < 0 : op == Op::Gt ? c > 0 : op == Op::Le ? c <= 0 : c >= 0;
            return Value::Bool(r);
        }
    }
    // The point must be on the left; a number on the left ends in the error below. Two operands of
    // the same kind combine by component, so [1, 2] * [3, 4] is [3, 8].
    if (PointLike(a) && (op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div)) {
        Value r = a;
        int n = Components(a);
        if (b.kind() == a.kind() || b.IsNumber()) {
            for (int k = 0; k < n; ++k) {
                float y = b.IsNumber() ? b.ToFloat() : b.Components()[k];
                float& x = r.Components()[k];
                // A plain number leaves alpha alone: (color 10 20 30) * 2 gives 20, 40, 60 with
                // alpha still 255.
                if (a.is(Kind::Color) && k == 3 && b.IsNumber()) continue;
                x = op == Op::Add ? x + y : op == Op::Sub ? x - y : op == Op::Mul ? x * y : x / y;
            }
            return r;
        }
    }
    NoFunction(name, a);
}

Value Interpreter::EvalFor(const ForNode* n, const ScopePtr& scope) {
    auto loop = std::make_shared<Scope>(Scope::Kind::Block, scope, Restricted());
    // The loop variable has to be the first entry, because each turn writes vars[0]. All turns
    // share this one scope.
    loop->vars.emplace_back(n->var.lower, Value());
    std::vector<Value> collected;
    auto turn = [&](Value v) -> bool {  // false: the loop exits
        Step(n->pos);
        // Addressed by index and not through a kept pointer, since variables added to the scope
        // may move the vector's storage.
        loop->vars[0].second = std::move(v);
        // A turn refused by where collects nothing, but it has been charged and the loop goes on.
        if (n->where && !Eval(n->where.get(), loop).ToBool(L"where")) return true;
        try {
            Value r = Eval(n->body.get(), loop);
            if (n->collect) collected.push_back(std::move(r));
        } catch (ContinueSignal&) {
        } catch (ExitSignal& e) {
            // The value given to exit is collected as the last element: leaving with 99 at i = 3
            // in a loop that collects i * 10 gives #(10, 20, 99). A continue collects nothing for
            // its turn.
            if (n->collect && !e.value.IsUndefined()) collected.push_back(std::move(e.value));
            return false;
        }
        return true;
    };
    if (n->type == NodeType::ForTo) {
        // The bounds and the step are evaluated once, in the loop's scope, where the loop variable
        // is still undefined.
        Value from = Eval(n->from.get(), loop), to = Eval(n->to.get(), loop);
        Value by = n->by ? Eval(n->by.get(), loop) : Value::Int(1);
        if (IsIntegral(from) && IsIntegral(to) && IsIntegral(by)) {
            int64_t f = from.ToInt64(), t = to.ToInt64(), s = by.ToInt64();
            if (s == 0) Throw(L"Runtime error", L"for loop step of 0", n->pos);
            bool wide = !IsInt(from) || !IsInt(to) || !IsInt(by);
            // Counting in 64 bits lets a loop end at INT32_MAX without overflow. The values passed
            // on lie between the bounds, so the cast to 32 bits loses nothing. From 1 to 10 by 4
            // gives 1, 5 and 9.
            for (int64_t i = f; s > 0 ? i <= t : i >= t;) {
                if (!turn(wide ? Value::Int64(i) : Value::Int(static_cast<int32_t>(i)))) break;
                // Stops before the addition would overflow, which could otherwise happen when the
                // bound is close to the end of the 64-bit range.
                if ((s > 0 && i > INT64_MAX - s) || (s < 0 && i < INT64_MIN - s)) break;
                i += s;
            }
        } else {
            float f = from.ToFloat(), t = to.ToFloat(), s = by.ToFloat();
            if (!(s != 0)) Throw(L"Runtime error", L"for loop step of 0", n->pos);
            // The step is added up in single precision, so rounding can decide whether the upper
            // bound itself is still reached.
            for (float i = f; s > 0 ? i <= t : i >= t; i += s)
                if (!turn(Value::Float(i))) break;
        }
    } else {
        Value coll = Eval(n->in.get(), loop);
        std::vector<Value> items;
        if (coll.is(Kind::Array)) {
            // The elements are copied first, so a body that adds to or shortens the array does not
            // change which ones are visited.
            items = coll.Items();
        } else if (coll.is(Kind::String)) {
            for (wchar_t c : coll.Text()) items.push_back(Value::String(std::wstring(1, c)));
        } else if (!(coll.is(Kind::Object) && coll.AsObject()->Elements(*this, items))) {
            NoFunction(L"map", coll);
        }
        for (auto& v : items)
            if (!turn(v)) break;
    }
    return n->collect ? Value::Array(std::move(collected)) : Value::Ok();
}

Value Interpreter::EvalRollout(const RolloutNode* n, const ScopePtr& scope) {
    // Builds the rollout in a fixed order: options, the name, controls, functions, then locals.
    // Each stage may use the ones declared before it, so a local's initial value can call the
    // rollout's functions and read its controls.
    RequireUnrestricted(L"defining a rollout", n->pos);
    std::wstring title = n->title ? Eval(n->title.get(), scope).AsString() : std::wstring();
    auto rscope = std::make_shared<Scope>(Scope::Kind::Rollout, nullptr, Restricted());
    // The rollout receives the program along with the node, since the node is part of that
    // program's tree.
    auto r = std::make_shared<Rollout>(n->name.text, title, rscope, program_, n);
    // Options are evaluated in the surrounding scope, before the rollout's own names exist.
    for (auto& k : n->keywords) r->options_.emplace_back(Lower(k.first), Eval(k.second.get(), scope));
    Value rv = Value::Object(r);
    // A rollout held by a global sees the locals around its definition; one
    // held by a local of that scope sees only its own (no cycle of owners).
    if (AssignVar(n->name, false, scope, rv, n->pos)) rscope->parent = scope;
    for (auto& c : n->controls) {
        // Controls are declared one by one, so a caption or keyword can refer to controls above it
        // but not to those below.
        Value caption = c->caption ? Eval(c->caption.get(), rscope) : Value();
        CallArgs kw;
        for (auto& k : c->keywords) kw.keywords.emplace_back(k.first, Eval(k.second.get(), rscope));
        auto control = MakeControl(c->kind.text, c->name.text, caption, kw);
        // Only the built-in control class takes an owner this way; other objects from a factory
        // are left as they are.
        if (auto* rc = dynamic_cast<RolloutControl*>(control.get())) rc->SetOwner(r);
        rscope->Declare(c->name.lower, Value::Object(std::move(control)));
    }
    for (auto& f : n->functions)
        rscope->Declare(f->name.lower,
                        Value::Function(std::make_shared<UserFunction>(program_, f.get(), rscope)));
    for (auto& d : n->locals) {
        for (auto& v : d->vars) {
            Value init = v.second ? Eval(v.second.get(), rscope) : Value();
            if (d->global)
                AssignVar(v.first, true, rscope, init, d->pos);
            else
                rscope->Declare(v.first.lower, std::move(init));
        }
    }
    return rv;
}

// Labels are tried in order and those after a match are not evaluated. Without a subject each
// label must be a boolean and the first true one wins. The default may stand anywhere, because it
// is only remembered until the other labels have failed. With no match and no default the result
// is undefined.
Value Interpreter::EvalCase(const CaseNode* n, const ScopePtr& scope) {
    Value subject = n->subject ? Eval(n->subject.get(), scope) : Value();
    const Node* fallback = nullptr;
    for (auto& item : n->items) {
        if (!item.first) {
            fallback = item.second.get();
            continue;
        }
        Value label = Eval(item.first.get(), scope);
        bool hit = n->subject ? label.Equals(subject) : label.ToBool(L"case label");
        if (hit) return Eval(item.second.get(), scope);
    }
    return fallback ? Eval(fallback, scope) : Value();
}

Value Interpreter::Eval(const Node* n, const ScopePtr& scope) {
    // Each level of the recursion has this handler. An error keeps the first position it is given,
    // so it names the innermost node and not the whole statement.
    try {
        switch (n->type) {
            case NodeType::Literal: {
                auto* l = static_cast<const LiteralNode*>(n);
                // A fresh literal gives a new string at each evaluation rather than the value
                // stored in the tree.
                return l->fresh ? Value::String(l->value.Text()) : l->value;
            }
            case NodeType::Var:
            case NodeType::GlobalVar: return EvalVar(static_cast<const VarNode*>(n), scope);
            case NodeType::PathName: {
                if (!pathNames_) return Value();
                return pathNames_(static_cast<const VarNode*>(n)->name.text);
            }
            case NodeType::Block: {
                CheckStack(n->pos);
                auto* b = static_cast<const ListNode*>(n);
                if (b->items.empty()) return Value();
                // Each run of a block has its own scope, so locals do not survive from one turn of
                // a loop to the next. The block's value is that of its last expression.
                auto inner = std::make_shared<Scope>(Scope::Kind::Block, scope, Restricted());
                Value last;
                for (auto& e : b->items) last = Eval(e.get(), inner);
                return last;
            }
            case NodeType::ArrayLit: {
                auto* b = static_cast<const ListNode*>(n);
                std::vector<Value> items;
                items.reserve(b->items.size());
                for (auto& e : b->items) items.push_back(Eval(e.get(), scope));
                return Value::Array(std::move(items));
            }
            case NodeType::PointLit: {
                auto* b = static_cast<const ListNode*>(n);
                // There are four slots, so the node must not hold more than four items. Two make a
                // Point2 and three a Point3.
                float c[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < b->items.size(); ++k)
                    c[k] = Eval(b->items[k].get(), scope).ToFloat(L"point");
                if (b->items.size() == 2) return Value::Point2(c[0], c[1]);
                if (b->items.size() == 3) return Value::Point3(c[0], c[1], c[2]);
                Throw(L"Runtime error", L"Point4 values are not supported", n->pos);
            }
            case NodeType::Property: {
                auto* p = static_cast<const PropertyNode*>(n);
                Value obj = Eval(p->object.get(), scope);
                return GetProperty(obj, p->name.text, p->pos);
            }
            case NodeType::Index: return EvalIndex(static_cast<const IndexNode*>(n), scope);
            case NodeType::Call: CheckStack(n->pos); return EvalCall(static_cast<const CallNode*>(n), scope);
            case NodeType::Unary: {
                auto* u = static_cast<const UnaryNode*>(n);
                Value v = Eval(u->operand.get(), scope);
                if (u->op == Op::Not) return Value::Bool(!v.ToBool(L"not"));
                switch (v.kind()) {
                    // Widened before negating, so -2147483648 wraps to itself instead of
                    // overflowing.
                    case Kind::Integer: return Value::Int(Wrap32(-static_cast<int64_t>(v.AsIntRaw())));
                    case Kind::Integer64:
                        return Value::Int64(static_cast<int64_t>(0 - static_cast<uint64_t>(v.AsInt64Raw())));
                    case Kind::Float: return Value::Float(-v.AsFloatRaw());
                    default:
                        // Multiplying by a number negates each component but leaves a colour's
                        // alpha unchanged.
                        if (PointLike(v)) return EvalBinary(Op::Mul, v, Value::Float(-1), n->pos);
                        NoFunction(L"-", v);
                }
            }
            case NodeType::Binary: {
                auto* b = static_cast<const BinaryNode*>(n);
                Value l = Eval(b->lhs.get(), scope);
                Value r = Eval(b->rhs.get(), scope);
                return EvalBinary(b->op, l, r, b->pos);
            }
            case NodeType::And:
            case NodeType::Or: {
                auto* b = static_cast<const BinaryNode*>(n);
                bool l = Eval(b->lhs.get(), scope).ToBool(n->type == NodeType::And ? L"and" : L"or");
                // The left side alone decides here and the right side is not evaluated. The result
                // is a boolean in either case, not the operand itself.
                if (n->type == NodeType::And ? !l : l) return Value::Bool(l);
                return Value::Bool(
                    Eval(b->rhs.get(), scope).ToBool(n->type == NodeType::And ? L"and" : L"or"));
            }
            case NodeType::As: {
                auto* b = static_cast<const BinaryNode*>(n);
                Value v = Eval(b->lhs.get(), scope);
                return Convert(v, Eval(b->rhs.get(), scope), b->pos);
            }
            case NodeType::Assign: {
                auto* a = static_cast<const AssignNode*>(n);
                Value v = Eval(a->value.get(), scope);
                // Op::Eq marks a plain assignment; other operators combine the old value with the
                // new one. For x += 2 with x = 5, the 2 is evaluated first, then x is read, and 7
                // is stored and returned.
                if (a->op != Op::Eq) v = EvalBinary(a->op, Eval(a->target.get(), scope), v, a->pos);
                Assign(a, scope, v);
                return v;
            }
            case NodeType::If: {
                auto* i = static_cast<const IfNode*>(n);
                if (Eval(i->cond.get(), scope).ToBool(L"if")) return Eval(i->then.get(), scope);
                return i->otherwise ? Eval(i->otherwise.get(), scope) : Value();
            }
            case NodeType::While:
            case NodeType::DoWhile: {
                auto* w = static_cast<const LoopNode*>(n);
                bool first = n->type == NodeType::DoWhile;
                Value last;
                // A do loop skips the condition once. After a continue, the loop still holds the
                // value of the last completed turn.
                while (first || Eval(w->cond.get(), scope).ToBool(L"while")) {
                    first = false;
                    Step(n->pos);
                    try {
                        last = Eval(w->body.get(), scope);
                    } catch (ContinueSignal&) {
                    } catch (ExitSignal& e) {
                        return std::move(e.value);
                    }
                }
                return last;
            }
            case NodeType::ForTo:
            case NodeType::ForIn: return EvalFor(static_cast<const ForNode*>(n), scope);
            case NodeType::Try: {
                auto* t = static_cast<const TryNode*>(n);
                // Host exceptions and memory failures arrive here already turned into
                // RuntimeErrors by the inner Eval. The signals for return, exit and continue are
                // not caught, so they work from within a try.
                try {
                    return Eval(t->body.get(), scope);
                } catch (const RuntimeError& e) {
                    // The handler sees this error as the current exception. The former one comes
                    // back afterwards, even if the handler throws, so a try nested in another
                    // handler does not disturb it.
                    std::wstring saved = currentException_;
                    currentException_ = e.Describe();
                    struct Restore {
                        std::wstring& slot;
                        std::wstring value;
                        ~Restore() { slot = std::move(value); }
                    } restore{currentException_, std::move(saved)};
                    return Eval(t->handler.get(), scope);
                }
            }
            case NodeType::FnDef: {
                auto* f = static_cast<const FnDefNode*>(n);
                auto uf = std::make_shared<UserFunction>(program_, f, scope);
                Value fn = Value::Function(uf);
                // A function stored in a local must not own its scope, as that scope already owns
                // the function and neither would be freed. One stored in a global has no such
                // owner and needs the pin.
                if (AssignVar(f->name, false, scope, fn, n->pos)) uf->Pin();
                return fn;
            }
            case NodeType::Decl: {
                auto* d = static_cast<const DeclNode*>(n);
                if (d->global) RequireUnrestricted(L"declaring a global", n->pos);
                Value last;
                for (auto& v : d->vars) {
                    last = v.second ? Eval(v.second.get(), scope) : Value();
                    if (d->global) {
                        // Declaring an existing global without a value leaves it as it is: after x
                        // = 5, "global x" keeps the 5. With a value it is an ordinary assignment,
                        // including the check for constants.
                        GlobalSlot* g = FindGlobal(v.first.lower);
                        if (!g)
                            globals_[v.first.lower].value = last;
                        else if (v.second)
                            AssignVar(v.first, true, scope, last, n->pos);
                    } else {
                        // Declared in the current scope, so it hides an outer variable of the same
                        // name instead of changing it.
                        scope->Declare(v.first.lower, last);
                    }
                }
                return last;
            }
            case NodeType::Return: {
                auto* r = static_cast<const ReturnNode*>(n);
                // The value is computed before the throw. The signal is caught by the enclosing
                // UserFunction::Call, or by Run at top level.
                throw ReturnSignal{r->value ? Eval(r->value.get(), scope) : Value()};
            }
            case NodeType::Exit: {
                auto* r = static_cast<const ReturnNode*>(n);
                throw ExitSignal{r->value ? Eval(r->value.get(), scope) : Value()};
            }
            case NodeType::Continue: throw ContinueSignal{};
            case NodeType::Rollout: return EvalRollout(static_cast<const RolloutNode*>(n), scope);
            case NodeType::With: {
                auto* w = static_cast<const WithNode*>(n);
                Value v = Eval(w->value.get(), scope);
                // Only printAllElements changes anything. For other contexts the value is still
                // evaluated and the body runs normally.
                if (w->context.lower != L"printallelements") return Eval(w->body.get(), scope);
                // Remembers the old setting before the new one is stored, so it returns even when
                // the body throws or leaves through a signal.
                struct Restore {
                    bool& slot;
                    bool value;
                    ~Restore() { slot = value; }
                } restore{printAllElements_, printAllElements_};
                printAllElements_ = v.ToBool(L"printAllElements");
                return Eval(w->body.get(), scope);
            }
            case NodeType::Case: return EvalCase(static_cast<const CaseNode*>(n), scope);
        }
    } catch (RuntimeError& e) {
        e.set_pos(n->pos);
        throw;
    } catch (const std::bad_alloc&) {
        Throw(L"Runtime error", L"Out of memory", n->pos);
    } catch (const std::exception& e) {
        // A member of a host object failed: a MAXScript error with its message.
        Throw(L"Runtime error", hostsdk::Wide(e.what()), n->pos);
    }
    // Reached only for a node type that no case above handles.
    return Value();
}

}  // namespace mxs
