// The extension point of the MAXScript interpreter: how the host application,
// the function-publishing layer and the bridge to UI objects make their
// globals, functions and objects known to scripts. The interpreter itself
// knows none of them.
//
// Names are MAXScript identifiers: case-insensitive, so "rootNode" and
// "ROOTNODE" are one global. Registering a name again replaces it. Every call
// here may be made at any time (typically at start-up, before the first
// script runs) and takes the interpreter's lock.
//
// Restricted evaluation (stamp expressions and other text from files and
// scenes) may read every registered global and call only functions and
// members that declare that they do not write: pass Effect::ReadOnly only for
// functions without side effects; members declare it through
// HostObject::MemberWrites. Property reads are always allowed, property
// assignments never; a getter must therefore not change state.
//
// Example (the host's built-ins):
//   mxs::RegisterFunction(L"maxVersion", [](mxs::Interpreter&, mxs::CallArgs& a) {
//       a.Expect(L"maxVersion", 0);
//       return mxs::Value::Array({mxs::Value::Int(18000), mxs::Value::Int(46), mxs::Value::Int(0)});
//   }, mxs::Effect::ReadOnly);
//   mxs::RegisterGlobal(L"rootNode", mxs::Value::Object(std::make_shared<RootNodeValue>()));
//   mxs::RegisterGlobalAccessor(L"rendSaveFile", [] { return mxs::Value::Bool(saveFile); },
//                               [](const mxs::Value& v) { saveFile = v.ToBool(); });
//
// Objects with members derive from mxs::HostObject (value.h): GetProperty,
// SetProperty, CallMember, GetItem (`.item[k]`), GetIndex (`[k]`), Elements
// (`for x in obj`), Copy (`copy obj`) and HostPointer (the host's own object,
// for opaque values such as bitmaps; mxs::OpaqueHostValue carries just that).
// Members report an unknown name by returning false; failures throw
// mxs::RuntimeError (or any std::exception, which becomes a runtime error with
// its message). A member may run MAXScript itself (ExecuteMAXScriptScript):
// the interpreter is re-entrant on its thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/rollout.h"
#include "platform/maxscript/value.h"

namespace mxs {

enum class Effect : unsigned char {
    Writes,    // may change state: refused in restricted evaluation
    ReadOnly,  // only computes its result from its arguments and what it reads
};

// A global variable with a value. `constant`: scripts cannot assign it.
void RegisterGlobal(const std::wstring& name, Value value, bool constant = true);
// A global computed on each read; `set` (optional) takes assignments, without
// it the global is read-only.
void RegisterGlobalAccessor(const std::wstring& name, std::function<Value()> get,
                            std::function<void(const Value&)> set = nullptr);
// A native function, called with positional and keyword arguments
// (`callbacks.RemoveScripts id:#Keldra`: CallArgs::Key(L"id")).
void RegisterFunction(const std::wstring& name, NativeFunction::Fn fn, Effect effect);
// Removes a global of any kind (for hosts that unload plug-ins, and tests).
void UnregisterGlobal(const std::wstring& name);
// A factory for one kind of rollout control ("dotNetControl", "timer", ...):
// called when a rollout definition runs, with the control's name, caption and
// keyword arguments. Kinds without a factory become plain property bags.
void RegisterControlType(const std::wstring& kind, Interpreter::ControlFactory factory);

// How a path name ($Box001) finds its scene node: the node's value, or
// undefined when there is none. Restricted evaluation uses it too, so it must
// only read. Without a resolver every path name is undefined.
void RegisterPathNameResolver(std::function<Value(const std::wstring& name)> resolve);

// How a host bitmap (Bitmap*) that an interface returns (TYPE_BITMAP) becomes
// a MAXScript value; without a factory it travels as an opaque "Bitmap".
void RegisterBitmapValueFactory(std::function<Value(void* bitmap)> make);

// The rollout held by a global (as the start-up script's Keldra2Rol), or null;
// the host uses it to open the rollout and fire its events.
std::shared_ptr<Rollout> FindRollout(const std::wstring& globalName);

}  // namespace mxs
