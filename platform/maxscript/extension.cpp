/*
 * Thin free functions that hand each registration to the single interpreter of the process, so
 * callers need no reference to it. The first use of any of them creates that interpreter,
 * built-ins included.
 */
#include "platform/maxscript/extension.h"

namespace mxs {

void RegisterGlobal(const std::wstring& name, Value value, bool constant) {
    TheInterpreter().SetGlobal(name, std::move(value), constant);
}

void RegisterGlobalAccessor(const std::wstring& name, std::function<Value()> get,
                            std::function<void(const Value&)> set) {
    TheInterpreter().SetGlobalAccessor(name, std::move(get), std::move(set));
}

void RegisterFunction(const std::wstring& name, NativeFunction::Fn fn, Effect effect) {
    TheInterpreter().DefineFunction(name, std::move(fn), effect == Effect::Writes);
}

void UnregisterGlobal(const std::wstring& name) { TheInterpreter().RemoveGlobal(name); }

void RegisterControlType(const std::wstring& kind, Interpreter::ControlFactory factory) {
    TheInterpreter().SetControlFactory(kind, std::move(factory));
}

void RegisterPathNameResolver(std::function<Value(const std::wstring& name)> resolve) {
    TheInterpreter().SetPathNameResolver(std::move(resolve));
}

std::shared_ptr<Rollout> FindRollout(const std::wstring& globalName) {
    // An unknown global reads as undefined, and a global holding some other host object gives null
    // because the cast fails.
    Value v = TheInterpreter().GetGlobal(globalName);
    return std::dynamic_pointer_cast<Rollout>(v.AsObject());
}

}  // namespace mxs
