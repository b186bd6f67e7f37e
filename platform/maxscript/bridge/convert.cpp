// Values between scripts and Qt's QVariant, by the member's declared type.
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "platform/maxscript/bridge/objects.h"

namespace hostbridge {

using mxs::Kind;
using mxs::Value;

// The length is passed explicitly, so the text may hold embedded null characters and no terminator
// is looked for.
QString ToQString(const std::wstring& s) {
    return QString::fromWCharArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::wstring FromQString(const QString& s) { return s.toStdWString(); }

// A null pointer becomes undefined, so no wrapper is ever built here around nothing. With owned
// set, the wrapper's destructor may delete the object; see ~BridgeObject for the conditions.
Value Wrap(QObject* obj, bool owned) {
    if (!obj) return Value();
    return Value::Object(std::make_shared<BridgeObject>(obj, owned));
}

// Gives null for a value that is not a bridged object instead of throwing, so callers can use it
// as a test as well as a conversion.
QObject* Unwrap(const Value& v) {
    auto* b = dynamic_cast<BridgeObject*>(v.AsObject().get());
    return b ? b->Object() : nullptr;
}

namespace {

// Copies a typed number list into a plain script array. Unlike a BridgeList, the result has no
// link to the property it was read from, so changing an element in the script does not reach the
// QObject. The element type picks the script kind: floating types become Float, 8-byte integers
// Integer64, and the rest Integer.
template <typename T>
Value NumberArray(const QVariant& v) {
    std::vector<Value> items;
    for (auto x : v.value<QList<T>>()) {
        if constexpr (std::is_floating_point_v<T>)
            items.push_back(Value::Float(static_cast<float>(x)));
        else if constexpr (sizeof(T) > 4)
            items.push_back(Value::Int64(static_cast<int64_t>(x)));
        else
            items.push_back(Value::Int(static_cast<int32_t>(x)));
    }
    return Value::Array(std::move(items));
}

// Exact list types are tested first so that strings and object pointers take their direct
// conversions; other lists go through FromVariant element by element. Nested lists and maps
// therefore arrive without an owner, and editing one changes only the script's copy.
std::vector<Value> ListItems(const QVariant& v) {
    std::vector<Value> items;
    if (v.metaType() == QMetaType::fromType<QStringList>()) {
        for (auto& s : v.toStringList()) items.push_back(Value::String(FromQString(s)));
    } else if (v.metaType() == QMetaType::fromType<QList<QObject*>>()) {
        // A null pointer in the list becomes an undefined element, so the positions of the others
        // do not shift.
        for (QObject* o : v.value<QList<QObject*>>()) items.push_back(Wrap(o));
    } else {
        for (auto& e : v.toList()) items.push_back(FromVariant(e));
    }
    return items;
}

// These are the list types that Convert hands out as an editable BridgeList with its owner
// attached. ListItems has to be able to take each of them apart.
bool IsList(const QMetaType& t) {
    return t == QMetaType::fromType<QVariantList>() || t == QMetaType::fromType<QStringList>() ||
           t == QMetaType::fromType<QList<QObject*>>();
}

// ToVariant builds a list for each type accepted here, and its last branch takes whatever is not
// float, double or int as qint64. A type added here needs a branch of its own there.
bool IsNumberList(const QMetaType& t) {
    return t == QMetaType::fromType<QList<float>>() || t == QMetaType::fromType<QList<double>>() ||
           t == QMetaType::fromType<QList<int>>() || t == QMetaType::fromType<QList<qint64>>();
}

// Chooses the script form from the QVariant's stored type. The owner and property index matter
// only for maps and the lists of IsList, which keep them to write edits back; a property of -1
// means there is nothing to write to.
Value Convert(const QVariant& v, QObject* owner, int property) {
    if (!v.isValid()) return Value();
    QMetaType t = v.metaType();
    // The way back for values that ToVariant stored whole because they had no Qt form: the script
    // receives the same kind of value it passed in.
    if (t == QMetaType::fromType<Value>()) return v.value<Value>();
    switch (t.id()) {
        case QMetaType::Bool: return Value::Bool(v.toBool());
        // All these types fit in 32 bits, signed. The char types arrive as numbers too, not as
        // one-letter strings; only QChar becomes text.
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: return Value::Int(v.toInt());
        case QMetaType::UInt: {
            uint u = v.toUInt();
            // The upper half of the unsigned range would turn negative as a 32-bit Integer, so it
            // is widened: 2147483647 stays an Integer, while 2147483648 becomes an Integer64.
            return u <= 0x7FFFFFFFu ? Value::Int(static_cast<int32_t>(u)) : Value::Int64(u);
        }
        // The result is Integer64 whatever the number is, so a script sees the same kind for 5 as
        // for a number beyond 32 bits.
        case QMetaType::Long:
        case QMetaType::LongLong: return Value::Int64(v.toLongLong());
        case QMetaType::ULong:
        // The 64 bits are kept as they are, so 18446744073709551615 reads as -1 in the script, and
        // the cast in IntegerTo turns -1 back into the same unsigned number.
        case QMetaType::ULongLong: return Value::Int64(static_cast<int64_t>(v.toULongLong()));
        case QMetaType::Float:
        // Script floats are single precision, so a double is narrowed here.
        case QMetaType::Double: return Value::Float(v.toFloat());
        case QMetaType::QString: return Value::String(FromQString(v.toString()));
        case QMetaType::QChar: return Value::String(FromQString(QString(v.toChar())));
        case QMetaType::QByteArray: return Value::Object(std::make_shared<ByteArrayValue>(v.toByteArray()));
        // Only the address crosses over. The IntPtr neither owns nor keeps alive what it points
        // to.
        case QMetaType::VoidStar:
            return Value::Object(std::make_shared<IntPtrValue>(reinterpret_cast<intptr_t>(v.value<void*>())));
        case QMetaType::QVariantMap:
            return Value::Object(std::make_shared<BridgeMap>(v.toMap(), owner, property));
        // BridgeMap stores a QVariantMap, so the hash is copied into one. The copy gets no owner
        // and -1, which keeps SetItem from writing a map to a property that holds a hash.
        case QMetaType::QVariantHash: {
            QVariantMap m;
            auto h = v.toHash();
            for (auto it = h.begin(); it != h.end(); ++it) m.insert(it.key(), it.value());
            return Value::Object(std::make_shared<BridgeMap>(m, nullptr, -1));
        }
        case QMetaType::QObjectStar: return Wrap(v.value<QObject*>());
        // A QVariant inside a QVariant is opened until a real type appears.
        case QMetaType::QVariant: return FromVariant(v.value<QVariant>());
        default: break;
    }
    // Covers pointers to QObject subclasses, whose type ids are not in the switch. The variant's
    // data is the stored pointer itself, hence the extra level of indirection; reading it as
    // QObject* relies on QObject being the first base, which moc requires as well.
    if (t.flags() & QMetaType::PointerToQObject) return Wrap(*static_cast<QObject* const*>(v.constData()));
    if (IsList(t)) return Value::Object(std::make_shared<BridgeList>(ListItems(v), owner, property));
    // The number lists have to be handled before the canConvert test below, since Qt can also view
    // them as a QVariantList and they would then become a BridgeList instead of a script array.
    if (t == QMetaType::fromType<QList<float>>()) return NumberArray<float>(v);
    if (t == QMetaType::fromType<QList<double>>()) return NumberArray<double>(v);
    if (t == QMetaType::fromType<QList<int>>()) return NumberArray<int>(v);
    if (t == QMetaType::fromType<QList<qint64>>()) return NumberArray<qint64>(v);
    // Registered enum types have ids of their own, so the switch does not catch them. The script
    // sees the enumerator's number.
    if (t.flags() & QMetaType::IsEnumeration) return Value::Int(v.toInt());
    // Other containers that Qt can iterate become a list without owner or property, so adding to
    // it changes only the script's copy.
    if (v.canConvert<QVariantList>())
        return Value::Object(std::make_shared<BridgeList>(ListItems(v.value<QVariantList>())));
    // A type with no script form reads as undefined rather than raising an error.
    return Value();
}

// An integer given to a parameter of integer type `t`.
bool IntegerTo(int64_t n, QMetaType t, QVariant& out) {
    // The variant is built with exactly the parameter's type, because Invoke passes its raw data
    // to the meta-call under that type's name. The casts keep the low bits: -1 for a uint
    // parameter arrives as 4294967295.
    switch (t.id()) {
        case QMetaType::Int: out = QVariant(static_cast<int>(n)); return true;
        case QMetaType::UInt: out = QVariant(static_cast<uint>(n)); return true;
        case QMetaType::Short: out = QVariant::fromValue(static_cast<short>(n)); return true;
        case QMetaType::UShort: out = QVariant::fromValue(static_cast<ushort>(n)); return true;
        case QMetaType::Long: out = QVariant::fromValue(static_cast<long>(n)); return true;
        case QMetaType::ULong: out = QVariant::fromValue(static_cast<ulong>(n)); return true;
        case QMetaType::LongLong: out = QVariant(static_cast<qlonglong>(n)); return true;
        case QMetaType::ULongLong: out = QVariant(static_cast<qulonglong>(n)); return true;
        case QMetaType::Char: out = QVariant::fromValue(static_cast<char>(n)); return true;
        case QMetaType::SChar: out = QVariant::fromValue(static_cast<signed char>(n)); return true;
        case QMetaType::UChar: out = QVariant::fromValue(static_cast<uchar>(n)); return true;
        case QMetaType::VoidStar: {
            void* p = reinterpret_cast<void*>(static_cast<intptr_t>(n));
            // This constructor copies the value found at the given address, so it takes the
            // address of the pointer variable, not the pointer.
            out = QVariant(t, &p);
            return true;
        }
        default: return false;
    }
}

// Lists the types of IntegerTo except void*, which ToVariant tests separately so that a plain
// number given to a pointer can score lower. A type added here but not there makes the conversion
// fail.
bool IsIntegerType(QMetaType t) {
    switch (t.id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: return true;
        default: return false;
    }
}

// The elements of an array or a bridged list.
const std::vector<Value>* Elements(const Value& v) {
    // The result points into storage held by v, so it is good only while v lives and its elements
    // are not added to or removed.
    if (v.is(Kind::Array)) return &v.Items();
    if (auto* l = dynamic_cast<BridgeList*>(v.AsObject().get())) return &l->Items();
    return nullptr;
}

}  // namespace

// For values with no property behind them, such as return values and map entries. Lists and maps
// made this way are detached copies.
Value FromVariant(const QVariant& v) { return Convert(v, nullptr, -1); }

// For reads of a declared property: property is the index in owner's meta-object, which BridgeList
// and BridgeMap use later to write the changed container back.
Value FromProperty(const QVariant& v, QObject* owner, int property) { return Convert(v, owner, property); }

// Returns false when v does not fit t, leaving out untouched. The score tells CallMember how well
// it fits: 4 for the natural type, 3 for a near one, 2 for a real conversion, 1 for a QVariant
// parameter or a null pointer. With overloads taking int, double and QVariant, the Integer 5
// scores 4, 2 and 1, so the int one is called.
bool ToVariant(const Value& v, QMetaType t, QVariant& out, int& score) {
    score = 0;
    if (t.id() == QMetaType::QVariant) {
        // Anything fits a QVariant parameter; it carries the plain value.
        score = 1;
        switch (v.kind()) {
            case Kind::Integer: out = QVariant(v.AsIntRaw()); break;
            case Kind::Integer64: out = QVariant(static_cast<qlonglong>(v.AsInt64Raw())); break;
            case Kind::Float: out = QVariant(v.AsFloatRaw()); break;
            case Kind::Bool: out = QVariant(v.AsBoolRaw()); break;
            case Kind::String:
            case Kind::Name: out = QVariant(ToQString(v.Text())); break;
            default:
                // The order matters: objects and pointers are unpacked first, undefined becomes an
                // invalid QVariant, and only what remains, such as an array or a byte array, is
                // wrapped whole. Convert recognises that wrapping and returns the value unchanged.
                if (QObject* o = Unwrap(v))
                    out = QVariant::fromValue(o);
                else if (auto* ip = dynamic_cast<IntPtrValue*>(v.AsObject().get()))
                    out = QVariant(static_cast<qlonglong>(ip->value()));
                else if (v.IsUndefined())
                    out = QVariant();
                else
                    out = QVariant::fromValue(v);  // kept as it is, for the script to get back
        }
        return true;
    }
    switch (v.kind()) {
        case Kind::Integer:
        case Kind::Integer64: {
            int64_t n = v.AsInt64Raw();
            // The 32-bit kind is read through its own accessor, so n holds the number for either
            // kind.
            if (v.is(Kind::Integer)) n = v.AsIntRaw();
            if (IsIntegerType(t)) {
                // An exact width beats another integer type: an Integer scores 4 for int but 3 for
                // qint64, and an Integer64 the other way round.
                score = (v.is(Kind::Integer) && t.id() == QMetaType::Int) ||
                                (v.is(Kind::Integer64) &&
                                 (t.id() == QMetaType::LongLong || t.id() == QMetaType::ULongLong))
                            ? 4
                            : 3;
                return IntegerTo(n, t, out);
            }
            // Whole numbers may go to a floating parameter, below any integer overload. The
            // reverse is refused: the Float case accepts no integer type.
            if (t.id() == QMetaType::Double || t.id() == QMetaType::Float) {
                score = 2;
                out = t.id() == QMetaType::Double ? QVariant(static_cast<double>(n))
                                                  : QVariant(static_cast<float>(n));
                return true;
            }
            if (t.id() == QMetaType::VoidStar) {
                score = 2;
                return IntegerTo(n, t, out);
            }
            return false;
        }
        case Kind::Float:
            if (t.id() == QMetaType::Float) {
                score = 4;
                out = QVariant(v.AsFloatRaw());
                return true;
            }
            // Ties with float at 4, so between two such overloads CallMember keeps the one with
            // the lower method index.
            if (t.id() == QMetaType::Double) {
                score = 4;
                out = QVariant(static_cast<double>(v.AsFloatRaw()));
                return true;
            }
            return false;
        case Kind::Bool:
            if (t.id() == QMetaType::Bool) {
                score = 4;
                out = QVariant(v.AsBoolRaw());
                return true;
            }
            return false;
        case Kind::String:
        case Kind::Name:
            if (t.id() == QMetaType::QString) {
                score = 4;
                out = QVariant(ToQString(v.Text()));
                return true;
            }
            // Text for a byte array is encoded as UTF-8, so one character may give several bytes:
            // "é" becomes C3 A9.
            if (t.id() == QMetaType::QByteArray) {
                score = 2;
                out = QVariant(ToQString(v.Text()).toUtf8());
                return true;
            }
            return false;
        case Kind::Undefined:
            // Undefined stands for a null pointer. The variant is made with the pointer's own type
            // so that the meta-call finds the parameter type it expects.
            if (t.flags() & QMetaType::PointerToQObject || t.id() == QMetaType::VoidStar) {
                void* p = nullptr;
                score = 1;
                out = QVariant(t, &p);
                return true;
            }
            return false;
        default: break;
    }
    // Arrays and bridged lists are treated alike from here on, and a target that is none of the
    // known list types ends in false. An empty list passes every element check, so it fits all of
    // them.
    if (const std::vector<Value>* items = Elements(v)) {
        if (t == QMetaType::fromType<QStringList>()) {
            QStringList l;
            for (auto& e : *items) {
                // One element that is not text rejects the whole list, so nothing is turned into a
                // string silently.
                if (!e.IsStringLike()) return false;
                l << ToQString(e.Text());
            }
            score = 3;
            out = QVariant(l);
            return true;
        }
        if (t == QMetaType::fromType<QVariantList>()) {
            QVariantList l;
            for (auto& e : *items) {
                QVariant x;
                int s;
                // The result needs no check because a QVariant target accepts every value.
                ToVariant(e, QMetaType::fromType<QVariant>(), x, s);
                l << x;
            }
            score = 2;
            out = QVariant(l);
            return true;
        }
        if (IsNumberList(t)) {
            // All elements are checked before any is converted, so a mixed list is turned down
            // without touching out.
            for (auto& e : *items)
                if (!e.IsNumber()) return false;
            score = 3;
            if (t == QMetaType::fromType<QList<float>>()) {
                QList<float> l;
                for (auto& e : *items) l << e.ToFloat();
                out = QVariant::fromValue(l);
            } else if (t == QMetaType::fromType<QList<double>>()) {
                QList<double> l;
                for (auto& e : *items) l << e.ToFloat();
                out = QVariant::fromValue(l);
            } else if (t == QMetaType::fromType<QList<int>>()) {
                QList<int> l;
                for (auto& e : *items) l << e.ToInt();
                out = QVariant::fromValue(l);
            } else {
                QList<qint64> l;
                for (auto& e : *items) l << e.ToInt64();
                out = QVariant::fromValue(l);
            }
            return true;
        }
        return false;
    }
    // The remaining kinds that are not host objects fit only a QVariant parameter, which was dealt
    // with at the top.
    if (!v.is(Kind::Object)) return false;
    auto obj = v.AsObject();
    if (auto* b = dynamic_cast<BridgeObject*>(obj.get())) {
        // A deleted object raises an error here instead of counting as a mismatch, so the script
        // is told the real cause.
        QObject* o = b->Live();
        if (t.id() == QMetaType::QObjectStar) {
            // One less than the exact class below, so an overload taking the object's own class or
            // a base with its own pointer type wins over a plain QObject*.
            score = 3;
            out = QVariant::fromValue(o);
            return true;
        }
        // The test uses the object's class at run time, not the type it was wrapped as, so a
        // QObject* that really is a subclass fits that subclass's parameter.
        if ((t.flags() & QMetaType::PointerToQObject) && t.metaObject() &&
            o->metaObject()->inherits(t.metaObject())) {
            score = 4;
            void* p = o;
            out = QVariant(t, &p);
            return true;
        }
        return false;
    }
    if (auto* ip = dynamic_cast<IntPtrValue*>(obj.get())) {
        if (IsIntegerType(t) || t.id() == QMetaType::VoidStar) {
            // Scores higher for void* than a plain integer does, because an IntPtr is already a
            // pointer.
            score = 4;
            return IntegerTo(ip->value(), t, out);
        }
        return false;
    }
    if (auto* ba = dynamic_cast<ByteArrayValue*>(obj.get())) {
        if (t.id() == QMetaType::QByteArray) {
            score = 4;
            out = QVariant(ba->bytes());
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace hostbridge
