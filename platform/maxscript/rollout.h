// Rollouts: a named scope of locals, functions and controls with event
// handlers. Scripts reach its members from outside as `rolloutName.member`
// (`Keldra2Rol.root`, `Keldra2Rol.postOpen()`); the host opens and closes it
// and fires its events (open, close, resized, a timer's tick) through Fire.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/maxscript/interpreter.h"

namespace mxs {

class Rollout;

// A control without a host implementation: a bag of properties that starts
// with the control's keyword arguments (width:, height:, interval:, active:...).
// Host controls (timers, hosted widgets) derive from it and take over the
// properties they implement.
class RolloutControl : public HostObject {
public:
    RolloutControl(std::wstring kind, std::wstring name, Value caption, const CallArgs& keywords);
    std::wstring ClassName() const override { return kind_ + L"Control"; }
    std::wstring PrintForm() const override { return kind_ + L"Control:" + name_; }
    bool GetProperty(Interpreter& interp, const std::wstring& name, Value& out) override;
    bool SetProperty(Interpreter& interp, const std::wstring& name, const Value& v) override;
    bool MemberWrites(const std::wstring&) const override { return true; }
    bool PropertyNames(std::vector<std::wstring>& out) const override;
    const std::wstring& Name() const { return name_; }
    const std::wstring& Kind() const { return kind_; }
    // The rollout that defines the control (null once it is gone): its
    // handlers "on <name> <event>" are the control's events.
    std::shared_ptr<Rollout> Owner() const { return owner_.lock(); }
    void SetOwner(std::weak_ptr<Rollout> owner) { owner_ = std::move(owner); }
    // A property as the bag holds it (lower-case name), or undefined.
    Value Prop(const std::wstring& lowerName) const;

private:
    std::wstring kind_, name_;
    std::vector<std::pair<std::wstring, Value>> props_;  // lower-case names
    std::weak_ptr<Rollout> owner_;
};

class Rollout : public HostObject {
public:
    Rollout(std::wstring name, std::wstring title, ScopePtr scope, std::shared_ptr<Program> prog,
            const RolloutNode* node);

    std::wstring ClassName() const override { return L"RolloutClass"; }
    std::wstring PrintForm() const override { return L"Rollout:" + name_; }
    bool GetProperty(Interpreter& interp, const std::wstring& name, Value& out) override;
    bool SetProperty(Interpreter& interp, const std::wstring& name, const Value& v) override;
    bool CallMember(Interpreter& interp, const std::wstring& name, CallArgs& args, Value& out) override;
    // `.item[k]` calls the rollout's own function "item", as a collection object's indexer.
    bool GetItem(Interpreter& interp, const Value& key, Value& out) override;
    bool MemberWrites(const std::wstring&) const override { return false; }  // the body is checked
    bool PropertyNames(std::vector<std::wstring>& out) const override;

    const std::wstring& Name() const { return name_; }
    const std::wstring& Title() const { return title_; }
    bool IsOpen() const { return open_; }
    // The rollout's own scope (locals, functions and controls by lower-case name).
    const ScopePtr& GetScope() const { return scope_; }
    // Marks the rollout open (or closed) and fires its open (close) handler.
    void Open(Interpreter& interp);
    void Close(Interpreter& interp);
    // Runs the handler "on <control> <event> <args> do ..."; control is the
    // rollout's own name for its events. False when there is no such handler.
    bool Fire(Interpreter& interp, const std::wstring& control, const std::wstring& event,
              std::vector<Value> args = {});
    // A keyword argument of the definition (width:, height:), or undefined.
    Value Option(const std::wstring& name) const;
    // The controls in the order of the definition.
    std::vector<std::shared_ptr<RolloutControl>> Controls() const;
    // Marks the rollout closed without running its close handler (its window
    // went away with the host).
    void MarkClosed() { open_ = false; }
    // Fire for events the host raises from its event loop: an error in the
    // handler is printed on the Listener instead of escaping.
    bool FireReported(Interpreter& interp, const std::wstring& control, const std::wstring& event,
                      std::vector<Value> args = {});

private:
    friend class Interpreter;
    std::wstring name_, title_;
    ScopePtr scope_;
    std::shared_ptr<Program> prog_;
    const RolloutNode* node_;
    std::vector<std::pair<std::wstring, Value>> options_;
    bool open_ = false;
};

}  // namespace mxs
