#include "engine/host/host_globals.h"

#include "platform/sdk/resources.h"

namespace Keldra2 {
namespace {

struct LoadTimeValues {
    Interface14* ip14 = GetCOREInterface14();
    Interface11* ip11 = GetCOREInterface11();
    HWND mainWindow = GetCOREInterface()->GetMAXHWnd();
    std::wstring updateRegion = L"EditRenderRegion.UpdateRegion()";
};

// Built on first use so that no other initialiser sees it unmade.
LoadTimeValues& Values() {
    static LoadTimeValues v;
    return v;
}

// Made while the library loads, as the host expects.
[[maybe_unused]] const LoadTimeValues& g_madeAtLoad = Values();

int g_anchor;

}  // namespace

void RetakeLoadTimeValuesForTests() { Values() = LoadTimeValues(); }

Interface14* CoreInterface14() { return Values().ip14; }
Interface11* CoreInterface11() { return Values().ip11; }
HWND MaxMainWindow() { return Values().mainWindow; }
const std::wstring& UpdateRegionScript() { return Values().updateRegion; }
HMODULE ThisModule() {
    static HMODULE m = ModuleHandleOf(&g_anchor);
    return m;
}

}  // namespace Keldra2
