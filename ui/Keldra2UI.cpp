// The module's entry: when the bridge loads the module, its types become
// creatable by name ("Keldra2.Root").
#include "platform/maxscript/bridge/bridge.h"
#include "ui/Module.h"

HOSTBRIDGE_MODULE_INIT {
    for (const auto& [name, make] : Keldra2::ModuleTypes()) hostbridge::RegisterType(name, make);
}
