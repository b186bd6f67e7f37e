// The script values of the bridge: guarded QObjects, lists, maps, pointers
// and byte arrays.
#pragma once

#include <QMetaProperty>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/interpreter.h"

namespace hostbridge {

// A QObject seen from scripts.
class BridgeObject : public mxs::HostObject {
public:
    BridgeObject(QObject* obj, bool owned);
    ~BridgeObject() override;

    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override;
    bool GetProperty(mxs::Interpreter& interp, const std::wstring& name, mxs::Value& out) override;
    bool SetProperty(mxs::Interpreter& interp, const std::wstring& name, const mxs::Value& v) override;
    bool CallMember(mxs::Interpreter& interp, const std::wstring& name, mxs::CallArgs& args,
                    mxs::Value& out) override;
    bool GetItem(mxs::Interpreter& interp, const mxs::Value& key, mxs::Value& out) override;
    bool Equals(const HostObject& other) const override;
    bool PropertyNames(std::vector<std::wstring>& out) const override;

    QObject* Object() const { return ptr_.data(); }
    // The object, or a MAXScript error when it is gone.
    QObject* Live() const;

private:
    QPointer<QObject> ptr_;
    bool owned_;
};

// A list: what a list property or result held when it was read. Element
// assignments go back to the property it came from, when there is one.
class BridgeList : public mxs::HostObject {
public:
    BridgeList(std::vector<mxs::Value> items, QObject* owner = nullptr, int property = -1)
        : items_(std::move(items)), owner_(owner), property_(property) {}
    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override;
    bool GetProperty(mxs::Interpreter& interp, const std::wstring& name, mxs::Value& out) override;
    bool CallMember(mxs::Interpreter& interp, const std::wstring& name, mxs::CallArgs& args,
                    mxs::Value& out) override;
    bool MemberWrites(const std::wstring& name) const override;
    bool GetItem(mxs::Interpreter& interp, const mxs::Value& key, mxs::Value& out) override;
    bool SetItem(mxs::Interpreter& interp, const mxs::Value& key, const mxs::Value& v) override;
    bool GetIndex(mxs::Interpreter& interp, const mxs::Value& key, mxs::Value& out) override;
    bool SetIndex(mxs::Interpreter& interp, const mxs::Value& key, const mxs::Value& v) override;
    bool Elements(mxs::Interpreter& interp, std::vector<mxs::Value>& out) override;
    const std::vector<mxs::Value>& Items() const { return items_; }

private:
    void WriteBack();
    std::vector<mxs::Value> items_;
    QPointer<QObject> owner_;
    int property_;
};

// A map with text keys (QVariantMap); keys given as numbers are looked up as their text.
class BridgeMap : public mxs::HostObject {
public:
    BridgeMap(QVariantMap map, QObject* owner = nullptr, int property = -1)
        : map_(std::move(map)), owner_(owner), property_(property) {}
    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override { return L"dotNetObject:System.Collections.Generic.Dictionary"; }
    bool GetProperty(mxs::Interpreter& interp, const std::wstring& name, mxs::Value& out) override;
    bool CallMember(mxs::Interpreter& interp, const std::wstring& name, mxs::CallArgs& args,
                    mxs::Value& out) override;
    bool MemberWrites(const std::wstring& name) const override;
    bool GetItem(mxs::Interpreter& interp, const mxs::Value& key, mxs::Value& out) override;
    bool SetItem(mxs::Interpreter& interp, const mxs::Value& key, const mxs::Value& v) override;
    bool Elements(mxs::Interpreter& interp, std::vector<mxs::Value>& out) override;

private:
    QVariantMap map_;
    QPointer<QObject> owner_;
    int property_;
};

// System.IntPtr: a pointer-sized integer.
class IntPtrValue : public mxs::HostObject {
public:
    explicit IntPtrValue(int64_t v) : value_(v) {}
    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override { return L"dotNetObject:System.IntPtr"; }
    bool GetProperty(mxs::Interpreter& interp, const std::wstring& name, mxs::Value& out) override;
    bool CallMember(mxs::Interpreter& interp, const std::wstring& name, mxs::CallArgs& args,
                    mxs::Value& out) override;
    bool MemberWrites(const std::wstring&) const override { return false; }
    bool Equals(const HostObject& other) const override;
    int64_t value() const { return value_; }

private:
    int64_t value_;
};

// System.Byte[]: a byte array.
class ByteArrayValue : public mxs::HostObject {
public:
    explicit ByteArrayValue(QByteArray bytes) : bytes_(std::move(bytes)) {}
    std::wstring ClassName() const override { return L"dotNetObject"; }
    std::wstring PrintForm() const override { return L"dotNetObject:System.Byte[]"; }
    bool GetProperty(mxs::Interpreter& interp, const std::wstring& name, mxs::Value& out) override;
    bool GetItem(mxs::Interpreter& interp, const mxs::Value& key, mxs::Value& out) override;
    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
};

// A value read from a property, keeping where it came from (lists and maps write back).
mxs::Value FromProperty(const QVariant& v, QObject* owner, int property);

QString ToQString(const std::wstring& s);
std::wstring FromQString(const QString& s);

}  // namespace hostbridge

// A script value that a member takes as QVariant and hands back unchanged
// (a renderer copy kept for the stamps).
Q_DECLARE_METATYPE(mxs::Value)
