/*
 * Gives scripts access to QObjects, lists, maps, pointers and byte arrays by name, index and call.
 * For a QObject, names are looked up without regard to case in a per-class table built from its
 * meta-object; arguments pass through ToVariant, and results come back through FromVariant or
 * FromProperty. A list or map read from a declared property remembers its owner and property
 * index, and a change to it writes the whole container back. Handlers return false for a name they
 * do not know and throw when a known one cannot be carried out.
 */
#include "platform/maxscript/bridge/objects.h"

#include <QMetaMethod>

#include <mutex>
#include <unordered_map>

#include "platform/sdk/sdk_text.h"

namespace hostbridge {

using mxs::CallArgs;
using mxs::Interpreter;
using mxs::Kind;
using mxs::Value;

namespace {

// Members of one class by lower-case name, built once per class.
struct ClassMembers {
    // Several indices per name, because overloads share one. Qt also lists a method with default
    // arguments once per shorter form, so those calls are found by argument count like any
    // overload.
    std::unordered_map<std::wstring, std::vector<int>> methods;
    // Indices count from the root class, as QMetaObject::property expects them, so inherited
    // properties are included.
    std::unordered_map<std::wstring, int> properties;
};

// The returned reference is used after the lock is released. That works because entries are not
// changed or removed once built, and an unordered_map keeps its elements in place when it grows.
const ClassMembers& MembersOf(const QMetaObject* mo) {
    static std::mutex mutex;
    static std::unordered_map<const QMetaObject*, ClassMembers> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(mo);
    if (it != cache.end()) return it->second;
    ClassMembers& m = cache[mo];
    for (int i = 0; i < mo->methodCount(); ++i) {
        QMetaMethod mm = mo->method(i);
        // Signals and constructors are left out, and so are members that are not public, so
        // scripts cannot call them by name.
        if (mm.methodType() != QMetaMethod::Method && mm.methodType() != QMetaMethod::Slot) continue;
        if (mm.access() != QMetaMethod::Public) continue;
        m.methods[mxs::Lower(FromQString(QString::fromLatin1(mm.name())))].push_back(i);
    }
    for (int i = 0; i < mo->propertyCount(); ++i)
        m.properties.emplace(mxs::Lower(FromQString(QString::fromLatin1(mo->property(i).name()))), i);
    return m;
}

// Calls the method directly in the current thread. The generic arguments hold bare pointers into
// args and ret, so both must stay in place until invoke returns. There are ten slots; CallMember
// skips methods when more arguments than that are given.
Value Invoke(QObject* obj, const QMetaMethod& m, std::vector<QVariant>& args) {
    // Arguments as the meta-call wants them: the parameter's type name and its data.
    QGenericArgument ga[10];
    for (size_t i = 0; i < args.size(); ++i) {
        QMetaType pt = m.parameterMetaType(static_cast<int>(i));
        // A QVariant parameter needs the address of the variant itself, while other types need the
        // address of the value inside it.
        if (pt.id() == QMetaType::QVariant)
            ga[i] = QGenericArgument("QVariant", &args[i]);
        else
            ga[i] = QGenericArgument(pt.name(), args[i].constData());
    }
    QMetaType rt = m.returnMetaType();
    QVariant ret;
    QGenericReturnArgument gr;
    if (rt.isValid() && rt.id() != QMetaType::Void) {
        if (rt.id() == QMetaType::QVariant) {
            gr = QGenericReturnArgument("QVariant", &ret);
        } else {
            // A default value of the return type is made first, so the call has somewhere of the
            // right type to write its result.
            ret = QVariant(rt);
            gr = QGenericReturnArgument(rt.name(), ret.data());
        }
    }
    if (!m.invoke(obj, Qt::DirectConnection, gr, ga[0], ga[1], ga[2], ga[3], ga[4], ga[5], ga[6], ga[7],
                  ga[8], ga[9]))
        mxs::Throw(L"Runtime error",
                   L"Calling " + hostsdk::Wide(m.methodSignature().constData()) + L" failed");
    // A method without a result gives the script ok rather than undefined.
    if (!rt.isValid() || rt.id() == QMetaType::Void) return Value::Ok();
    return FromVariant(ret);
}

// The label goes into the conversion of a key, which must be usable as a number. Range checks are
// left to the callers.
int64_t KeyIndex(const Value& key) { return key.ToInt64(L"index"); }

}  // namespace

// ---- BridgeObject ----

BridgeObject::BridgeObject(QObject* obj, bool owned) : ptr_(obj), owned_(owned) {}

BridgeObject::~BridgeObject() {
    // Deletes only what the wrapper owns and what still exists. An object with a parent is left
    // alone, since Qt's parent deletes it and a second delete would be fatal.
    if (owned_ && ptr_ && !ptr_->parent()) delete ptr_.data();
}

// Members that need the object go through this check, so using a deleted one is a script error and
// not a crash. The result is not null.
QObject* BridgeObject::Live() const {
    QObject* o = ptr_.data();
    if (!o) mxs::Throw(L"Runtime error", L"The object was deleted");
    return o;
}

std::wstring BridgeObject::PrintForm() const {
    // Reads the pointer without Live, so that printing a deleted object, for instance in an error
    // message, does not itself throw.
    QObject* o = ptr_.data();
    if (!o) return L"dotNetObject:<deleted>";
    return L"dotNetObject:" + hostsdk::Wide(o->metaObject()->className());
}

bool BridgeObject::Equals(const HostObject& other) const {
    auto* b = dynamic_cast<const BridgeObject*>(&other);
    // Two wrappers are equal when they hold the same QObject, however often it was wrapped.
    return b && b->ptr_.data() == ptr_.data();
}

// Looks for a declared property, then a dynamic one, then a method, so a property hides a method
// of the same name when read. A call goes through CallMember, which looks at methods only.
bool BridgeObject::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    QObject* o = Live();
    const QMetaObject* mo = o->metaObject();
    const ClassMembers& m = MembersOf(mo);
    std::wstring l = mxs::Lower(name);
    auto p = m.properties.find(l);
    if (p != m.properties.end()) {
        QMetaProperty mp = mo->property(p->second);
        // The owner and index go along so that a list or map read here can write itself back when
        // the script changes it.
        out = FromProperty(mp.read(o), o, p->second);
        return true;
    }
    for (const QByteArray& dyn : o->dynamicPropertyNames()) {
        if (mxs::EqualsNoCase(FromQString(QString::fromUtf8(dyn)), name)) {
            // Read without an owner, so changes to a list from a dynamic property stay in the
            // script until it is assigned again.
            out = FromVariant(o->property(dyn.constData()));
            return true;
        }
    }
    if (m.methods.count(l)) {
        // Naming a method without calling it gives a function value that shares ownership of this
        // wrapper, so the object can still be called through it later.
        out = Value::Function(std::make_shared<mxs::BoundMember>(shared_from_this(), name));
        return true;
    }
    return false;
}

bool BridgeObject::PropertyNames(std::vector<std::wstring>& out) const {
    QObject* o = Live();
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        out.push_back(FromQString(QString::fromLatin1(mo->property(i).name())));
    for (const QByteArray& dyn : o->dynamicPropertyNames())
        out.push_back(FromQString(QString::fromUtf8(dyn)));
    return true;
}

// Sets declared properties first, then dynamic ones that already exist. An unknown name returns
// false and does not create a dynamic property.
bool BridgeObject::SetProperty(Interpreter&, const std::wstring& name, const Value& v) {
    QObject* o = Live();
    const QMetaObject* mo = o->metaObject();
    const ClassMembers& m = MembersOf(mo);
    auto p = m.properties.find(mxs::Lower(name));
    if (p != m.properties.end()) {
        QMetaProperty mp = mo->property(p->second);
        if (!mp.isWritable()) mxs::Throw(L"Runtime error", L"Cannot set the read-only property " + name);
        QVariant var;
        int score;
        // The value is converted to the property's declared type beforehand, so a mismatch is
        // reported with both the value and the expected type.
        if (!ToVariant(v, mp.metaType(), var, score))
            mxs::Throw(L"Type error", L"Cannot convert " + v.PrintForm() + L" to " +
                                          hostsdk::Wide(mp.typeName()) + L" for " + name);
        if (!mp.write(o, var)) mxs::Throw(L"Runtime error", L"Setting " + name + L" failed");
        return true;
    }
    for (const QByteArray& dyn : o->dynamicPropertyNames()) {
        if (mxs::EqualsNoCase(FromQString(QString::fromUtf8(dyn)), name)) {
            QVariant var;
            int score;
            // Undefined becomes an invalid QVariant here, and for Qt setting that removes the
            // dynamic property.
            ToVariant(v, QMetaType::fromType<QVariant>(), var, score);
            o->setProperty(dyn.constData(), var);
            return true;
        }
    }
    return false;
}

// Picks an overload by trying to convert the arguments for each method with the right count and
// adding up the scores from ToVariant. An unknown name returns false, but a known name that no
// overload fits throws.
bool BridgeObject::CallMember(Interpreter&, const std::wstring& name, CallArgs& args, Value& out) {
    QObject* o = Live();
    const QMetaObject* mo = o->metaObject();
    const ClassMembers& m = MembersOf(mo);
    auto it = m.methods.find(mxs::Lower(name));
    if (it == m.methods.end()) return false;
    if (!args.keywords.empty())
        mxs::Throw(L"Runtime error", L"Keyword arguments are not supported by " + name);
    // Starting below zero lets a method without arguments win with a total of 0.
    int best = -1, bestScore = -1;
    std::vector<QVariant> bestArgs, conv;
    for (int idx : it->second) {
        QMetaMethod mm = mo->method(idx);
        if (mm.parameterCount() != static_cast<int>(args.size()) || args.size() > 10) continue;
        conv.clear();
        int total = 0;
        bool ok = true;
        for (size_t i = 0; i < args.size() && ok; ++i) {
            QVariant v;
            int s = 0;
            ok = ToVariant(args[i], mm.parameterMetaType(static_cast<int>(i)), v, s);
            total += s;
            conv.push_back(std::move(v));
        }
        // A strict comparison keeps the first of equal candidates, so ties go to the lower method
        // index. For two arguments, 4 + 3 = 7 beats 4 + 2 = 6.
        if (ok && total > bestScore) {
            best = idx;
            bestScore = total;
            // Keeps the converted values of the winner, so they need not be converted again for
            // the call. What is swapped into conv is cleared on the next round.
            bestArgs.swap(conv);
        }
    }
    if (best < 0)
        mxs::Throw(L"Runtime error", L"No method found which matched argument list: " + name + L" with " +
                                         std::to_wstring(args.size()) + L" arguments");
    out = Invoke(o, mo->method(best), bestArgs);
    return true;
}

bool BridgeObject::GetItem(Interpreter& interp, const Value& key, Value& out) {
    // A collection object: its own "item" (or "at") method.
    CallArgs a;
    a.positional.push_back(key);
    // "at" is tried only if there is no "item" method at all. If "item" exists but does not take
    // this key, CallMember throws.
    if (CallMember(interp, L"item", a, out)) return true;
    return CallMember(interp, L"at", a, out);
}

// ---- BridgeList ----

std::wstring BridgeList::PrintForm() const { return L"dotNetObject:System.Collections.Generic.List"; }

bool BridgeList::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    if (mxs::EqualsNoCase(name, L"count") || mxs::EqualsNoCase(name, L"length")) {
        out = Value::Int(static_cast<int32_t>(items_.size()));
        return true;
    }
    return false;
}

// Names other than contains count as writing, including ones CallMember does not know, so a member
// added later is treated as a change unless it is listed here.
bool BridgeList::MemberWrites(const std::wstring& name) const {
    return !mxs::EqualsNoCase(name, L"contains");
}

bool BridgeList::CallMember(Interpreter&, const std::wstring& name, CallArgs& args, Value& out) {
    if (mxs::EqualsNoCase(name, L"contains")) {
        args.Expect(L"Contains", 1);
        bool found = false;
        for (auto& e : items_) found = found || e.Equals(args[0]);
        out = Value::Bool(found);
        return true;
    }
    if (mxs::EqualsNoCase(name, L"add")) {
        args.Expect(L"Add", 1);
        // The list is changed first, because WriteBack sends the current items as a whole.
        items_.push_back(args[0]);
        WriteBack();
        out = Value::Ok();
        return true;
    }
    return false;
}

// Keys count from 0 here, as in .NET. The negative test comes first because the cast to unsigned
// would turn -1 into a huge number.
bool BridgeList::GetItem(Interpreter&, const Value& key, Value& out) {
    int64_t k = KeyIndex(key);
    if (k < 0 || static_cast<uint64_t>(k) >= items_.size())
        mxs::Throw(L"Runtime error", L"Index was out of range: " + key.PrintForm());
    out = items_[k];
    return true;
}

bool BridgeList::SetItem(Interpreter&, const Value& key, const Value& v) {
    int64_t k = KeyIndex(key);
    if (k < 0 || static_cast<uint64_t>(k) >= items_.size())
        mxs::Throw(L"Runtime error", L"Index was out of range: " + key.PrintForm());
    items_[k] = v;
    WriteBack();
    return true;
}

// Script indexing counts from 1 and is shifted onto GetItem: index 1 reads element 0, and index 0
// becomes -1 and is rejected there.
bool BridgeList::GetIndex(Interpreter& interp, const Value& key, Value& out) {
    return GetItem(interp, Value::Int64(KeyIndex(key) - 1), out);
}

bool BridgeList::SetIndex(Interpreter& interp, const Value& key, const Value& v) {
    return SetItem(interp, Value::Int64(KeyIndex(key) - 1), v);
}

bool BridgeList::Elements(Interpreter&, std::vector<Value>& out) {
    // Hands out a copy, so a loop over the elements is not disturbed when its body adds to the
    // list.
    out = items_;
    return true;
}

// Converts the whole list to the property's type and writes it, so one element that does not fit,
// such as a number in a QStringList, makes the write fail with an error. Detached lists have a
// negative property and return at once. The owner may have been deleted since the list was read,
// hence the check.
void BridgeList::WriteBack() {
    if (property_ < 0) return;
    QObject* o = owner_.data();
    if (!o) mxs::Throw(L"Runtime error", L"The object was deleted");
    QMetaProperty mp = o->metaObject()->property(property_);
    QVariant var;
    int score;
    if (!ToVariant(Value::Array(items_), mp.metaType(), var, score) || !mp.write(o, var))
        mxs::Throw(L"Runtime error", L"Cannot write the list back to " + hostsdk::Wide(mp.name()));
}

// ---- BridgeMap ----

namespace {
// Keys are turned into text, as QVariantMap has string keys only.
QString MapKey(const Value& key) { return ToQString(key.AsString()); }
}  // namespace

bool BridgeMap::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    if (mxs::EqualsNoCase(name, L"count")) {
        out = Value::Int(static_cast<int32_t>(map_.size()));
        return true;
    }
    if (mxs::EqualsNoCase(name, L"keys")) {
        std::vector<Value> keys;
        // QMap iterates in ascending key order, so the keys come out sorted and not in the order
        // they were added.
        for (auto it = map_.begin(); it != map_.end(); ++it)
            keys.push_back(Value::String(FromQString(it.key())));
        out = Value::Array(std::move(keys));
        return true;
    }
    return false;
}

bool BridgeMap::MemberWrites(const std::wstring& name) const {
    return !mxs::EqualsNoCase(name, L"containsKey");
}

bool BridgeMap::CallMember(Interpreter&, const std::wstring& name, CallArgs& args, Value& out) {
    if (mxs::EqualsNoCase(name, L"containsKey")) {
        args.Expect(L"ContainsKey", 1);
        out = Value::Bool(map_.contains(MapKey(args[0])));
        return true;
    }
    return false;
}

bool BridgeMap::GetItem(Interpreter&, const Value& key, Value& out) {
    auto it = map_.find(MapKey(key));
    // A missing key is an error, not undefined; scripts can ask containsKey first.
    if (it == map_.end())
        mxs::Throw(L"Runtime error", L"The given key was not present in the dictionary: " + key.PrintForm());
    out = FromVariant(it.value());
    return true;
}

bool BridgeMap::SetItem(Interpreter&, const Value& key, const Value& v) {
    QVariant var;
    int score;
    // The target is a QVariant, which accepts every value, so the result is not tested.
    ToVariant(v, QMetaType::fromType<QVariant>(), var, score);
    // Adds the key or replaces its value. Unlike a list, a map can grow by plain assignment.
    map_.insert(MapKey(key), var);
    if (property_ >= 0) {
        // The owner is looked up again at each write, because it can be deleted while the script
        // still holds the map.
        QObject* o = owner_.data();
        if (!o) mxs::Throw(L"Runtime error", L"The object was deleted");
        o->metaObject()->property(property_).write(o, QVariant(map_));
    }
    return true;
}

// Gives the values alone, in the same order as the keys property, so the two can be matched by
// position.
bool BridgeMap::Elements(Interpreter&, std::vector<Value>& out) {
    for (auto it = map_.begin(); it != map_.end(); ++it) out.push_back(FromVariant(it.value()));
    return true;
}

// ---- IntPtr, Byte[] ----

bool IntPtrValue::GetProperty(Interpreter&, const std::wstring& name, Value&) {
    (void)name;
    return false;
}

bool IntPtrValue::CallMember(Interpreter&, const std::wstring& name, CallArgs& args, Value& out) {
    if (mxs::EqualsNoCase(name, L"ToInt64")) {
        args.Expect(L"ToInt64", 0);
        out = Value::Int64(value_);
        return true;
    }
    if (mxs::EqualsNoCase(name, L"ToInt32")) {
        args.Expect(L"ToInt32", 0);
        // Refuses an address that does not fit rather than cutting it off: 2147483647 passes,
        // 2147483648 throws.
        if (value_ < INT32_MIN || value_ > INT32_MAX)
            mxs::Throw(L"Runtime error", L"Arithmetic operation resulted in an overflow");
        out = Value::Int(static_cast<int32_t>(value_));
        return true;
    }
    return false;
}

bool IntPtrValue::Equals(const HostObject& other) const {
    auto* p = dynamic_cast<const IntPtrValue*>(&other);
    // Pointers are equal when their addresses are, even if they are separate objects.
    return p && p->value_ == value_;
}

bool ByteArrayValue::GetProperty(Interpreter&, const std::wstring& name, Value& out) {
    if (mxs::EqualsNoCase(name, L"length") || mxs::EqualsNoCase(name, L"count")) {
        out = Value::Int(static_cast<int32_t>(bytes_.size()));
        return true;
    }
    return false;
}

bool ByteArrayValue::GetItem(Interpreter&, const Value& key, Value& out) {
    int64_t k = KeyIndex(key);
    // Indices count from 0, and the check must come first because QByteArray::at requires an index
    // within bounds.
    if (k < 0 || k >= bytes_.size())
        mxs::Throw(L"Runtime error", L"Index was outside the bounds of the array: " + key.PrintForm());
    // The cast to uint8_t gives scripts 0 to 255, as for a .NET byte. Where char is signed, the
    // byte FF would otherwise read as -1 instead of 255.
    out = Value::Int(static_cast<uint8_t>(bytes_.at(static_cast<qsizetype>(k))));
    return true;
}

}  // namespace hostbridge
