// The evaluator: walks a Program in scopes of locals over the globals. One
// interpreter serves the process (TheInterpreter()); it is entered on the
// host's main thread, and may be re-entered from a native function or a host
// object's member that runs MAXScript itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/maxscript/ast.h"
#include "platform/maxscript/maxscript.h"
#include "platform/maxscript/value.h"

namespace mxs {

class ProgramReader;

struct Scope {
    enum class Kind : uint8_t { Top, Block, Function, Rollout };
    Scope(Kind k, std::shared_ptr<Scope> p, bool r) : kind(k), restricted(r), parent(std::move(p)) {}
    Kind kind;
    bool restricted;  // made by restricted evaluation: its locals may be assigned there
    std::shared_ptr<Scope> parent;
    std::vector<std::pair<std::wstring, Value>> vars;  // lower-case names

    Value* Find(const std::wstring& lower) {
        for (auto& v : vars)
            if (v.first == lower) return &v.second;
        return nullptr;
    }
    void Declare(const std::wstring& lower, Value v) {
        if (Value* slot = Find(lower))
            *slot = std::move(v);
        else
            vars.emplace_back(lower, std::move(v));
    }
};
using ScopePtr = std::shared_ptr<Scope>;

// A global variable; host globals may compute their value on each read.
struct GlobalSlot {
    Value value;
    std::function<Value()> get;
    std::function<void(const Value&)> set;
    bool constant = false;  // assignment is an error
};

class Interpreter {
public:
    Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Parses and runs `text` at global scope; MAXScript errors throw RuntimeError.
    // With a `filename` the text is that file's, run as RunFile runs it.
    Value Execute(const std::wstring& text, RunMode mode = RunMode::Normal,
                  const std::wstring& filename = {});
    // Runs a parsed program at global scope.
    Value Run(const std::shared_ptr<Program>& prog, bool restricted);
    // Runs the text of file `filename` at global scope one expression at a
    // time (what precedes a syntax error runs); its errors name the file.
    Value RunFile(const std::wstring& text, const std::wstring& filename, bool restricted);

    // ---- globals (the extension point goes through these) ----
    void SetGlobal(const std::wstring& name, Value v, bool constant = false);
    void SetGlobalAccessor(const std::wstring& name, std::function<Value()> get,
                           std::function<void(const Value&)> set);
    void RemoveGlobal(const std::wstring& name);
    bool IsGlobal(const std::wstring& name) const;
    Value GetGlobal(const std::wstring& name);
    void DefineFunction(const std::wstring& name, NativeFunction::Fn fn, bool writes);

    // ---- evaluation services for natives and host objects ----
    Value CallValue(const Value& fn, CallArgs& args);
    Value GetProperty(const Value& obj, const std::wstring& name, SourcePos pos = {});
    void SetProperty(const Value& obj, const std::wstring& name, const Value& v, SourcePos pos = {});
    Value Convert(const Value& v, const Value& cls, SourcePos pos = {});

    bool Restricted() const { return restricted_ > 0; }
    // A runtime error unless the evaluation is unrestricted.
    void RequireUnrestricted(const std::wstring& what, SourcePos pos = {}) const;
    bool PrintAllElements() const { return printAllElements_; }
    std::recursive_mutex& Mutex() { return mutex_; }
    const std::wstring& CurrentException() const { return currentException_; }

    // Rollout controls: a host factory per control type (lower-case name).
    using ControlFactory = std::function<std::shared_ptr<HostObject>(
        Interpreter&, const std::wstring& kind, const std::wstring& name, const Value& caption,
        const CallArgs& keywords)>;
    void SetControlFactory(const std::wstring& kind, ControlFactory f);
    // Scene nodes by name ($Box001).
    using PathNameResolver = std::function<Value(const std::wstring& name)>;
    void SetPathNameResolver(PathNameResolver r);
    std::shared_ptr<HostObject> MakeControl(const std::wstring& kind, const std::wstring& name,
                                            const Value& caption, const CallArgs& keywords);

    // Evaluates a node of `prog` (which must stay alive) in `scope`.
    Value Eval(const Node* n, const ScopePtr& scope);
    // Runs `body` as the program `prog` (for functions and handlers of other programs).
    struct ProgramScope {
        ProgramScope(Interpreter& i, std::shared_ptr<Program> p);
        ~ProgramScope();
        Interpreter& interp;
        std::shared_ptr<Program> saved;
    };
    struct RestrictScope {  // restricted evaluation for its lifetime
        explicit RestrictScope(Interpreter& i, bool on = true) : interp(i), on_(on) {
            if (on_) ++interp.restricted_;
        }
        ~RestrictScope() {
            if (on_) --interp.restricted_;
        }
        Interpreter& interp;
        bool on_;
    };
    // Checks that the native stack has room for one more level of evaluation.
    void CheckStack(SourcePos pos) const;

    RunMode mode() const { return mode_; }
    // Charges one loop turn or call to the meter of a restricted text.
    void Step(SourcePos pos);

private:
    Value Run(const std::shared_ptr<Program>& prog, bool restricted, ProgramReader* reader);
    friend class Rollout;
    Value EvalVar(const VarNode* n, const ScopePtr& scope);
    void Assign(const AssignNode* n, const ScopePtr& scope, Value v);
    bool AssignVar(const Ident& name, bool globalOnly, const ScopePtr& scope, Value v, SourcePos pos);
    Value EvalCall(const CallNode* n, const ScopePtr& scope);
    Value EvalIndex(const IndexNode* n, const ScopePtr& scope);
    Value EvalBinary(Op op, const Value& a, const Value& b, SourcePos pos);
    Value EvalFor(const ForNode* n, const ScopePtr& scope);
    Value EvalRollout(const RolloutNode* n, const ScopePtr& scope);
    Value EvalCase(const CaseNode* n, const ScopePtr& scope);
    void BuildArgs(const CallNode* n, const ScopePtr& scope, CallArgs& args);
    Value IndexValue(const Value& obj, const Value& idx, SourcePos pos);
    void SetIndexValue(const Value& obj, const Value& idx, const Value& v, SourcePos pos);
    GlobalSlot* FindGlobal(const std::wstring& lower);

    std::unordered_map<std::wstring, GlobalSlot> globals_;  // lower-case names
    std::unordered_map<std::wstring, ControlFactory> controls_;
    PathNameResolver pathNames_;
    std::shared_ptr<Program> program_;  // the program whose nodes are evaluated
    std::recursive_mutex mutex_;
    int restricted_ = 0;
    int callDepth_ = 0;
    bool printAllElements_ = false;
    RunMode mode_ = RunMode::Normal;
    std::wstring currentException_;
};

// The process-wide interpreter.
Interpreter& TheInterpreter();

// Core functions every interpreter has (execute, filein, format, print, ...).
void InstallBuiltins(Interpreter& interp);

}  // namespace mxs
