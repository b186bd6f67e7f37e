// The bridge from MAXScript to UI objects, over Qt's meta-object system.
//
// Scripts use it as the host's .NET bridge:
//   p = dotNetObject "System.IntPtr" 0x7f00123456L       -- a pointer value
//   b = dotNetObject "System.Byte[]" size                 -- a byte array
//   (dotNetClass "System.Runtime.InteropServices.Marshal").Copy p b 0 size
//   (dotNetClass "System.Reflection.Assembly").Load b     -- loads a module from the bytes
//   root = dotNetObject "Keldra2.Root"                    -- a type the module registered
//   root.settings.saveCCInScene = true
//   root.history.images.item[3].GetValue "Width"
//
// Members of a QObject are its Q_PROPERTYs (read and written; MEMBER
// properties are the fields) and its Q_INVOKABLE methods and public slots,
// found without regard to case; overloads are chosen by argument count, then
// by how well the arguments fit the parameter types. Values convert both ways:
// integers, 64-bit integers, floats, booleans, strings, pointers (IntPtr, void*,
// quintptr), arrays of floats and strings, lists (QVariantList, QStringList,
// QList<QObject*>: `.item[i]` 0-based, `[i]` 1-based, `.count`) and maps
// (QVariantMap: `.item[key]`, `.ContainsKey key`), nested QObjects. A list read
// from a property writes an element assignment back to that property.
//
// References are guarded: a script that holds an object the UI deleted gets a
// MAXScript error on its next use, never a crash. An exception thrown by a
// member becomes a MAXScript runtime error with its message. Objects made by
// `dotNetObject` belong to the script (deleted with its last reference unless
// they have a parent by then); objects reached through members belong to the UI.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

#include "platform/maxscript/value.h"

namespace hostbridge {

// Registers dotNetObject and dotNetClass with the interpreter. Done when the
// library loads; calling it again does nothing.
void Install();

// A type that `dotNetObject "<fullName>"` (and an assembly's CreateInstance)
// creates. `statics`, when given, serves `dotNetClass "<fullName>"`: the
// type's static members, as one object the module keeps.
using Factory = std::function<QObject*()>;
void RegisterType(const QString& fullName, Factory make, QObject* statics = nullptr);
bool HasType(const QString& fullName);

// Memory that Marshal.Copy may read besides the resources of loaded modules:
// a range the host hands to scripts (ShareMemory) until it takes it back.
// Any other address is a MAXScript error, never a read.
void ShareMemory(const void* data, size_t size);
void UnshareMemory(const void* data);

// Loads a module from its bytes: writes them to an anonymous file, opens it
// and runs its registration function (HOSTBRIDGE_MODULE_INIT). Throws
// std::runtime_error when the bytes are not a loadable module.
void LoadModuleFromBytes(const QByteArray& bytes);

// The script value of a QObject (guarded; `owned`: deleted with the value
// unless it has a parent) and back (null for anything else, or when deleted).
mxs::Value Wrap(QObject* obj, bool owned = false);
QObject* Unwrap(const mxs::Value& v);

// Conversions (see above). ToVariant: false when the value does not fit
// `type`; `score` says how well it fits (higher is better) for overloads.
mxs::Value FromVariant(const QVariant& v);
bool ToVariant(const mxs::Value& v, QMetaType type, QVariant& out, int& score);

}  // namespace hostbridge

// A module's registration function, run once when the module is loaded:
//   HOSTBRIDGE_MODULE_INIT { hostbridge::RegisterType("Keldra2.Root", [] { return new Root; }); }
#define HOSTBRIDGE_MODULE_INIT extern "C" __attribute__((visibility("default"))) void HostBridgeModuleInit()
