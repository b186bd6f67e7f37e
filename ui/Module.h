// The types the module offers to scripts, by their full names ("Keldra2.Root").
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace Keldra2 {

using TypeFactory = std::function<QObject*()>;
// Every type the module registers, by full name.
const std::map<QString, TypeFactory>& ModuleTypes();
// A new object of the named type (owned by the caller), or null for an unknown name.
QObject* CreateModuleObject(const QString& fullName);

}  // namespace Keldra2
