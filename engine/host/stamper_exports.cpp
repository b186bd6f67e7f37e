#include "engine/api/stamper.h"
#include "engine/host/script_runner.h"
#include "engine/store/export_guard.h"

using namespace Keldra2;

KELDRA_API bool ResolveStamperParameters() {
    // Our own script: it reads properties by the indices the image asks for,
    // never by text from a stamp.
    return ExportGuard("ResolveStamperParameters", false,
                       [] { return RunMaxScript(L"Keldra2Rol.ResolveStamperParameters()", false); });
}
