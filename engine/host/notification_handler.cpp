/*
 * Registers the plug-in's callbacks with the host and brings up the user interface when the host
 * has started. Each callback passes through a guard, with the handler object as its parameter. At
 * system start-up the embedded script runs first and the embedded module is then handed to it by
 * address; the resulting status is stored in the handler. A negative status removes the callbacks
 * again, while 1 or more lets later renderer changes reach the script side.
 */
#include "engine/host/notification_handler.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/host/host_globals.h"
#include "engine/host/mxs_text.h"
#include "engine/host/script_runner.h"
#include "engine/processing/lut_store.h"
#include "engine/store/export_guard.h"
#include "engine/store/text.h"
#include "platform/maxscript/listener.h"
#include "platform/sdk/fp_value.h"
#include "platform/sdk/resources.h"

namespace Keldra2 {
namespace {

NotificationHandler* g_handler = nullptr;

struct Registration {
    NOTIFYPROC proc;
    int code;
};

// The host calls through a plain function pointer: nothing may go back into it.
template <NOTIFYPROC Handler>
void Guarded(void* param, NotifyInfo* info) noexcept {
    // Room enough: the text is 13 characters and an int at most 11, plus the terminator. A missing
    // info record is named -1.
    char name[32];
    std::snprintf(name, sizeof name, "Notification %d", info ? info->intcode : -1);
    ExportGuard(name, [&] { Handler(param, info); });
}

// The order in which the callbacks are registered.
const Registration kRegistrations[] = {
    {Guarded<NotificationHandler::HandleSystemStartup>, NOTIFY_SYSTEM_STARTUP},
    {Guarded<NotificationHandler::HandleFilePostOpen>, NOTIFY_FILE_POST_OPEN},
    {Guarded<NotificationHandler::HandleFilePreSave>, NOTIFY_FILE_PRE_SAVE},
    {Guarded<NotificationHandler::HandleSystemShutdown>, NOTIFY_SYSTEM_SHUTDOWN},
    {Guarded<NotificationHandler::HandlePostRendererChange>, NOTIFY_POST_RENDERER_CHANGE},
    {Guarded<NotificationHandler::HandlePreRender>, NOTIFY_PRE_RENDER},
    {Guarded<NotificationHandler::HandlePostRender>, NOTIFY_POST_RENDER},
    {Guarded<NotificationHandler::HandleImageViewerVisible>, NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE},
    {Guarded<NotificationHandler::HandlePreRenderFrame>, NOTIFY_PRE_RENDERFRAME},
    {Guarded<NotificationHandler::HandlePostRenderFrame>, NOTIFY_POST_RENDERFRAME},
    {Guarded<NotificationHandler::HandleUIColorsChanged>, NOTIFY_COLOR_CHANGE},
};

constexpr int kUIModuleResource = 103;
constexpr int kStartupScriptResource = 109;

struct Resource {
    const void* data;
    DWORD size;
};

// Returns a view into the library's own image, not a copy. It must not be freed and stays valid
// while the library is loaded, which is why its address can be passed to a script. Throws when the
// resource is missing.
Resource FindBin(int id) {
    AnnounceLibraryResources();
    HMODULE module = ThisModule();
    HRSRC res = FindResourceW(module, id, L"BIN");
    HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw std::runtime_error("resource BIN " + std::to_string(id) + " not found");
    return {data, SizeofResource(module, res)};
}

// An integer status from the script's value; anything else is no status.
int StatusOf(const FPValue& v) {
    switch (v.type) {
        case TYPE_INT: return v.i;
        case TYPE_INT64: return static_cast<int32_t>(v.i64);
        case TYPE_INTPTR: return static_cast<int32_t>(v.iptr);
        default: return 0;
    }
}

void ReportStartupFailure(const char* message) noexcept {
    try {
        the_listener->edit_stream->printf(
            L"Failed to load Keldra. Please contact support. Error message: %s\n",
            WideFromUtf8(message).c_str());
    } catch (...) {
        // Out of memory while reporting: start-up goes on without the message.
    }
}

}  // namespace

// The host keeps `this` as the callback parameter, so the handler must stay at this address for as
// long as the callbacks are registered.
NotificationHandler::NotificationHandler() {
    for (const Registration& r : kRegistrations) RegisterNotification(r.proc, this, r.code);
}

// Walks the same table with the same parameter as the constructor, because the host matches a
// registration by procedure, parameter and code.
void NotificationHandler::UnregisterAll() {
    for (const Registration& r : kRegistrations) UnRegisterNotification(r.proc, this, r.code);
}

NotificationHandler* TheNotificationHandler() { return g_handler; }

void ForgetNotificationHandlerForTests() {
    delete g_handler;
    g_handler = nullptr;
}

NotificationHandler* EnsureNotificationHandler() {
    if (!g_handler) g_handler = new NotificationHandler();  // lives as long as the process
    return g_handler;
}

int LoadManagedUI() {
    // Both resources are fetched before any script runs, so a missing one throws while nothing has
    // been started.
    Resource ui = FindBin(kUIModuleResource);
    Resource script = FindBin(kStartupScriptResource);

    // The script is not terminated in the library; run a terminated copy.
    std::string text(static_cast<const char*>(script.data), script.size);
    FPValue result;
    bool ran = RunMaxScript(WideFromUtf8(text), false, &result);
    // One code covers two cases: the script failed to run, or it ran and its value was not true.
    if (!ran || !result.AsBool()) return -101;

    wchar_t command[96];
    // The trailing L makes the address a 64-bit integer in MAXScript, as in 0x00007FF612340000L; a
    // plain integer there has 32 bits. The address has a meaning inside this process alone.
    std::swprintf(command, 96, L"Keldra2Rol.loadAssembliesFromPointer %lsL %i",
                  PointerLiteral(ui.data).c_str(), static_cast<int>(ui.size));
    FPValue status;
    // A call that fails to run gives 0 and not a negative code, so the callbacks stay registered.
    if (!RunMaxScript(command, false, &status)) return 0;
    return StatusOf(status);
}

void NotificationHandler::HandleSystemStartup(void* param, NotifyInfo*) {
    auto* self = static_cast<NotificationHandler*>(param);
    try {
        int status = LoadManagedUI();
        // Stored before the next script runs, because HandlePostRendererChange tests this field.
        self->loadStatus = status;
        // Brings the user interface in line with the renderer that is already chosen, since no
        // change notification may follow.
        if (status >= 1) RunMaxScript(L"keldra2Rol.postRendererChange()", false);
        if (status < 0) {
            the_listener->edit_stream->printf(
                L"Failed to Load Keldra. Please contact support. Error code: %i\n", -status);
            // The interface is not there, so later notifications would run scripts against it in
            // vain. The code is printed without its sign: -101 appears as 101.
            self->UnregisterAll();
        }
    } catch (const std::exception& e) {
        ReportStartupFailure(e.what());
    } catch (...) {
        // A host callback: nothing may go back into the host.
        ReportStartupFailure("unknown error");
    }
    // Stands outside the try block, so the seed is set whether or not the user interface loaded.
    SeedLibraryRandom(static_cast<unsigned>(std::time(nullptr)));
}

void NotificationHandler::HandleSystemShutdown(void*, NotifyInfo*) {
    RunMaxScript(L"keldra2Rol.root.OnShutdown()", false);
}

}  // namespace Keldra2
