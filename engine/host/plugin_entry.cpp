// The plug-in's entry points: the host reads its description and version,
// finds no classes, and calls LibInit once.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "engine/exports.h"
#include "engine/host/gbuffer_channels.h"
#include "engine/host/host_globals.h"
#include "engine/host/notification_handler.h"
#include "engine/store/export_guard.h"
#include "engine/store/text.h"

namespace Keldra2 {
namespace {

bool g_libInitDone = false;

// VRAYSPAWNER holding 1 to 31 characters that begin with 'T' marks a process
// of V-Ray's render spawner, where the library stays passive. The host reads the
// variable into 32 wide characters: a longer value does not fit and does not count.
bool IsSpawnerProcess() {
    const char* v = std::getenv("VRAYSPAWNER");
    if (!v) return false;
    std::wstring w = WideFromUtf8(v);
    return w.size() >= 1 && w.size() <= 31 && w[0] == L'T';
}

}  // namespace

void ResetPluginStateForTests() {
    if (NotificationHandler* h = TheNotificationHandler()) h->UnregisterAll();
    ForgetNotificationHandlerForTests();
    ResetCaptureStateForTests();
    g_libInitDone = false;
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API const wchar_t* LibDescription() { return L"Keldra Advanced Frame Buffer"; }

KELDRA_API int LibNumberClasses() { return 0; }

KELDRA_API ClassDesc* LibClassDesc(int) { return nullptr; }

KELDRA_API uint32_t LibVersion() { return (18000u << 16) + (46u << 8); }

KELDRA_API uint32_t CanAutoDefer() { return 0; }

KELDRA_API void LibInit() {
    ExportGuard("LibInit", [&] {
        if (g_libInitDone) return;
        g_libInitDone = true;
        if (IsSpawnerProcess()) return;
        GBufferIdColors();
        EnsureNotificationHandler();
    });
}

KELDRA_API void SetRTTCapture(bool state) {
    ExportGuard("SetRTTCapture", [&] { EnsureNotificationHandler()->rttCaptureEnabled = state ? 1 : 0; });
}
