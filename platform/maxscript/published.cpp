// Function-published core interfaces as MAXScript globals: `Keldra2.GetNumImages()`,
// `Keldra2ColorCorrection.Gamma = 2.2`. Arguments are converted to the declared
// types and checked against the declared ranges before the dispatcher runs.
#include <cmath>
#include <map>

#include "platform/maxscript/extension.h"
#include "platform/maxscript/fp_convert.h"
#include "platform/sdk/function_publishing.h"

namespace mxs {

namespace {

// Range bounds in error messages print the way a script float does, so a bound of 2 appears as
// 2.0.
std::wstring RangeText(float f) { return FormatFloat(f); }

// Converts by writing the one field of p that belongs to the declared type. A value that doesn't
// fit throws with `what`, the parameter or property name, in the message, so the caller never gets
// a half-filled parameter.
FPValue ToParam(const Value& v, ParamType2 type, const std::wstring& what, const FPRange& range) {
    FPValue p;
    p.type = type;
    switch (type) {
        case TYPE_INT: p.i = v.ToInt(what.c_str()); break;
        case TYPE_INT64: p.i64 = v.ToInt64(what.c_str()); break;
        case TYPE_INTPTR: p.iptr = static_cast<intptr_t>(v.ToInt64(what.c_str())); break;
        case TYPE_FLOAT: p.f = v.ToFloat(what.c_str()); break;
        case TYPE_BOOL: p.b = v.ToBool(what.c_str()); break;
        case TYPE_STRING:
        case TYPE_NAME: p.s = v.ToStringRef(what.c_str()); break;
        case TYPE_RGBA:
            if (v.is(Kind::Color)) {
                // Script colors run from 0 to 255 and the parameter from 0 to 1, alpha included:
                // 127.5 becomes 0.5. A Point3 is taken as already scaled, and gets an alpha of 1.
                for (int k = 0; k < 4; ++k) p.p[k] = v.Components()[k] / 255.0f;
            } else if (v.is(Kind::Point3)) {
                for (int k = 0; k < 3; ++k) p.p[k] = v.Components()[k];
                p.p[3] = 1.0f;
            } else {
                Throw(L"Type error", what + L" needs a Color, got: " + v.PrintForm());
            }
            break;
        case TYPE_POINT3:
            if (!v.is(Kind::Point3)) Throw(L"Type error", what + L" needs a Point3, got: " + v.PrintForm());
            for (int k = 0; k < 3; ++k) p.p[k] = v.Components()[k];
            break;
        case TYPE_FLOAT_TAB:
            if (!v.is(Kind::Array)) Throw(L"Type error", what + L" needs an Array, got: " + v.PrintForm());
            // One element that doesn't convert throws and ends the whole conversion; an empty
            // array gives an empty table.
            for (auto& e : v.Items()) p.fTab.push_back(e.ToFloat(what.c_str()));
            break;
        case TYPE_STRING_TAB:
            if (!v.is(Kind::Array)) Throw(L"Type error", what + L" needs an Array, got: " + v.PrintForm());
            for (auto& e : v.Items()) p.sTab.push_back(e.ToStringRef(what.c_str()));
            break;
        case TYPE_BITMAP:
            // An object without a host pointer is refused like a value of another kind, so the
            // dispatcher gets no null bitmap from here.
            if (!v.is(Kind::Object) || !v.AsObject()->HostPointer())
                Throw(L"Type error", what + L" needs a Bitmap, got: " + v.PrintForm());
            p.ptr = v.AsObject()->HostPointer();
            break;
        default:
            // TYPE_VALUE: the value whole; its host object and class name beside it.
            p.type = TYPE_VALUE;
            // Each type without a case of its own ends here too and is relabelled TYPE_VALUE. The
            // return inside this branch also skips the range check below.
            p.ptr = v.is(Kind::Object) ? v.AsObject()->HostPointer() : nullptr;
            p.s = v.ClassName();
            p.value = std::make_shared<const Value>(v);
            return p;
    }
    // The range applies to the converted number, not to what the script wrote: 2.7 for an integer
    // limited to 0 to 2 has already become 2 and passes.
    if (range.set && (type == TYPE_INT || type == TYPE_FLOAT)) {
        float x = type == TYPE_INT ? static_cast<float>(p.i) : p.f;
        // Both bounds are inclusive. The test is negated so that NaN, which fails both
        // comparisons, is refused; written as x < low || x > high it would get through.
        if (!(x >= range.low && x <= range.high)) {
            // An error text declared with the range replaces the general message entirely.
            if (!range.error.empty()) Throw(L"Runtime error", range.error);
            Throw(L"Runtime error", what + L" out of range: " + v.PrintForm() + L" (valid range " +
                                        RangeText(range.low) + L" to " + RangeText(range.high) + L")");
        }
    }
    return p;
}

// The declared type decides first: a void function yields OK whatever the dispatcher wrote into
// the result. An untouched result under TYPE_VALUE skips the zero table and goes to FromFPValue.
Value FromResult(const FPValue& r, ParamType2 declared) {
    if (declared == TYPE_VOID) return Value::Ok();
    if (r.type == TYPE_VOID && declared != TYPE_VALUE) {
        // A dispatcher that left the result alone: the declared type's zero.
        switch (declared) {
            case TYPE_INT: return Value::Int(0);
            case TYPE_FLOAT: return Value::Float(0);
            case TYPE_BOOL: return Value::Bool(false);
            case TYPE_STRING: return Value::String(L"");
            default: return Value();
        }
    }
    return FromFPValue(r);
}

// The script-side object for one published interface. It holds a plain pointer that the observer
// below clears when the interface goes away, so a script variable that outlives the interface gets
// an error instead of a dangling pointer. The name is copied because printing and that error need
// it after Detach.
class InterfaceValue : public HostObject {
public:
    explicit InterfaceValue(FPInterfaceDesc* iface) : iface_(iface), name_(iface->Name()) {}
    void Detach() { iface_ = nullptr; }

    std::wstring ClassName() const override { return L"Interface"; }
    std::wstring PrintForm() const override { return L"<Interface:" + name_ + L">"; }

    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        FPInterfaceDesc* d = Desc();
        // Properties are looked up before functions, so a property hides a function of the same
        // name.
        if (const FPPropertyDef* p = d->FindProperty(name)) {
            if (p->getter == FP_NO_FUNCTION) Throw(L"Runtime error", L"Cannot get the property " + p->name);
            FPValue result;
            Dispatch(p->getter, result, nullptr, p->name);
            out = FromResult(result, p->type);
            return true;
        }
        if (d->FindFunction(name)) {  // the function itself, to call later
            // BoundMember keeps this object and the name, not the descriptor. The later call comes
            // back through CallMember, so an interface removed in the meantime is noticed then.
            // shared_from_this needs the object to be owned by a shared_ptr, as the observer
            // creates it.
            out = Value::Function(std::make_shared<BoundMember>(shared_from_this(), name));
            return true;
        }
        return false;
    }

    bool PropertyNames(std::vector<std::wstring>& out) const override {
        // A detached interface just has no names to list; unlike the access methods, this doesn't
        // throw.
        if (!iface_) return false;
        for (auto& p : iface_->props()) out.push_back(p.name);
        return true;
    }

    bool SetProperty(Interpreter&, const std::wstring& name, const Value& v) override {
        FPInterfaceDesc* d = Desc();
        const FPPropertyDef* p = d->FindProperty(name);
        if (!p) return false;
        if (p->setter == FP_NO_FUNCTION)
            Throw(L"Runtime error", L"Cannot set the read-only property " + p->name);
        // Conversion and range check finish before Dispatch, so a refused value leaves the
        // property untouched.
        FPParams params{ToParam(v, p->type, p->name, p->range)};
        FPValue result;
        Dispatch(p->setter, result, &params, p->name);
        return true;
    }

    // Answers on the cautious side: a detached interface, an unknown name and a property all count
    // as writing. Only a function flagged FP_NO_SIDE_EFFECTS gives false.
    bool MemberWrites(const std::wstring& name) const override {
        if (!iface_) return true;
        const FPFunctionDef* f = iface_->FindFunction(name);
        return !f || !(f->flags & FP_NO_SIDE_EFFECTS);
    }

    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& args, Value& out) override {
        FPInterfaceDesc* d = Desc();
        const FPFunctionDef* f = d->FindFunction(name);
        if (!f) return false;
        // The count must match exactly, as no parameter has a default here.
        if (args.size() != f->params.size())
            Throw(L"Argument count error",
                  f->name + L" wanted " + std::to_wstring(f->params.size()) + L", got " +
                      std::to_wstring(args.size()),
                  args.pos);
        FPParams params;
        for (size_t i = 0; i < args.size(); ++i)
            params.params.push_back(
                ToParam(args[i], f->params[i].type, f->params[i].name, f->params[i].range));
        FPValue result;
        Dispatch(f->id, result, &params, f->name);
        out = FromResult(result, f->resultType);
        return true;
    }

private:
    // Property access and calls go through this first, which is why Dispatch can use iface_
    // without a check of its own.
    FPInterfaceDesc* Desc() const {
        if (!iface_) Throw(L"Runtime error", L"The interface " + name_ + L" is no longer available");
        return iface_;
    }

    // Turns a MAXException and each status other than FPS_OK into a script RuntimeError. When it
    // returns normally, the call succeeded and the result may be read.
    void Dispatch(FunctionID fid, FPValue& result, FPParams* params, const std::wstring& what) {
        FPStatus s;
        try {
            s = iface_->Invoke(fid, 0, result, params);
        } catch (const MAXException& e) {
            Throw(L"Runtime error", e.message());
        }
        if (s == FPS_NO_SUCH_FUNCTION)
            Throw(L"Runtime error", L"No such function in " + name_ + L": " + what);
        if (s != FPS_OK) Throw(L"Runtime error", name_ + L"." + what + L" failed");
    }

    FPInterfaceDesc* iface_;
    std::wstring name_;
};

struct Published {
    std::map<FPInterfaceDesc*, std::shared_ptr<InterfaceValue>> values;
};

// Created on first use and never deleted, so the observer can reach it during static
// initialization and still at shutdown.
Published& ThePublished() {
    static Published* p = new Published();
    return *p;
}

// The constant exists for its initializer, which installs the observer when the program's statics
// are set up.
const bool kInstalled = [] {
    SetCoreInterfaceObserver([](FPInterfaceDesc* iface, bool added) {
        // Interfaces come and go under the interpreter's lock, the same one Rollout::Fire holds
        // while a handler runs.
        std::lock_guard<std::recursive_mutex> lock(TheInterpreter().Mutex());
        auto& values = ThePublished().values;
        if (added) {
            auto v = std::make_shared<InterfaceValue>(iface);
            values[iface] = v;
            RegisterGlobal(iface->Name(), Value::Object(v), true);
        } else {
            auto it = values.find(iface);
            if (it == values.end()) return;
            // Detach comes before the entry is erased, because scripts may still share the object
            // and keep it alive.
            it->second->Detach();
            Value current = TheInterpreter().GetGlobal(iface->Name());
            // The global is removed only if it still holds this very object. After a script has
            // put something else there, AsObject gives another pointer or null, and the new value
            // stays.
            if (current.AsObject() == it->second) UnregisterGlobal(iface->Name());
            values.erase(it);
        }
    });
    return true;
}();

}  // namespace

}  // namespace mxs
