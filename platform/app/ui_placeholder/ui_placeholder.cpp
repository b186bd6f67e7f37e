/*
 * Registers a factory for "Keldra2.Root" whose objects hold no data of their own: their methods
 * read and write the variables below, so every Root sees the same state. The system info and
 * history objects exist only after the first Initialize; until then their getters return null.
 */
#include "platform/app/ui_placeholder/ui_placeholder.h"

#include "platform/maxscript/bridge/bridge.h"

namespace Keldra2Placeholder {
namespace {
// All state is process-wide, as the module's root object keeps it.
SystemInfo* g_systemInfo = nullptr;
QObject* g_history = nullptr;
bool g_initialized = false;
bool g_mouseTracking = false;
}  // namespace

void SystemInfo::SetMaxInfo(const QString& ram, const QString& release, const QString& version) {
    totalRam = ram;
    maxRelease = release;
    maxVersion = version;
}

int Root::Initialize(qint64, bool) {
    // Created once and kept, so a repeated Initialize returns to the same objects and whatever
    // SetMaxInfo stored in them.
    if (!g_systemInfo) g_systemInfo = new SystemInfo();
    if (!g_history) {
        g_history = new QObject();
        g_history->setObjectName(QStringLiteral("History"));
    }
    g_initialized = true;
    return 1;
}

// Only the flag is cleared; pointers handed out earlier stay valid.
void Root::OnShutdown() { g_initialized = false; }
QObject* Root::GetSystemInfo() { return g_systemInfo; }
QObject* Root::GetHistory() { return g_history; }
bool Root::GetMouseTracking() const { return g_mouseTracking; }
void Root::SetMouseTracking(bool on) { g_mouseTracking = on; }
bool Root::IsInitialized() const { return g_initialized; }
QString Root::GetMaxRelease() const { return g_systemInfo ? g_systemInfo->maxRelease : QString(); }

}  // namespace Keldra2Placeholder

HOSTBRIDGE_MODULE_INIT {
    hostbridge::RegisterType(QStringLiteral("Keldra2.Root"), [] { return new Keldra2Placeholder::Root(); });
}
