// Function publishing: interfaces that a plug-in describes by a descriptor
// (functions and properties with their ids, parameter and result types and
// declared ranges) and serves through one dispatcher. A core interface
// (FP_CORE) registers itself when it is constructed and becomes a MAXScript
// global of its name; MAXScript converts and range-checks the arguments before
// it calls the dispatcher, and turns a MAXException into a MAXScript error.
//
//   class MyInterface : public FPStaticInterface {
//   public:
//       MyInterface() : FPStaticInterface(MY_ID, L"MyIface", 0, nullptr, FP_CORE) {
//           AppendFunction(0, L"GetCount", 0, TYPE_INT, {});
//           AppendFunction(1, L"Load", 0, TYPE_BOOL, {FPParamDef(L"Filename", TYPE_STRING)});
//           AppendProperty(2, 3, L"Gamma", 0, TYPE_FLOAT, FPRange(0.1f, 10.0f));
//       }
//       FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
//   };
//   static MyInterface theInterface;  // registered at load
#pragma once

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sdk/fp_value.h"
#include "platform/sdk/max_types.h"

typedef short FunctionID;
typedef int FPStatus;

constexpr FunctionID FP_NO_FUNCTION = -1;
constexpr FPStatus FPS_FAIL = 0;
constexpr FPStatus FPS_OK = 1;
constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;

// Descriptor flags.
constexpr ULONG FP_CORE = 0x0001;             // a core interface: registered, a MAXScript global
constexpr ULONG FP_NO_SIDE_EFFECTS = 0x0100;  // a function that only reads (see AppendFunction)

class ClassDesc;

// The parameters of one call, in declaration order.
class FPParams {
public:
    std::vector<FPValue> params;
    FPParams() = default;
    FPParams(std::initializer_list<FPValue> v) : params(v) {}
};

// A user error raised by an interface implementation; MAXScript reports it as
// a runtime error with this message.
class HOST_EXPORT MAXException : public std::runtime_error {
public:
    explicit MAXException(const MCHAR* message, int code = 0);
    const std::wstring& message() const { return message_; }
    int error_code() const { return code_; }

private:
    std::wstring message_;
    int code_;
};

// A declared range of an int or float parameter or property, inclusive.
struct FPRange {
    bool set = false;
    float low = 0, high = 0;
    std::wstring error;  // the message for a value outside; empty: the host's own
    FPRange() = default;
    FPRange(float lo, float hi, std::wstring message = {})
        : set(true), low(lo), high(hi), error(std::move(message)) {}
};

struct FPParamDef {
    std::wstring name;
    ParamType2 type = TYPE_INT;
    int descriptionId = 0;
    FPRange range;
    FPParamDef() = default;
    FPParamDef(std::wstring n, ParamType2 t, int desc = 0, FPRange r = {})
        : name(std::move(n)), type(t), descriptionId(desc), range(std::move(r)) {}
};

struct FPFunctionDef {
    FunctionID id = FP_NO_FUNCTION;
    std::wstring name;
    int descriptionId = 0;
    ParamType2 resultType = TYPE_VOID;
    std::vector<FPParamDef> params;
    ULONG flags = 0;  // FP_NO_SIDE_EFFECTS
};

struct FPPropertyDef {
    std::wstring name;
    FunctionID getter = FP_NO_FUNCTION;
    FunctionID setter = FP_NO_FUNCTION;  // FP_NO_FUNCTION: read-only
    int descriptionId = 0;
    ParamType2 type = TYPE_INT;
    FPRange range;
};

class FPInterfaceDesc;

class HOST_EXPORT FPInterface {
public:
    virtual ~FPInterface() = default;
    virtual FPInterfaceDesc* GetDesc() = 0;
    // Calls the function `fid`: FPS_OK, FPS_FAIL or FPS_NO_SUCH_FUNCTION.
    // Implementations signal user errors by throwing MAXException.
    virtual FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) {
        return _dispatch_fn(fid, t, result, p);
    }
    FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* p = nullptr) {
        return Invoke(fid, 0, result, p);
    }

protected:
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) = 0;
};

// An interface's descriptor; static interfaces are their own descriptor.
class HOST_EXPORT FPInterfaceDesc : public FPInterface {
public:
    FPInterfaceDesc(Interface_ID id, const MCHAR* name, int descriptionId, ClassDesc* cd, ULONG flags);
    ~FPInterfaceDesc() override;
    FPInterfaceDesc(const FPInterfaceDesc&) = delete;
    FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;

    FPInterfaceDesc* GetDesc() override { return this; }
    Interface_ID GetID() const { return id_; }
    const std::wstring& Name() const { return name_; }
    int DescriptionId() const { return descriptionId_; }
    ULONG Flags() const { return flags_; }

    FPInterfaceDesc& AppendFunction(FunctionID id, const MCHAR* name, int descriptionId, ParamType2 result,
                                    std::vector<FPParamDef> params, ULONG flags = 0);
    FPInterfaceDesc& AppendProperty(FunctionID getter, FunctionID setter, const MCHAR* name,
                                    int descriptionId, ParamType2 type, FPRange range = {});

    // In descriptor order.
    const std::vector<FPFunctionDef>& functions() const { return functions_; }
    const std::vector<FPPropertyDef>& props() const { return props_; }
    // By name without regard to case; null when there is none.
    const FPFunctionDef* FindFunction(const std::wstring& name) const;
    const FPPropertyDef* FindProperty(const std::wstring& name) const;

protected:
    FPStatus _dispatch_fn(FunctionID, TimeValue, FPValue&, FPParams*) override {
        return FPS_NO_SUCH_FUNCTION;
    }

private:
    Interface_ID id_;
    std::wstring name_;
    int descriptionId_;
    ULONG flags_;
    std::vector<FPFunctionDef> functions_;
    std::vector<FPPropertyDef> props_;
};

class HOST_EXPORT FPStaticInterface : public FPInterfaceDesc {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
};

// The registered core interfaces.
HOST_EXPORT FPInterface* GetCOREInterface(Interface_ID id);
HOST_EXPORT std::vector<FPInterfaceDesc*> GetCOREInterfaces();
// Told of every core interface as it registers (and of those already
// registered when it is installed), and of each one that goes away (added
// false). The MAXScript runtime installs it to publish interfaces as globals.
using CoreInterfaceObserver = std::function<void(FPInterfaceDesc* iface, bool added)>;
HOST_EXPORT void SetCoreInterfaceObserver(CoreInterfaceObserver observer);
