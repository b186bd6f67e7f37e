/*
 * Gives MAXScript its view of the host: globals, functions and object values that read and change
 * the core interface. InstallHostBuiltins registers them once, after the renderer classes exist.
 * Script calls then arrive in the value classes, which look up the host's state at the time of the
 * call; a few hold a pointer and note who owns it. Host notifications travel the other way,
 * through RunCallbacks to the scripts registered for the event. Member names are compared without
 * regard to case, a member that is not known returns false, and bad arguments raise script errors.
 */
#include "platform/app/host_builtins.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/builtin_renderer.h"
#include "platform/maxscript/extension.h"
#include "platform/maxscript/listener.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/sdk_text.h"
#include "platform/win32/win32.h"

namespace hostapp {
namespace {

using mxs::CallArgs;
using mxs::Effect;
using mxs::Interpreter;
using mxs::Value;

Interface* Ip() { return GetCOREInterface(); }

// The sizes are compared first because std::equal reads b for the whole length of a.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// A class name as MAXScript spells it: every character that cannot stand in an
// identifier becomes an underscore ("V-Ray Adv 3.00.03" is V_Ray_Adv_3_00_03).
std::wstring Underscored(std::wstring s) {
    for (wchar_t& c : s)
        if (!std::iswalnum(c) && c != L'_') c = L'_';
    return s;
}

// ---- renderers ----

Value FromProperty(const RendererProperty& p) {
    // Tries the alternatives in turn and takes what remains as a string. A new alternative in
    // RendererProperty needs its own test above that line, or std::get throws.
    if (auto b = std::get_if<bool>(&p)) return Value::Bool(*b);
    if (auto i = std::get_if<int>(&p)) return Value::Int(*i);
    if (auto f = std::get_if<float>(&p)) return Value::Float(*f);
    return Value::String(std::get<std::wstring>(p));
}

// The property takes the type of the script value, not the type it had before. Kinds without a
// counterpart raise a script error that shows the value.
RendererProperty ToProperty(const Value& v) {
    switch (v.kind()) {
        case mxs::Kind::Bool: return v.AsBoolRaw();
        case mxs::Kind::Integer: return static_cast<int>(v.AsIntRaw());
        // Properties have no 64-bit alternative, so the number is narrowed to int.
        case mxs::Kind::Integer64: return static_cast<int>(v.AsInt64Raw());
        case mxs::Kind::Float: return v.AsFloatRaw();
        case mxs::Kind::String:
        case mxs::Kind::Name: return v.Text();
        default: mxs::Throw(L"Type error", L"Cannot assign " + v.PrintForm() + L" to a renderer property");
    }
}

// A renderer's class (classOf of a renderer): its class id and names.
class RendererClassValue : public mxs::HostObject {
public:
    RendererClassValue(Class_ID id, std::wstring name) : id_(id), name_(std::move(name)) {}
    std::wstring ClassName() const override { return L"RendererClass"; }
    std::wstring PrintForm() const override { return Underscored(name_); }
    // Compares class ids only. Each classOf call makes a new object, and two of them for the same
    // class must still be equal.
    bool Equals(const HostObject& o) const override {
        auto* c = dynamic_cast<const RendererClassValue*>(&o);
        return c && c->id_ == id_;
    }
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        if (SameName(name, L"classid")) {
            // The two halves of the id as signed 32-bit integers. The third-party renderer gives
            // #(1941615238, 2012806412); a half with its top bit set would show as negative.
            out = Value::Array({Value::Int(static_cast<int32_t>(id_.PartA())),
                                Value::Int(static_cast<int32_t>(id_.PartB()))});
            return true;
        }
        if (SameName(name, L"localizedName")) {
            out = Value::String(name_);
            return true;
        }
        if (SameName(name, L"name")) {
            out = Value::String(Underscored(name_));
            return true;
        }
        return false;
    }
    bool MemberWrites(const std::wstring&) const override { return false; }

private:
    Class_ID id_;
    std::wstring name_;
};

// A renderer: the host's current one (not owned), or a copy or a new one (owned).
class RendererValue : public mxs::HostObject {
public:
    // The pointer stays the host's; this value must not delete it.
    explicit RendererValue(Renderer* current) : current_(current) {}
    explicit RendererValue(std::unique_ptr<Renderer> own) : own_(std::move(own)) {}
    // Exactly one of the two members is set by the constructors, and the owned one is looked at
    // first.
    Renderer* Get() const { return own_ ? own_.get() : current_; }
    std::wstring ClassName() const override { return Underscored(Get()->ClassName()); }
    // Class and name are the same text here, as in V_Ray_Adv_3_00_03:V_Ray_Adv_3_00_03.
    std::wstring PrintForm() const override { return ClassName() + L":" + ClassName(); }
    Value ClassOf() const override {
        return Value::Object(std::make_shared<RendererClassValue>(Get()->ClassID(), Get()->ClassName()));
    }
    void* HostPointer() const override { return Get(); }
    // Equal means the same renderer object: two values for the current renderer are equal, a copy
    // of it is not.
    bool Equals(const HostObject& o) const override { return o.HostPointer() == Get(); }
    // The copy is owned by the new value, so changing its properties leaves the host's renderer
    // alone.
    Value Copy() override { return Value::Object(std::make_shared<RendererValue>(Get()->Clone())); }
    std::unique_ptr<Renderer> Clone() const { return Get()->Clone(); }

    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        Renderer* r = Get();
        if (SameName(name, L"classid")) {
            out = Value::Array({Value::Int(static_cast<int32_t>(r->ClassID().PartA())),
                                Value::Int(static_cast<int32_t>(r->ClassID().PartB()))});
            return true;
        }
        // Here the name is the class name as registered, without underscores, unlike the name of
        // the class value. These fixed names are tested before the renderer's own properties and
        // would hide a property of the same name.
        if (SameName(name, L"name") || SameName(name, L"localizedName")) {
            out = Value::String(r->ClassName());
            return true;
        }
        if (const RendererProperty* p = r->GetProperty(name)) {
            out = FromProperty(*p);
            return true;
        }
        return false;
    }
    bool SetProperty(Interpreter&, const std::wstring& name, const Value& v) override {
        // An unknown name is answered with false before the value is converted, so only existing
        // properties can be set and none are added.
        if (!Get()->GetProperty(name)) return false;
        if (!Get()->SetProperty(name, ToProperty(v)))
            mxs::Throw(L"Type error", L"Cannot assign " + v.PrintForm() + L" to " + name);
        return true;
    }

private:
    Renderer* current_ = nullptr;
    std::unique_ptr<Renderer> own_;
};

// A bitmap made by the script (`bitmap w h`), owned by the value.
class BitmapValue : public mxs::HostObject {
public:
    // Takes over the bitmap and gives it back in the destructor.
    explicit BitmapValue(Bitmap* bm) : bm_(bm) {}
    ~BitmapValue() override {
        // Released through the bitmap's own DeleteThis, not with delete.
        if (bm_) bm_->DeleteThis();
    }
    // A copy would hold the same pointer, and the bitmap would be released twice.
    BitmapValue(const BitmapValue&) = delete;
    BitmapValue& operator=(const BitmapValue&) = delete;
    std::wstring ClassName() const override { return L"Bitmap"; }
    std::wstring PrintForm() const override {
        return L"BitMap:" + std::to_wstring(bm_->Width()) + L"x" + std::to_wstring(bm_->Height());
    }
    void* HostPointer() const override { return bm_; }
    Bitmap* Get() const { return bm_; }
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        if (SameName(name, L"width")) {
            out = Value::Int(bm_->Width());
            return true;
        }
        if (SameName(name, L"height")) {
            out = Value::Int(bm_->Height());
            return true;
        }
        return false;
    }
    bool MemberWrites(const std::wstring&) const override { return false; }

private:
    Bitmap* bm_;
};

Value MakeBitmap(int width, int height) {
    // BitmapInfo takes the size as 16-bit WORDs. Without the upper limit, a width of 65536 would
    // be cast to 0.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
        mxs::Throw(L"Runtime error",
                   L"bitmap: bad size " + std::to_wstring(width) + L"x" + std::to_wstring(height));
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(width));
    bi.SetHeight(static_cast<WORD>(height));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    // Checked before BitmapValue is made, since that class reads the size through the pointer
    // without a test.
    if (!bm) mxs::Throw(L"Runtime error", L"bitmap: cannot make the bitmap");
    return Value::Object(std::make_shared<BitmapValue>(bm));
}

// MAXScript's render: the current settings, started by a script (so without a
// progress window); `rendertype:` a render type name, `to:` a bitmap to render
// into, `vfb:` whether the frame window shows it, `frame:` a frame number.
Value ScriptRender(CallArgs& a) {
    // No positional arguments; everything is given by keyword.
    a.Expect(L"render", 0);
    Interface* ip = Ip();
    // Notes the render type and the frame window switch before any keyword changes them. Its
    // destructor puts them back on every way out, also when a bad keyword raises an error, so the
    // script's choices last for this one render.
    struct Saved {
        Interface* ip;
        int type;
        BOOL vfb;
        ~Saved() {
            ip->SetRenderType(type);
            ip->SetRendShowVFB(vfb);
        }
    } saved{ip, ip->GetRenderType(), ip->GetRendShowVFB()};
    if (const Value* t = a.Key(L"rendertype")) {
        static const std::pair<const wchar_t*, int> kTypes[] = {
            {L"normal", RENDTYPE_NORMAL},         {L"view", RENDTYPE_NORMAL},
            {L"selection", RENDTYPE_SELECT},      {L"region", RENDTYPE_REGION},
            {L"blowup", RENDTYPE_BLOWUP},         {L"crop", RENDTYPE_REGIONCROP},
            {L"bakeSelected", RENDTYPE_BAKE_SEL}, {L"bakeSelectedCrop", RENDTYPE_BAKE_SEL_CROP},
        };
        // Stays -1 when no name matches. "normal" and "view" both stand for the normal render.
        int type = -1;
        for (const auto& [n, v] : kTypes)
            if (SameName(t->Text(), n)) type = v;
        if (type < 0) mxs::Throw(L"Runtime error", L"render: unknown rendertype #" + t->Text());
        ip->SetRenderType(type);
    }
    if (const Value* v = a.Key(L"vfb")) ip->SetRendShowVFB(v->ToBool(L"vfb") ? TRUE : FALSE);
    // Passed on as it is when the script names no frame.
    TimeValue t = TIME_PosInfinity;
    // Frames become ticks: with 160 ticks a frame, frame:5 is time 800.
    if (const Value* f = a.Key(L"frame")) t = f->ToInt(L"frame") * GetTicksPerFrame();
    Bitmap* target = nullptr;
    if (const Value* to = a.Key(L"to")) {
        // A value that is no object becomes a null pointer here, so to:5 and an object of another
        // class end in the same type error.
        auto bm =
            std::dynamic_pointer_cast<BitmapValue>(to->is(mxs::Kind::Object) ? to->AsObject() : nullptr);
        if (!bm) mxs::Throw(L"Type error", L"render to: needs a bitmap, got " + to->PrintForm());
        // The bitmap still belongs to its script value; only the pointer is lent to the render.
        target = bm->Get();
    }
    return Value::Bool(ip->QuickRender(t, target, nullptr, true) != 0);
}

class RenderersValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"RenderersInterface"; }
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        // Both names mean the one current renderer.
        if (SameName(name, L"current") || SameName(name, L"production")) {
            Renderer* r = Ip()->GetCurrentRenderer();
            // Wraps the host's own object, so setting a property on renderers.current changes the
            // renderer in use.
            out = r ? Value::Object(std::make_shared<RendererValue>(r)) : Value::Undefined();
            return true;
        }
        return false;
    }
    bool SetProperty(Interpreter&, const std::wstring& name, const Value& v) override {
        if (!SameName(name, L"current") && !SameName(name, L"production")) return false;
        auto obj = std::dynamic_pointer_cast<RendererValue>(v.AsObject());
        if (!obj) mxs::Throw(L"Type error", L"renderers.current needs a renderer, got " + v.PrintForm());
        // The host gets a clone, and the script keeps its own object: later changes to that object
        // do not reach the current renderer. Assigning the current renderer to itself is skipped,
        // so it is not replaced by a copy of itself.
        if (obj->Get() != Ip()->GetCurrentRenderer()) Ip()->AssignCurRenderer(obj->Clone());
        return true;
    }
};

// ---- nodes and application data ----

// MAXScript's application data lives under this owner id.
const Class_ID kScriptAppData(0x5A9D3C66, 0x2B1A7A51);

// Keeps the node's handle and no pointer. The node is looked up at each use, so a node deleted
// meanwhile gives null and not a stale address. Handle 0 stands for the root node.
class NodeValue : public mxs::HostObject {
public:
    explicit NodeValue(ULONG handle) : handle_(handle) {}
    INode* Get() const { return Ip()->GetINodeByHandle(handle_); }
    std::wstring ClassName() const override { return handle_ == 0 ? L"RootNode" : L"Node"; }
    std::wstring PrintForm() const override {
        INode* n = Get();
        // A deleted node still prints, as $<deleted>, so that error messages can show it.
        return handle_ == 0 ? L"<root>" : L"$" + std::wstring(n ? n->GetName() : L"<deleted>");
    }
    void* HostPointer() const override { return Get(); }
    bool Equals(const HostObject& o) const override { return o.HostPointer() == Get(); }
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        INode* n = Get();
        // Tested before the property name, so every property of a deleted node raises this error,
        // unknown ones too.
        if (!n) mxs::Throw(L"Runtime error", L"Attempt to access deleted scene object");
        if (SameName(name, L"name")) {
            out = Value::String(n->GetName());
            return true;
        }
        // Both names give the handle as a signed 32-bit integer.
        if (SameName(name, L"inode") || SameName(name, L"handle")) {
            out = Value::Int(static_cast<int32_t>(n->GetHandle()));
            return true;
        }
        return false;
    }

private:
    ULONG handle_;
};

// Returns a node that exists at the time of the call. A value that holds no node and a node
// deleted meanwhile both become null and raise the same error, so callers need no test of their
// own.
INode* NodeArg(const Value& v, const wchar_t* fn) {
    auto obj = std::dynamic_pointer_cast<NodeValue>(v.AsObject());
    INode* n = obj ? obj->Get() : nullptr;
    if (!n) mxs::Throw(L"Type error", std::wstring(fn) + L" needs a scene node, got " + v.PrintForm());
    return n;
}

// Read as 64 bits first, so that the range test sees the real number: 4294967295 is the last slot,
// while -1 and 4294967296 are refused and do not wrap around.
DWORD SlotArg(const Value& v, const wchar_t* fn) {
    int64_t s = v.ToInt64(fn);
    if (s < 0 || s > 0xFFFFFFFFll) mxs::Throw(L"Runtime error", std::wstring(fn) + L": bad slot");
    return static_cast<DWORD>(s);
}

// ---- render elements and their manager ----

bool InManager(IRenderElement* e) {
    // Compares addresses only and does not look into e, so it can be asked about an element that
    // may already be gone. Without a manager the loop does not run and the answer is false.
    IRenderElementMgr* m = Ip()->GetCurRenderElementMgr();
    for (int i = 0; m && i < m->NumRenderElements(); ++i)
        if (m->GetRenderElement(i) == e) return true;
    return false;
}

// An element: made by its class's constructor (owned until added to the
// manager) or one of the manager's.
class ElementValue : public mxs::HostObject {
public:
    // ptr_ is set from own_, which works because own_ is declared first and so is initialised
    // first. Swapping the two members would read own_ too early.
    explicit ElementValue(std::unique_ptr<IRenderElement> own) : own_(std::move(own)), ptr_(own_.get()) {}
    explicit ElementValue(IRenderElement* e) : ptr_(e) {}
    IRenderElement* Get() const {
        // An element that this value owns is there. Any other must still be in the manager, which
        // may have dropped it since; the script then gets an error in place of a stale pointer.
        if (!own_ && !InManager(ptr_)) mxs::Throw(L"Runtime error", L"The render element was removed");
        return ptr_;
    }
    // Gives up ownership but leaves ptr_ as it is, so the value goes on naming the element once
    // the manager has it.
    std::unique_ptr<IRenderElement> Release() { return std::move(own_); }
    std::wstring ClassName() const override { return ptr_->Kind(); }
    std::wstring PrintForm() const override { return ClassName() + L":" + ptr_->ElementName(); }
    void* HostPointer() const override { return ptr_; }
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        if (SameName(name, L"elementName"))
            out = Value::String(Get()->ElementName());
        else if (SameName(name, L"enabled"))
            out = Value::Bool(Get()->IsEnabled() != 0);
        else
            return false;
        return true;
    }
    // Each setter goes through Get(), so a removed element raises an error and is not written to.
    bool SetProperty(Interpreter&, const std::wstring& name, const Value& v) override {
        if (SameName(name, L"elementName"))
            Get()->SetElementName(v.ToStringRef(L"elementName").c_str());
        else if (SameName(name, L"enabled"))
            Get()->SetEnabled(v.ToBool(L"enabled"));
        else
            return false;
        return true;
    }

private:
    std::unique_ptr<IRenderElement> own_;
    IRenderElement* ptr_;
};

class RenderElementMgrValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"RenderElementMgr"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        // Asked for on each call and not kept, so the script's object follows whichever manager is
        // current.
        IRenderElementMgr* m = Ip()->GetCurRenderElementMgr();
        if (!m) mxs::Throw(L"Runtime error", L"No render element manager");
        if (SameName(name, L"NumRenderElements")) {
            out = Value::Int(m->NumRenderElements());
        } else if (SameName(name, L"GetElementsActive")) {
            out = Value::Bool(m->GetElementsActive() != 0);
        } else if (SameName(name, L"SetElementsActive")) {
            a.Expect(name, 1);
            m->SetElementsActive(a[0].ToBool());
            out = Value::Ok();
        } else if (SameName(name, L"GetDisplayElements")) {
            out = Value::Bool(m->GetDisplayElements() != 0);
        } else if (SameName(name, L"SetDisplayElements")) {
            a.Expect(name, 1);
            m->SetDisplayElements(a[0].ToBool());
            out = Value::Ok();
        } else if (SameName(name, L"GetRenderElement")) {
            a.Expect(name, 1);
            IRenderElement* e = m->GetRenderElement(a[0].ToInt());
            // The value only refers to the manager's element; a null from the manager becomes
            // undefined.
            out = e ? Value::Object(std::make_shared<ElementValue>(e)) : Value::Undefined();
        } else if (SameName(name, L"AddRenderElement")) {
            a.Expect(name, 1);
            auto e = std::dynamic_pointer_cast<ElementValue>(a[0].AsObject());
            // Works once for each element: after the first add the value owns nothing, Release
            // gives null, and a second add of the same value raises the error. An element fetched
            // from the manager is refused in the same way.
            std::unique_ptr<IRenderElement> own = e ? e->Release() : nullptr;
            if (!own) mxs::Throw(L"Runtime error", L"AddRenderElement needs a new render element");
            // The manager takes the raw pointer and with it the ownership.
            out = Value::Bool(m->AddRenderElement(own.release()) != 0);
        } else if (SameName(name, L"RemoveAllRenderElements")) {
            m->RemoveAllRenderElements();
            out = Value::Ok();
        } else {
            return false;
        }
        return true;
    }
    // Reading members are known by their names: those that begin with Get, and NumRenderElements.
    // A new reading member with another kind of name must be added here.
    bool MemberWrites(const std::wstring& name) const override {
        return !name.starts_with(L"Get") && !SameName(name, L"NumRenderElements");
    }
};

// ---- callbacks ----

struct CallbackScript {
    std::wstring event;  // lower case
    std::wstring script;
    std::wstring id;  // lower case, may be empty
};

// Kept in the order of registration, which is also the order in which the scripts of an event run.
std::vector<CallbackScript>& CallbackScripts() {
    static std::vector<CallbackScript> s;
    return s;
}

// The keys are lower case because addScript lowers the event name before it looks here. An event
// that is missing from this table is refused by addScript and has no notification registered for
// it.
const std::map<std::wstring, int>& CallbackEvents() {
    static const std::map<std::wstring, int> events = {
        {L"prerender", NOTIFY_PRE_RENDER},
        {L"postrender", NOTIFY_POST_RENDER},
        {L"prerenderframe", NOTIFY_PRE_RENDERFRAME},
        {L"postrenderframe", NOTIFY_POST_RENDERFRAME},
        {L"filepreopen", NOTIFY_FILE_PRE_OPEN},
        {L"filepostopen", NOTIFY_FILE_POST_OPEN},
        {L"filepresave", NOTIFY_FILE_PRE_SAVE},
        {L"filepostsave", NOTIFY_FILE_POST_SAVE},
        {L"presystemshutdown", NOTIFY_SYSTEM_SHUTDOWN},
        {L"postrendererchanged", NOTIFY_POST_RENDERER_CHANGE},
        {L"systempostreset", NOTIFY_SYSTEM_POST_RESET},
    };
    return events;
}

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Called by the notification system. param is the event name that RegisterCallbackEvents handed
// over with this code.
void RunCallbacks(void* param, NotifyInfo*) {
    const std::wstring event = *static_cast<const std::wstring*>(param);
    // The texts are copied out before the first one runs: a script may add or remove callbacks,
    // which changes the list and would break a loop over it.
    std::vector<std::wstring> scripts;
    for (const auto& c : CallbackScripts())
        if (c.event == event) scripts.push_back(c.script);
    for (const auto& s : scripts) ExecuteMAXScriptScript(s.c_str(), false, nullptr);
}

// Registers RunCallbacks for each known event, whether or not a script waits for it. It must run
// once only, since a second round would run each script twice per event.
void RegisterCallbackEvents() {
    // The notification system keeps the raw pointers, so the strings are static, and each has its
    // own allocation whose address stays the same when the vector grows.
    static std::vector<std::unique_ptr<std::wstring>> names;
    for (const auto& [name, code] : CallbackEvents()) {
        names.push_back(std::make_unique<std::wstring>(name));
        RegisterNotification(RunCallbacks, names.back().get(), code);
    }
}

class CallbacksValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"callbacks"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        auto& list = CallbackScripts();
        if (SameName(name, L"addScript")) {
            a.Expect(name, 2);
            std::wstring event = Lower(a[0].ToStringRef(L"event"));
            // Refused here, since a script under an unknown name would not be called.
            if (!CallbackEvents().count(event))
                mxs::Throw(L"Runtime error", L"Unknown callback event: #" + a[0].Text());
            const Value* id = a.Key(L"id");
            // A script without an id is stored with an empty one.
            list.push_back({event, a[1].ToStringRef(L"script"), id ? Lower(id->Text()) : L""});
            out = Value::Ok();
            return true;
        }
        if (SameName(name, L"removeScripts")) {
            const Value* id = a.Key(L"id");
            // A part left out matches everything: removeScripts id:#tools drops that id from all
            // events, removeScripts #preRender drops that event's scripts under every id, and with
            // neither the list is emptied.
            std::wstring event = a.size() > 0 ? Lower(a[0].Text()) : L"";
            std::wstring key = id ? Lower(id->Text()) : L"";
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const CallbackScript& c) {
                                          return (event.empty() || c.event == event) && (!id || c.id == key);
                                      }),
                       list.end());
            out = Value::Ok();
            return true;
        }
        if (SameName(name, L"show")) {
            for (const auto& c : list)
                the_listener->Write(L"#" + c.event + L": \"" + c.script + L"\"" +
                                    (c.id.empty() ? L"" : L" id:#" + c.id) + L"\n");
            out = Value::Ok();
            return true;
        }
        return false;
    }
};

// ---- memory, system, windows, actions ----

struct Heap {
    // 15728640 bytes at the start; the heapSize global reads and sets it.
    int64_t size = 15 * 1024 * 1024;
    // A fixed 2097152 bytes that no function here changes. It is the lower limit for heapSize and
    // is taken off for heapFree.
    int64_t used = 2 * 1024 * 1024;
};
Heap g_heap;

class SysInfoValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"sysInfo"; }
    bool GetProperty(Interpreter&, const std::wstring& name, Value& out) override {
        if (SameName(name, L"computername")) {
            // Zeroed and passed with one byte less than its size, so the name ends in a zero even
            // when it is cut short or the call fails.
            char host[256] = {0};
            gethostname(host, sizeof host - 1);
            out = Value::String(hostsdk::Wide(host));
        } else if (SameName(name, L"cpucount")) {
            out = Value::Int(static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
        } else if (SameName(name, L"username")) {
            // May be unset, and then the name is empty.
            const char* u = getenv("USER");
            out = Value::String(hostsdk::Wide(u ? u : ""));
        } else if (SameName(name, L"tempdir")) {
            out = Value::String(IPathConfigMgr::GetPathConfigMgr()->GetDir(APP_TEMP_DIR));
        } else {
            return false;
        }
        return true;
    }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (!SameName(name, L"getSystemMemoryInfo")) return false;
        a.Expect(name, 0);
        // Multiplied as doubles, so that the byte counts cannot overflow an integer.
        double page = static_cast<double>(sysconf(_SC_PAGESIZE));
        double total = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * page;
        double avail = static_cast<double>(sysconf(_SC_AVPHYS_PAGES)) * page;
        // Share in use, cut to a whole percent: 16 GB in all with 4 GB free gives 75. The test
        // keeps a total of 0 from being divided by.
        int load = total > 0 ? static_cast<int>(100.0 * (1.0 - avail / total)) : 0;
        // Percent in use, physical total and free, paging file total and free,
        // virtual total and free: bytes as floats, as the host gives them.
        out = Value::Array({Value::Int(load), Value::Float(static_cast<float>(total)),
                            Value::Float(static_cast<float>(avail)), Value::Float(static_cast<float>(total)),
                            Value::Float(static_cast<float>(avail)), Value::Float(1.4e14f),
                            Value::Float(1.4e14f)});
        return true;
    }
    bool MemberWrites(const std::wstring&) const override { return false; }
};

class WindowsValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"windows"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (SameName(name, L"getMAXHWND")) {
            a.Expect(name, 0);
            // Handles go to scripts as 64-bit integers, since a pointer may not fit in 32 bits.
            // The calls below turn them back the same way.
            out = Value::Int64(reinterpret_cast<intptr_t>(Ip()->GetMAXHWnd()));
            return true;
        }
        if (SameName(name, L"sendMessage")) {
            a.Expect(name, 4);
            // A handle the window registry does not know is answered with 0.
            HWND h = reinterpret_cast<HWND>(static_cast<intptr_t>(a[0].ToInt64(L"hwnd")));
            UINT msg = static_cast<UINT>(a[1].ToInt64(L"message"));
            WPARAM w = static_cast<WPARAM>(a[2].ToInt64(L"wParam"));
            LPARAM l = static_cast<LPARAM>(a[3].ToInt64(L"lParam"));
            LRESULT r = SendMessageW(h, msg, w, l);
            // Gives the plain integer type when the result fits: 5 comes back as Integer,
            // 2147483648 as Integer64.
            if (r >= INT32_MIN && r <= INT32_MAX)
                out = Value::Int(static_cast<int32_t>(r));
            else
                out = Value::Int64(static_cast<int64_t>(r));
            return true;
        }
        if (SameName(name, L"getWindowPos")) {
            // The window's rectangle on the screen: #(x, y, width, height).
            a.Expect(name, 1);
            HWND h = reinterpret_cast<HWND>(static_cast<intptr_t>(a[0].ToInt64(L"hwnd")));
            RECT r{};
            if (!GetWindowRect(h, &r)) mxs::Throw(L"Runtime error", L"getWindowPos: no such window");
            auto i32 = [](LONG v) { return Value::Int(static_cast<int32_t>(v)); };
            // The right and bottom edges lie just outside the window, so the differences are its
            // size: left 100 and right 740 give a width of 640.
            out = Value::Array({i32(r.left), i32(r.top), i32(r.right - r.left), i32(r.bottom - r.top)});
            return true;
        }
        if (SameName(name, L"getChildHWND")) {
            // The first descendant of the window whose text is the given one:
            // #(handle, parent, parent, class name, text), or undefined.
            a.Expect(name, 2);
            HWND parent = reinterpret_cast<HWND>(static_cast<intptr_t>(a[0].ToInt64(L"hwnd")));
            // Carries the wanted text into the callback and the hit out of it. The callback has no
            // captures, as a plain function pointer is needed, so the address travels in the
            // LPARAM. The search is over when EnumChildWindows returns, so a local object is
            // enough.
            struct Search {
                std::wstring text;
                HWND found = nullptr;
            } search{a[1].ToStringRef(L"text")};
            EnumChildWindows(
                parent,
                [](HWND h, LPARAM p) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(p);
                    // Holds 255 characters and the closing zero, so longer window texts are
                    // compared by their cut form.
                    wchar_t buf[256] = {};
                    GetWindowTextW(h, buf, 256);
                    // TRUE goes on to the next window; the FALSE below ends the search at the
                    // first match.
                    if (s->text != buf) return TRUE;
                    s->found = h;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            // Undefined tells the script that no window matched, and no error is raised.
            if (!search.found) {
                out = Value::Undefined();
                return true;
            }
            wchar_t cls[256] = {};
            GetClassNameW(search.found, cls, 256);
            auto handle = [](HWND h) { return Value::Int64(reinterpret_cast<intptr_t>(h)); };
            HWND up = GetParent(search.found);
            out = Value::Array({handle(search.found), handle(up), handle(up), Value::String(cls),
                                Value::String(search.text)});
            return true;
        }
        return false;
    }
};

class ActionManValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"actionMan"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (!SameName(name, L"executeAction")) return false;
        a.Expect(name, 2);
        int table = a[0].ToInt(L"table");
        int id = 0;
        // The action id may come as text or as a number: "40005" and 40005 mean the same.
        if (a[1].IsStringLike()) {
            const std::string s = hostsdk::Utf8(a[1].Text());
            auto r = std::from_chars(s.data(), s.data() + s.size(), id);
            // Raised when the text does not begin with a number or the number does not fit an int.
            if (r.ec != std::errc())
                mxs::Throw(L"Runtime error", L"executeAction: bad action id " + a[1].Text());
        } else {
            id = a[1].ToInt(L"action");
        }
        out = Value::Bool(Ip()->ExecuteAction(table, id) != 0);
        return true;
    }
};

class MaxOpsValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"maxOps"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (!SameName(name, L"GetCurRenderElementMgr")) return false;
        a.Expect(name, 0);
        // The returned object holds no pointer to the manager. The test only lets scripts see
        // undefined while there is none.
        out = Ip()->GetCurRenderElementMgr() ? Value::Object(std::make_shared<RenderElementMgrValue>())
                                             : Value::Undefined();
        return true;
    }
    bool MemberWrites(const std::wstring&) const override { return false; }
};

// Set by quitMax and read through QuitRequested; nothing here clears it again.
bool g_quit = false;
int g_quitCode = 0;

// Binds a script global to a getter and setter pair of the core interface, which is asked for at
// each access. The lambda keeps name as a bare pointer, so it must be a string literal or live as
// long as the global.
void BoolSetting(const wchar_t* name, BOOL (Interface::*get)() const, void (Interface::*set)(BOOL)) {
    mxs::RegisterGlobalAccessor(
        name, [get] { return Value::Bool((Ip()->*get)() != 0); },
        [set, name](const Value& v) { (Ip()->*set)(v.ToBool(name) ? TRUE : FALSE); });
}

// The integer form of BoolSetting, with the same rule for name.
void IntSetting(const wchar_t* name, int (Interface::*get)() const, void (Interface::*set)(int)) {
    mxs::RegisterGlobalAccessor(
        name, [get] { return Value::Int((Ip()->*get)()); },
        [set, name](const Value& v) { (Ip()->*set)(v.ToInt(name)); });
}

}  // namespace

// exitCode may be null. Otherwise it is filled in either case, with 0 while no quit was asked for.
bool QuitRequested(int* exitCode) {
    if (exitCode) *exitCode = g_quitCode;
    return g_quit;
}

// Must come after the renderer classes are registered, because the constructor functions are made
// from the list as it stands now. Further calls return at once, which keeps the callback events
// from being registered twice.
void InstallHostBuiltins() {
    static bool installed = false;
    if (installed) return;
    installed = true;

    // Render settings.
    BoolSetting(L"rendSaveFile", &Interface::GetRendSaveFile, &Interface::SetRendSaveFile);
    BoolSetting(L"rendShowVFB", &Interface::GetRendShowVFB, &Interface::SetRendShowVFB);
    BoolSetting(L"rendUseNet", &Interface::GetRendUseNet, &Interface::SetRendUseNet);
    IntSetting(L"renderWidth", &Interface::GetRendWidth, &Interface::SetRendWidth);
    IntSetting(L"renderHeight", &Interface::GetRendHeight, &Interface::SetRendHeight);
    IntSetting(L"rendTimeType", &Interface::GetRendTimeType, &Interface::SetRendTimeType);
    IntSetting(L"rendFileNumberBase", &Interface::GetRendFileNumberBase, &Interface::SetRendFileNumberBase);
    mxs::RegisterGlobalAccessor(
        L"renderPixelAspect", [] { return Value::Float(Ip()->GetRendApect()); },
        [](const Value& v) { Ip()->SetRendApect(v.ToFloat(L"renderPixelAspect")); });
    mxs::RegisterGlobalAccessor(
        L"rendOutputFilename", [] { return Value::String(Ip()->GetRendFileBI().Name()); },
        [](const Value& v) { Ip()->GetRendFileBI().SetName(v.ToStringRef(L"rendOutputFilename").c_str()); });
    // The current time, in frames.
    mxs::RegisterGlobalAccessor(
        L"sliderTime", [] { return Value::Int(Ip()->GetTime() / GetTicksPerFrame()); },
        [](const Value& v) { Ip()->SetTime(v.ToInt(L"sliderTime") * GetTicksPerFrame()); });
    mxs::RegisterFunction(
        L"render", [](Interpreter&, CallArgs& a) { return ScriptRender(a); }, Effect::Writes);
    mxs::RegisterFunction(
        L"bitmap",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"bitmap", 2);
            return MakeBitmap(a[0].ToInt(L"width"), a[1].ToInt(L"height"));
        },
        Effect::Writes);

    // Renderers.
    mxs::RegisterGlobal(L"renderers", Value::Object(std::make_shared<RenderersValue>()));
    // One constructor function for each class, under its name with underscores, such as
    // Default_Scanline_Renderer. A call makes a new renderer owned by the script; it becomes
    // current only through renderers.current.
    for (const auto& c : Ip()->RendererClasses()) {
        // Copied out of the list, so the function does not depend on the list entry after the
        // loop.
        Interface::RendererFactory make = c.make;
        mxs::RegisterFunction(
            Underscored(c.name),
            [make](Interpreter&, CallArgs&) {
                return Value::Object(std::make_shared<RendererValue>(make()));
            },
            Effect::Writes);
    }
    // The third-party renderer's version function, where that renderer is offered.
    for (const auto& c : Ip()->RendererClasses())
        if (c.id == THIRD_PARTY_RENDERER_CLASS_ID)
            mxs::RegisterFunction(
                L"vrayVersion",
                [](Interpreter&, CallArgs& a) {
                    a.Expect(L"vrayVersion", 0);
                    return Value::Array({Value::String(kThirdPartyRendererVersion)});
                },
                Effect::ReadOnly);
    // The kinds that the built-in renderer tells apart by these exact names. A kind added here
    // without an entry in its KindOf would render as the complete picture.
    for (const wchar_t* kind : {L"Diffuse", L"Specular", L"Self_Illumination", L"Z_Depth"}) {
        std::wstring k = kind;
        mxs::RegisterFunction(
            k,
            [k](Interpreter&, CallArgs& a) {
                // Without elementName: the element is named after its kind.
                const Value* n = a.Key(L"elementName");
                return Value::Object(std::make_shared<ElementValue>(
                    std::make_unique<IRenderElement>(n ? n->ToStringRef(L"elementName") : k, true, k)));
            },
            Effect::Writes);
    }
    mxs::RegisterFunction(
        L"getPropNames",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"getPropNames", 1);
            auto r = std::dynamic_pointer_cast<RendererValue>(a[0].AsObject());
            if (!r) mxs::Throw(L"Type error", L"getPropNames: no properties for " + a[0].PrintForm());
            std::vector<Value> names;
            // Given as names and not strings, in the order in which the renderer lists them.
            for (const auto& p : r->Get()->Properties()) names.push_back(Value::Name(p.first));
            return Value::Array(std::move(names));
        },
        Effect::ReadOnly);

    // The scene.
    mxs::RegisterGlobalAccessor(L"rootNode", [] { return Value::Object(std::make_shared<NodeValue>(0)); });
    // Finds a scene node by name and wraps its handle, so the result notices a later deletion. An
    // empty Value says that there is no such node.
    mxs::RegisterPathNameResolver([](const std::wstring& name) {
        INode* n = Ip()->GetINodeByName(name.c_str());
        return n ? Value::Object(std::make_shared<NodeValue>(n->GetHandle())) : Value();
    });
    mxs::RegisterFunction(
        L"setAppData",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"setAppData", 3);
            INode* n = NodeArg(a[0], L"setAppData");
            std::string text = hostsdk::Utf8(a[2].ToStringRef(L"setAppData"));
            // Stored as UTF-8 with its closing zero, hence the size plus one: "abc" takes 4 bytes.
            // The owner id and the 0 must be the same in all three functions, or the data is not
            // found again.
            n->AddAppDataChunk(kScriptAppData, 0, SlotArg(a[1], L"setAppData"),
                               static_cast<DWORD>(text.size() + 1), text.c_str());
            return Value::Ok();
        },
        Effect::Writes);
    mxs::RegisterFunction(
        L"getAppData",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"getAppData", 2);
            INode* n = NodeArg(a[0], L"getAppData");
            AppDataChunk* c = n->GetAppDataChunk(kScriptAppData, 0, SlotArg(a[1], L"getAppData"));
            // A slot without data reads as undefined, while an empty text reads as an empty
            // string.
            if (!c) return Value::Undefined();
            std::string text(c->data.begin(), c->data.end());
            // Drops the closing zero and whatever follows it; data without a zero is used whole.
            if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
            return Value::String(hostsdk::Wide(text));
        },
        Effect::ReadOnly);
    mxs::RegisterFunction(
        L"deleteAppData",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"deleteAppData", 2);
            NodeArg(a[0], L"deleteAppData")
                ->RemoveAppDataChunk(kScriptAppData, 0, SlotArg(a[1], L"deleteAppData"));
            return Value::Ok();
        },
        Effect::Writes);
    mxs::RegisterGlobalAccessor(L"maxFileName", [] { return Value::String(Ip()->GetCurFileName()); });
    mxs::RegisterGlobalAccessor(L"maxFilePath", [] {
        // A slash is added only to a path that is there, so an empty path does not turn into the
        // root folder.
        std::wstring p = Ip()->GetCurFilePath();
        return Value::String(p.empty() ? p : p + L"/");
    });
    mxs::RegisterFunction(
        L"saveMaxFile",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"saveMaxFile", 1);
            return Value::Bool(Ip()->SaveToFile(a[0].ToStringRef(L"saveMaxFile").c_str()) != 0);
        },
        Effect::Writes);
    mxs::RegisterFunction(
        L"loadMaxFile",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"loadMaxFile", 1);
            return Value::Bool(Ip()->LoadFromFile(a[0].ToStringRef(L"loadMaxFile").c_str()) != 0);
        },
        Effect::Writes);
    mxs::RegisterFunction(
        L"resetMaxFile",
        [](Interpreter&, CallArgs&) {
            // The reset comes first, so scripts registered for systemPostReset run after it has
            // been done.
            Ip()->ResetScene();
            BroadcastNotification(NOTIFY_SYSTEM_POST_RESET);
            return Value::Ok();
        },
        Effect::Writes);

    // Host state.
    mxs::RegisterFunction(
        L"IsNetServer",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"IsNetServer", 0);
            return Value::Bool(Ip()->IsNetServer() != 0);
        },
        Effect::ReadOnly);
    mxs::RegisterFunction(
        L"maxVersion",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"maxVersion", 0);
            return Value::Array({Value::Int(18000), Value::Int(46), Value::Int(0)});
        },
        Effect::ReadOnly);
    mxs::RegisterFunction(
        L"is64bitApplication",
        [](Interpreter&, CallArgs& a) {
            a.Expect(L"is64bitApplication", 0);
            // True where pointers have 8 bytes, so it tells how this host was built.
            return Value::Bool(sizeof(void*) == 8);
        },
        Effect::ReadOnly);
    mxs::RegisterGlobalAccessor(
        L"heapSize", [] { return Value::Int64(g_heap.size); },
        [](const Value& v) {
            int64_t s = v.ToInt64(L"heapSize");
            // A size equal to the heap in use is accepted and leaves heapFree at 0.
            if (s < g_heap.used)
                mxs::Throw(L"Runtime error", L"heapSize cannot be smaller than the heap in use");
            g_heap.size = s;
        });
    // The built-in renderer's pace in ms a bucket (0: unpaced), for watching renders.
    mxs::RegisterGlobalAccessor(
        L"renderBucketDelay", [] { return Value::Int(BucketDelay()); },
        [](const Value& v) {
            int ms = v.ToInt(L"renderBucketDelay");
            // The same range as --bucket-delay. The error is raised before anything is stored, so
            // the old pace stays.
            if (ms < 0 || ms > 60000)
                mxs::Throw(L"Runtime error", L"renderBucketDelay takes milliseconds from 0 to 60000");
            SetBucketDelay(ms);
        });
    // Read only, and worked out at each access: 15728640 less 2097152 gives 13631488 at the start.
    mxs::RegisterGlobalAccessor(L"heapFree", [] { return Value::Int64(g_heap.size - g_heap.used); });
    mxs::RegisterGlobal(L"sysInfo", Value::Object(std::make_shared<SysInfoValue>()));
    mxs::RegisterGlobal(L"windows", Value::Object(std::make_shared<WindowsValue>()));
    mxs::RegisterGlobal(L"actionMan", Value::Object(std::make_shared<ActionManValue>()));
    mxs::RegisterGlobal(L"maxOps", Value::Object(std::make_shared<MaxOpsValue>()));
    mxs::RegisterGlobal(L"callbacks", Value::Object(std::make_shared<CallbacksValue>()));
    RegisterCallbackEvents();
    mxs::RegisterFunction(
        L"quitMax",
        [](Interpreter&, CallArgs& a) {
            const Value* code = a.Key(L"exitCode");
            g_quit = true;
            // Stored for a caller that asks QuitRequested, which is the only signal when there is
            // no application object.
            g_quitCode = code ? code->ToInt(L"exitCode") : 0;
            // Inside the running session (a callback, a button): end its event loop.
            if (QCoreApplication* app = QCoreApplication::instance()) {
                const int exitCode = g_quitCode;
                // Queued, so the exit is handled by the event loop after the running script has
                // returned to it. When the loop has not started yet, the event waits and ends it
                // once it runs.
                QMetaObject::invokeMethod(
                    app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
            }
            return Value::Ok();
        },
        Effect::Writes);
}

}  // namespace hostapp
