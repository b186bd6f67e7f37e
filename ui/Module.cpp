/*
 * Keeps one table from type name to factory, built on first use, so that registration and lookup
 * by name work from the same entries.
 */
#include "ui/Module.h"

#include "ui/Root.h"

namespace Keldra2 {

const std::map<QString, TypeFactory>& ModuleTypes() {
    static const std::map<QString, TypeFactory> types = {
        {QStringLiteral("Keldra2.Root"), [] { return static_cast<QObject*>(new Root()); }},
    };
    return types;
}

QObject* CreateModuleObject(const QString& fullName) {
    auto it = ModuleTypes().find(fullName);
    return it == ModuleTypes().end() ? nullptr : it->second();
}

}  // namespace Keldra2
