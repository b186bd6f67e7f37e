/*
 * Brings the host up in a fixed order, runs a script file and announces the shut-down. The
 * constructor connects the Listener to the console and the destructor disconnects it. Start sets
 * folders and renderers, then the script functions, then loads the plug-ins and broadcasts
 * start-up. Two flags keep start-up and shut-down from running twice.
 */
#include "platform/app/host_app.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/app/builtin_renderer.h"
#include "platform/app/host_builtins.h"
#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/dialogs/dialogs.h"
#include "platform/maxscript/listener.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/plugin_loader.h"
#include "platform/sdk/sdk_text.h"

namespace hostapp {

std::string DefaultPluginFolder() {
#ifdef KELDRA_DEFAULT_PLUGIN_DIR
    return KELDRA_DEFAULT_PLUGIN_DIR;
#else
    return ".";
#endif
}

// The sink's id is kept because the destructor needs it to remove the sink again.
HostApp::HostApp(Options options) : options_(std::move(options)) {
    // The Listener's lines go to the console.
    listenerSink_ = the_listener->AddSink([](const std::wstring& line) {
        std::fputs(hostsdk::Utf8(line).c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
}

// Shuts down first, so that lines written during the shut-down broadcast still reach the console.
HostApp::~HostApp() {
    Shutdown();
    the_listener->RemoveSink(listenerSink_);
}

bool HostApp::Start() {
    // A repeated call does nothing and reports true.
    if (started_) return true;
    started_ = true;
    auto t0 = std::chrono::steady_clock::now();
    MarkMainThread();
    // Set before anything below that may ask for the host's folders, plug-ins included.
    if (!options_.home.empty()) IPathConfigMgr::GetPathConfigMgr()->SetHostHome(hostsdk::Wide(options_.home));
    GetCOREInterface()->SetNetServer(options_.netServer ? TRUE : FALSE);
    const std::string folder = options_.pluginDir.empty() ? DefaultPluginFolder() : options_.pluginDir;
    InstallBuiltInRenderer();
    // Both renderers must be registered before InstallHostBuiltins, which makes one script
    // constructor for each renderer class it finds.
    InstallThirdPartyRenderer(folder);
    SetBucketDelay(options_.bucketDelayMs);
    // A log that cannot be opened is reported, and start-up goes on without it.
    if (!SetBucketLog(options_.bucketLog))
        std::fprintf(stderr, "keldra-host: cannot write the bucket log %s\n", options_.bucketLog.c_str());
    InstallHostBuiltins();
    hostbridge::Install();
    hostdialogs::Install();

    PluginLoader& loader = ThePluginLoader();
    int loaded = loader.LoadFolder(folder);
    // Plug-ins that failed are listed even without --verbose; the others stay loaded.
    for (const auto& e : loader.Errors())
        std::fprintf(stderr, "keldra-host: %s: %s\n", e.path.c_str(), e.message.c_str());
    if (options_.verbose) {
        for (const auto& p : loader.Plugins())
            std::fprintf(stderr, "keldra-host: loaded %s (%s)\n", p.path.c_str(),
                         hostsdk::Utf8(p.description).c_str());
    }
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    startupMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (options_.verbose) std::fprintf(stderr, "keldra-host: started in %.1f ms\n", startupMs_);
    return loaded > 0;
}

int HostApp::RunScriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "keldra-host: cannot read %s\n", path.c_str());
        return 1;
    }
    // Read as bytes in one piece, then widened for the interpreter.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ExecuteMAXScriptFile(hostsdk::Wide(text).c_str(), hostsdk::Wide(path).c_str()) ? 0 : 1;
}

void HostApp::Shutdown() {
    // Does nothing before Start or a second time, so an explicit call followed by the destructor
    // broadcasts once.
    if (!started_ || shutDown_) return;
    shutDown_ = true;
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
}

}  // namespace hostapp
