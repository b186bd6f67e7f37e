// dotNetObject and dotNetClass: the types the start-up script's loader uses
// (IntPtr, Byte[], Marshal.Copy, Assembly.Load) and the types that loaded
// modules register.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/maxscript/bridge/objects.h"
#include "platform/maxscript/extension.h"
#include "platform/sdk/resources.h"

namespace hostbridge {

using mxs::CallArgs;
using mxs::Interpreter;
using mxs::Value;

namespace {

// Either part may be missing: without make the type cannot be created by dotNetObject, and without
// statics dotNetClass cannot resolve it.
struct TypeEntry {
    Factory make;
    QObject* statics = nullptr;
};

struct Types {
    std::mutex mutex;
    std::map<std::wstring, TypeEntry> byName;  // lower-case full names
};

Types& TheTypes() {
    // Allocated once and never freed, so the table can be used from static initializers and is
    // still there while static destructors run.
    static Types* t = new Types();
    return *t;
}

bool FindType(const std::wstring& name, TypeEntry& out) {
    Types& t = TheTypes();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byName.find(mxs::Lower(name));
    if (it == t.byName.end()) return false;
    // The entry is copied out so that the caller can run the factory after the lock is released. A
    // factory that itself registers or looks up a type would otherwise block on this mutex.
    out = it->second;
    return true;
}

// An unknown type, or one without a factory, gives undefined, and the caller decides what that
// means: CreateInstance passes it to the script, while dotNetObject raises an error. A factory
// that returns null is an error in both.
Value Create(const std::wstring& name) {
    TypeEntry e;
    if (!FindType(name, e) || !e.make) return Value();
    QObject* obj = e.make();
    if (!obj) mxs::Throw(L"Runtime error", L"Creating " + name + L" failed");
    // The script owns the new object: it is deleted with its wrapper unless it has been given a
    // parent by then.
    return Wrap(obj, true);
}

// Accepts an IntPtr object or a plain number as an address.
int64_t PointerArg(const Value& v, const wchar_t* what) {
    if (auto* ip = dynamic_cast<IntPtrValue*>(v.AsObject().get())) return ip->value();
    return v.ToInt64(what);
}

struct SharedMemory {
    std::mutex mutex;
    // Written by ShareMemory and UnshareMemory and read by Readable, under the mutex.
    std::map<uintptr_t, size_t> ranges;  // start, size
};

SharedMemory& Shared() {
    static SharedMemory* s = new SharedMemory();
    return *s;
}

// Whether a script may read [p, p + size): a resource of a loaded module or a
// range shared with scripts.
bool Readable(int64_t address, int64_t size) {
    const auto p = static_cast<uintptr_t>(address);
    const auto n = static_cast<size_t>(size);
    if (IsResourceMemory(reinterpret_cast<const void*>(p), n)) return true;
    SharedMemory& m = Shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Finds the last range that starts at or before p: upper_bound gives the first start above p,
    // and one step back is the candidate. If there is nothing to step back to, p lies before every
    // range.
    auto it = m.ranges.upper_bound(p);
    if (it == m.ranges.begin()) return false;
    --it;
    // Offsets are compared instead of end addresses, so no sum can wrap around. For a range at
    // 1000 of size 100, p = 1040 has offset 40 and leaves 60 bytes: n = 60 passes, n = 61 does
    // not. The first test keeps the subtraction in the second from going below zero.
    return p - it->first <= it->second && n <= it->second - (p - it->first);
}

// The reference points into the object held by v, so it must not outlive that argument.
ByteArrayValue& BytesArg(const Value& v, const wchar_t* what) {
    auto* b = dynamic_cast<ByteArrayValue*>(v.AsObject().get());
    if (!b) mxs::Throw(L"Type error", std::wstring(what) + L" needs a System.Byte[], got: " + v.PrintForm());
    return *b;
}

class MarshalClass : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"dotNetClass"; }
    std::wstring PrintForm() const override { return L"dotNetClass:System.Runtime.InteropServices.Marshal"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (!mxs::EqualsNoCase(name, L"Copy")) return false;
        // Copy(IntPtr source, byte[] destination, int startIndex, int length)
        a.Expect(L"Copy", 4);
        int64_t src = PointerArg(a[0], L"Copy");
        QByteArray& dst = BytesArg(a[1], L"Copy").bytes();
        int64_t start = a[2].ToInt64(L"Copy"), length = a[3].ToInt64(L"Copy");
        if (!src) mxs::Throw(L"Runtime error", L"Value cannot be null: source");
        // The start is checked before it is subtracted, and start + length is never formed, so
        // huge numbers cannot overflow. With 10 bytes and start 4, a length of 6 passes and 7
        // fails. Negative lengths must stop here because Readable casts the size to unsigned.
        if (start < 0 || length < 0 || start > dst.size() || length > dst.size() - start)
            mxs::Throw(L"Runtime error", L"Requested range extends past the end of the array");
        // The source must lie wholly within module resources or one shared range; an address a
        // script made up raises an error instead of being read.
        if (!Readable(src, length))
            mxs::Throw(L"Runtime error",
                       L"Attempted to read protected memory: the source is not memory the host handed out");
        if (length)
            std::memcpy(dst.data() + start, reinterpret_cast<const void*>(static_cast<intptr_t>(src)),
                        static_cast<size_t>(length));
        out = Value::Ok();
        return true;
    }
};

class AssemblyValue : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override { return L"dotNetObject:System.Reflection.Assembly"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (!mxs::EqualsNoCase(name, L"CreateInstance")) return false;
        a.Expect(L"CreateInstance", 1);
        // Looks in the table shared by all modules, not just in the one this assembly came from.
        // An unknown name gives undefined.
        out = Create(a[0].ToStringRef(L"CreateInstance"));
        return true;
    }
};

class AssemblyClass : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"dotNetClass"; }
    std::wstring PrintForm() const override { return L"dotNetClass:System.Reflection.Assembly"; }
    bool CallMember(Interpreter&, const std::wstring& name, CallArgs& a, Value& out) override {
        if (!mxs::EqualsNoCase(name, L"Load")) return false;
        a.Expect(L"Load", 1);
        // Runs the module's registration function before returning, so its types can be created as
        // soon as Load is done.
        LoadModuleFromBytes(BytesArg(a[0], L"Load").bytes());
        out = Value::Object(std::make_shared<AssemblyValue>());
        return true;
    }
};

}  // namespace

// Sharing the same start again replaces the size. The memory is not copied, so its owner has to
// call UnshareMemory before freeing it; until then Readable goes on accepting the range.
void ShareMemory(const void* data, size_t size) {
    SharedMemory& m = Shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.ranges[reinterpret_cast<uintptr_t>(data)] = size;
}

// Takes the start address that was given to ShareMemory. An address that is not registered as a
// start is ignored.
void UnshareMemory(const void* data) {
    SharedMemory& m = Shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.ranges.erase(reinterpret_cast<uintptr_t>(data));
}

namespace {

Value DotNetObject(Interpreter&, CallArgs& a) {
    a.Expect(L"dotNetObject", 1, 2);
    const std::wstring& type = a[0].ToStringRef(L"dotNetObject");
    // The two built-in types are matched before the table, so a registered type of the same name
    // is not reached through dotNetObject.
    if (mxs::EqualsNoCase(type, L"System.IntPtr")) {
        a.Expect(L"dotNetObject System.IntPtr", 2);
        return Value::Object(std::make_shared<IntPtrValue>(PointerArg(a[1], L"System.IntPtr")));
    }
    if (mxs::EqualsNoCase(type, L"System.Byte[]")) {
        a.Expect(L"dotNetObject System.Byte[]", 2);
        int64_t n = a[1].ToInt64(L"System.Byte[]");
        // The limit keeps the size within a 32-bit Integer, which is how the array's length
        // property reports it.
        if (n < 0 || n > 0x7FFFFFFF)
            mxs::Throw(L"Runtime error", L"Arithmetic operation resulted in an overflow");
        return Value::Object(std::make_shared<ByteArrayValue>(QByteArray(static_cast<qsizetype>(n), '\0')));
    }
    Value v = Create(type);
    if (v.IsUndefined()) mxs::Throw(L"Runtime error", L"Cannot resolve type: " + type);
    return v;
}

Value DotNetClass(Interpreter&, CallArgs& a) {
    a.Expect(L"dotNetClass", 1);
    const std::wstring& type = a[0].ToStringRef(L"dotNetClass");
    if (mxs::EqualsNoCase(type, L"System.Runtime.InteropServices.Marshal"))
        return Value::Object(std::make_shared<MarshalClass>());
    if (mxs::EqualsNoCase(type, L"System.Reflection.Assembly"))
        return Value::Object(std::make_shared<AssemblyClass>());
    TypeEntry e;
    // The statics object stands for the class: its properties and methods are what the script sees
    // as static members.
    if (FindType(type, e) && e.statics) return Wrap(e.statics);
    mxs::Throw(L"Runtime error", L"Cannot resolve type: " + type);
}

}  // namespace

// Registering a name again replaces the earlier entry. Names are stored in lower case and looked
// up the same way, so scripts may write them in any case.
void RegisterType(const QString& fullName, Factory make, QObject* statics) {
    Types& t = TheTypes();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.byName[mxs::Lower(FromQString(fullName))] = TypeEntry{std::move(make), statics};
}

bool HasType(const QString& fullName) {
    TypeEntry e;
    return FindType(FromQString(fullName), e);
}

// Puts the bytes in an anonymous memory file, since dlopen wants a path, then loads it and calls
// its registration function. Failures are thrown as std::runtime_error. The types mutex is not
// held here, so the module is free to call RegisterType.
void LoadModuleFromBytes(const QByteArray& bytes) {
    int fd = memfd_create("hostbridge-module", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Could not make a file for the module");
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // One write may take only part of the data, so the loop moves on by what was accepted
        // until nothing is left.
        ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("Could not write the module");
        }
        p += n;
        left -= n;
    }
    // The descriptor has to stay open until dlopen returns, because this path exists only as long
    // as it does.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW resolves the symbols at once, so a missing one makes the load fail here rather than
    // in a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    close(fd);  // the mapping stays
    if (!handle) {
        const char* err = dlerror();
        throw std::runtime_error(std::string("Could not load the module: ") + (err ? err : "unknown error"));
    }
    auto init = reinterpret_cast<void (*)()>(dlsym(handle, "HostBridgeModuleInit"));
    if (!init) throw std::runtime_error("The module has no registration function");
    init();  // the module stays loaded for the life of the process
}

void Install() {
    // An explicit call and the initializer of kInstalled below both come through here; only the
    // first one registers the functions.
    static std::once_flag once;
    std::call_once(once, [] {
        mxs::RegisterFunction(L"dotNetObject", DotNetObject, mxs::Effect::Writes);
        mxs::RegisterFunction(L"dotNetClass", DotNetClass, mxs::Effect::Writes);
    });
}

namespace {
// Registers the functions during static initialization, without anyone having to call Install.
const bool kInstalled = (Install(), true);
}  // namespace

}  // namespace hostbridge
