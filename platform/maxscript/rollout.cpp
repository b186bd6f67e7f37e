/*
 * Implements the script view of a rollout and its controls, and runs the rollout's event handlers.
 * Member access on a rollout looks in its scope first, where locals, functions and controls live,
 * then at a few built-in names, then at the definition's options. Events go through Fire, which
 * finds the handler in the definition and evaluates it in a new scope whose parent is the
 * rollout's, so handlers share state through the rollout's locals. Open and Close wrap Fire and
 * keep the open flag.
 */
#include "platform/maxscript/rollout.h"

#include "platform/maxscript/listener.h"
#include "platform/maxscript/signals.h"
#include "platform/sdk/sdk_text.h"

namespace mxs {

// Keyword names are lowered because every lookup compares against a lowered name. The caption goes
// in first, so it wins over a caption: keyword, as lookups stop at the first match.
RolloutControl::RolloutControl(std::wstring kind, std::wstring name, Value caption, const CallArgs& keywords)
    : kind_(std::move(kind)), name_(std::move(name)) {
    if (!caption.IsUndefined()) props_.emplace_back(L"caption", caption);
    for (auto& k : keywords.keywords) props_.emplace_back(Lower(k.first), k.second);
}

bool RolloutControl::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    std::wstring l = Lower(name);
    for (auto& p : props_)
        if (p.first == l) {
            out = p.second;
            return true;
        }
    // Only a fallback: once a script sets a property called name, that value is returned, while
    // Name() still gives the defined one.
    if (l == L"name") {
        out = Value::String(name_);
        return true;
    }
    return false;
}

bool RolloutControl::SetProperty(Interpreter&, const std::wstring& name, const Value& v) {
    std::wstring l = Lower(name);
    for (auto& p : props_)
        if (p.first == l) {
            p.second = v;
            return true;
        }
    // An unknown name becomes a new property, so setting doesn't fail here.
    props_.emplace_back(l, v);
    return true;
}

Value RolloutControl::Prop(const std::wstring& lowerName) const {
    for (auto& p : props_)
        if (p.first == lowerName) return p.second;
    return Value();
}

bool RolloutControl::PropertyNames(std::vector<std::wstring>& out) const {
    for (auto& p : props_) out.push_back(p.first);
    return true;
}

// Lists what is in the scope; title, open and the options can be read but aren't listed.
bool Rollout::PropertyNames(std::vector<std::wstring>& out) const {
    for (auto& v : scope_->vars) out.push_back(v.first);
    return true;
}

Rollout::Rollout(std::wstring name, std::wstring title, ScopePtr scope, std::shared_ptr<Program> prog,
                 const RolloutNode* node)
    : name_(std::move(name)),
      title_(std::move(title)),
      scope_(std::move(scope)),
      prog_(std::move(prog)),
      node_(node) {}

// The scope comes first, so a local called title hides the rollout's own title.
bool Rollout::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    std::wstring l = Lower(name);
    if (Value* v = scope_->Find(l)) {
        out = *v;
        return true;
    }
    if (l == L"name") {
        out = Value::String(name_);
        return true;
    }
    if (l == L"title") {
        out = Value::String(title_);
        return true;
    }
    if (l == L"open" || l == L"isdisplayed") {
        out = Value::Bool(open_);
        return true;
    }
    for (auto& o : options_)
        if (o.first == l) {
            out = o.second;
            return true;
        }
    return false;
}

bool Rollout::SetProperty(Interpreter&, const std::wstring& name, const Value& v) {
    std::wstring l = Lower(name);
    if (Value* slot = scope_->Find(l)) {
        *slot = v;
        return true;
    }
    // Of the built-in names only title can be assigned, and it must be a String or Name. The open
    // state changes through Open, Close and MarkClosed instead.
    if (l == L"title") {
        title_ = v.ToStringRef(L"title");
        return true;
    }
    for (auto& o : options_)
        if (o.first == l) {
            o.second = v;
            return true;
        }
    return false;
}

bool Rollout::CallMember(Interpreter& interp, const std::wstring& name, CallArgs& args, Value& out) {
    Value* fn = scope_->Find(Lower(name));
    if (!fn) return false;
    Value f = *fn;  // the call may reassign the local
    out = interp.CallValue(f, args);
    return true;
}

bool Rollout::GetItem(Interpreter& interp, const Value& key, Value& out) {
    CallArgs a;
    a.positional.push_back(key);
    return CallMember(interp, L"item", a, out);
}

Value Rollout::Option(const std::wstring& name) const {
    std::wstring l = Lower(name);
    for (auto& o : options_)
        if (o.first == l) return o.second;
    return Value();
}

std::vector<std::shared_ptr<RolloutControl>> Rollout::Controls() const {
    std::vector<std::shared_ptr<RolloutControl>> out;
    // Controls are looked up through the scope by their defined names. If a script has overwritten
    // one with another value, it is left out of the list.
    for (auto& c : node_->controls)
        if (Value* v = scope_->Find(c->name.lower); v && v->is(Kind::Object))
            if (auto rc = std::dynamic_pointer_cast<RolloutControl>(v->AsObject()))
                out.push_back(std::move(rc));
    return out;
}

bool Rollout::FireReported(Interpreter& interp, const std::wstring& control, const std::wstring& event,
                           std::vector<Value> args) {
    try {
        return Fire(interp, control, event, std::move(args));
    } catch (const RuntimeError& e) {
        the_listener->Write(L"-- Error occurred in " + control + L"." + event + L"\n" + e.Describe() + L"\n");
    } catch (const std::exception& e) {
        the_listener->Write(L"-- Error occurred in " + control + L"." + event + L"\n-- Runtime error: " +
                            hostsdk::Wide(e.what()) + L"\n");
    }
    // An error still counts as handled: false is kept for the case where no handler exists.
    return true;
}

void Rollout::Open(Interpreter& interp) {
    // Set before the handler runs, so that a handler reading the rollout's open property sees
    // true.
    open_ = true;
    Fire(interp, name_, L"open");
}

void Rollout::Close(Interpreter& interp) {
    if (!open_) return;
    // The flag is cleared after the handler, which therefore still sees the rollout as open.
    // Closing a rollout that isn't open fires nothing.
    Fire(interp, name_, L"close");
    open_ = false;
}

bool Rollout::Fire(Interpreter& interp, const std::wstring& control, const std::wstring& event,
                   std::vector<Value> args) {
    // Held until the handler ends. The mutex is recursive, so a handler can fire further events on
    // the same thread.
    std::lock_guard<std::recursive_mutex> lock(interp.Mutex());
    std::wstring c = Lower(control), e = Lower(event);
    // Only the first handler that matches both names runs; a later duplicate is never reached.
    for (auto& h : node_->handlers) {
        if (h->control.lower != c || h->event.lower != e) continue;
        Interpreter::ProgramScope ps(interp, prog_);
        // Each firing gets its own scope, so parameters don't carry over to the next one, while
        // the rollout's locals do.
        auto scope = std::make_shared<Scope>(Scope::Kind::Function, scope_, interp.Restricted());
        // Missing arguments become undefined and surplus ones are dropped: a handler with three
        // parameters fired with one argument sees undefined in the other two.
        for (size_t i = 0; i < h->params.size(); ++i)
            scope->Declare(h->params[i].lower, i < args.size() ? args[i] : Value());
        try {
            // A return in the body ends the handler by throwing ReturnSignal, which is caught here
            // and its value discarded.
            interp.Eval(h->body.get(), scope);
        } catch (ReturnSignal&) {}
        return true;
    }
    return false;
}

}  // namespace mxs
