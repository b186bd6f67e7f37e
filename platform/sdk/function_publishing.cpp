/*
 * Keeps the process-wide list of core interfaces and the descriptor tables that callers search by
 * name. Constructing a descriptor with FP_CORE adds it to the list and destroying it takes it out;
 * descriptors without the flag never touch the registry. One mutex guards both the list and the
 * observer, and the observer is called only after that mutex is released.
 */
#include "platform/sdk/function_publishing.h"

#include "platform/sdk/sdk_text.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<FPInterfaceDesc*> interfaces;
    CoreInterfaceObserver observer;
};

Registry& TheRegistry() {
    static Registry* r = new Registry();  // interfaces of plug-ins may go away after exit starts
    return *r;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

}  // namespace

MAXException::MAXException(const MCHAR* message, int code)
    : std::runtime_error(hostsdk::Utf8(message)), message_(message ? message : L""), code_(code) {}

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* name, int descriptionId, ClassDesc*,
                                 ULONG flags)
    : id_(id), name_(name ? name : L""), descriptionId_(descriptionId), flags_(flags) {
    if (!(flags_ & FP_CORE)) return;
    // Registered now; published to MAXScript once its tables are complete
    // (the observer reads them on first use).
    CoreInterfaceObserver observer;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.interfaces.push_back(this);
        // Copied under the lock and called outside it, so the observer may itself call
        // GetCOREInterfaces; std::mutex is not recursive and would deadlock.
        observer = r.observer;
    }
    if (observer) observer(this, true);
}

// The derived part is already destroyed when the observer hears of the removal, but the name, id
// and tables held here are still readable.
FPInterfaceDesc::~FPInterfaceDesc() {
    if (!(flags_ & FP_CORE)) return;
    CoreInterfaceObserver observer;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::erase(r.interfaces, this);
        observer = r.observer;
    }
    if (observer) observer(this, false);
}

// Ids and names are not checked for duplicates; FindFunction returns the first match in append
// order. Returning *this lets calls be chained.
FPInterfaceDesc& FPInterfaceDesc::AppendFunction(FunctionID id, const MCHAR* name, int descriptionId,
                                                 ParamType2 result, std::vector<FPParamDef> params,
                                                 ULONG flags) {
    FPFunctionDef f;
    f.id = id;
    f.name = name ? name : L"";
    f.descriptionId = descriptionId;
    f.resultType = result;
    f.params = std::move(params);
    f.flags = flags;
    functions_.push_back(std::move(f));
    return *this;
}

FPInterfaceDesc& FPInterfaceDesc::AppendProperty(FunctionID getter, FunctionID setter, const MCHAR* name,
                                                 int descriptionId, ParamType2 type, FPRange range) {
    FPPropertyDef p;
    p.name = name ? name : L"";
    p.getter = getter;
    p.setter = setter;
    p.descriptionId = descriptionId;
    p.type = type;
    p.range = std::move(range);
    props_.push_back(std::move(p));
    return *this;
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(const std::wstring& name) const {
    for (auto& f : functions_)
        if (SameNoCase(f.name, name)) return &f;
    return nullptr;
}

const FPPropertyDef* FPInterfaceDesc::FindProperty(const std::wstring& name) const {
    for (auto& p : props_)
        if (SameNoCase(p.name, name)) return &p;
    return nullptr;
}

// The lock covers the search only: the registry does not own the interface, and the pointer is
// good as long as that object lives.
FPInterface* GetCOREInterface(Interface_ID id) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto* i : r.interfaces)
        if (i->GetID() == id) return i;
    return nullptr;
}

std::vector<FPInterfaceDesc*> GetCOREInterfaces() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.interfaces;
}

void SetCoreInterfaceObserver(CoreInterfaceObserver observer) {
    std::vector<FPInterfaceDesc*> existing;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.observer = observer;
        // Installing the observer and copying the list under one lock means an interface
        // registering at the same time is either in this copy or sees the new observer, so it is
        // announced exactly once.
        existing = r.interfaces;
    }
    // An empty observer just uninstalls the old one; nothing is announced.
    if (observer)
        for (auto* i : existing) observer(i, true);
}
